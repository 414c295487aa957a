#pragma once

#include <QString>

namespace velloran {

// An absolute system path (a tool such as "/usr/sbin/networksetup", a system folder) as this
// build reaches it: under the build's system root, which is empty in a release build and a
// folder of stand-ins in a test build. Never taken from the environment.
QString systemPath(const QString &absolutePath);

// The client's application-support directory, where the engine keeps its files (diagnostics
// log, lease, process registry, core document). Created by whoever writes there first.
QString applicationSupportDirectory();

}  // namespace velloran
