#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace velloran {

// The one link policy of rich content: the link trimmed, parsed as a URI reference, and
// opened only when its scheme (any case) is http, https or mailto. A link without a scheme
// ("www.a.example", "#top", "/path") is refused like any other scheme. The URL to open, else
// nothing.
std::optional<QUrl> richLinkTarget(const QString &href);
// Runs the policy and hands an accepted link to UrlLauncher's external opener; the launch's
// result is not shown. Answers whether a launch was started.
bool openRichLink(const QString &href);

// Button links. A query item marks a button when, trimmed, it is "eztheme-btn" or
// "class=eztheme-btn".
bool isEzThemeButtonQueryMarker(const QString &item);
// The href (trimmed, parsed as a URI reference) has the fragment "eztheme-btn" or a marker
// among its raw query items (split at "&"); a href that does not parse is no marker.
bool containsEzThemeButtonMarker(const QString &href);
// An `a` element is a button link when its classes hold "eztheme-btn" or its href (absent
// counts as empty) carries a marker.
bool isEzThemeButton(const QString &elementName, const QStringList &classes, const std::optional<QString> &href);
// The address a button opens: the href without its marker query items and without an
// "eztheme-btn" fragment (other items and fragments kept as written); nothing when empty.
std::optional<QString> normalizeEzThemeButtonUrl(const std::optional<QString> &href);

}  // namespace velloran
