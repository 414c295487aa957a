/*
 * Extracts the payout settings from a nested answer. The levels above them must be objects or
 * null, whereas the method list accepts several shapes and never rejects one.
 */
#include "models/withdraw_config.h"

#include <QRegularExpression>

#include "models/converters.h"
#include "models/record_error.h"
#include "models/strict_read.h"

namespace velloran {
namespace {

const Json &objectLevel(const Json &parent, std::string_view key) {
  // Static, because the reference is returned and read by the caller. A null level acts as an
  // empty object, so lookups below it simply find null.
  static const Json kEmpty = Json::object();
  const Json &v = strict::member(parent, key);
  if (v.is_null()) return kEmpty;
  if (!v.is_object()) throw RecordTypeError(std::string(key) + ": expected object, got " + v.type_name());
  return v;
}

}  // namespace

QStringList parseWithdrawMethods(const Json &value) {
  QStringList out;
  if (value.is_array()) {
    for (const Json &item : value) {
      const QString text = convert::textForm(item).trimmed();
      if (!text.isEmpty()) out << text;
    }
  } else if (value.is_string()) {
    // Pieces are trimmed after the split, which also removes the carriage return of a CRLF line
    // end. "a,,b" gives a and b.
    static const QRegularExpression kSeparators(QStringLiteral("[,\\x{FF0C}\\n]"));
    for (const QString &piece : QString::fromStdString(value.get<std::string>()).split(kSeparators)) {
      const QString text = piece.trimmed();
      if (!text.isEmpty()) out << text;
    }
  }
  return out;
}

WebWithdrawConfig WebWithdrawConfig::fromResponse(const Json &response) {
  if (!response.is_object()) throw RecordTypeError("answer: expected object");
  const Json &config = objectLevel(objectLevel(response, "data"), "config");
  WebWithdrawConfig c;
  c.payoutMethods = parseWithdrawMethods(strict::member(config, "payout_methods"));
  c.payoutClosed = convert::toBool(strict::member(config, "payout_closed"));
  return c;
}

}  // namespace velloran
