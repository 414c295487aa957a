/*
 * Small stateless helpers for the shell's coroutines: turning a caught exception into text for a
 * prefixed debug line, choosing between an English and a Chinese string, and comparing node lists
 * by endpoint key instead of by name. They keep nothing between calls; the language choice is
 * asked of ShellTexts each time.
 */
#pragma once

// Helpers the shell state's files share; not for use outside screens/shell.

#include <QDebug>
#include <QList>
#include <QSet>
#include <QString>
#include <exception>
#include <optional>

#include "models/server_node.h"
#include "screens/shell/root_shell.h"
#include "services/connection/connection_planners.h"

namespace velloran::shell_detail {

inline void logLine(const QString &prefix, const QString &detail) {
  qDebug().noquote() << QStringLiteral("[RootShell] ") + prefix + detail;
}
// An exception_ptr can only be read by rethrowing it. A null pointer, or a thrown type not derived
// from std::exception, falls through to "unknown error".
inline QString errorText(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return QStringLiteral("unknown error");
}
inline QString trimmed(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }
inline QString pick(const char *english, const char *chinese) {
  return ShellTexts::activeChinese() ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}
inline QString byLocale(const char *english, const char *chinese) {
  return ShellTexts::chineseLocale() ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}
inline QSet<QString> endpointKeys(const QList<ServerNode> &nodes) {
  QSet<QString> keys;
  for (const auto &n : nodes) keys.insert(SubscriptionDiff::endpointKey(n));
  return keys;
}
// Same size and every current key present.
inline bool sameEndpoints(const QList<ServerNode> &current, const QList<ServerNode> &fresh) {
  if (current.size() != fresh.size()) return false;
  const auto freshKeys = endpointKeys(fresh);
  for (const auto &n : current)
    if (!freshKeys.contains(SubscriptionDiff::endpointKey(n))) return false;
  return true;
}

}  // namespace velloran::shell_detail
