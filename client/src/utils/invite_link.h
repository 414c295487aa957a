#pragma once

#include <QString>

namespace velloran {

// The public invite link: the website origin with "/?invite_code=<code>"; "" for a blank code.
QString buildNativeInviteLink(const QString &code);
QString buildNativeInviteLink(const QString &code, const QString &websiteOrigin);

}  // namespace velloran
