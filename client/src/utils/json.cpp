#include "utils/json.h"

#include <cmath>
#include <limits>

namespace velloran {

std::optional<Json> parseJson(std::string_view text) {
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<Json> parseJson(const QString &text) {
  const QByteArray utf8 = text.toUtf8();
  return parseJson(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

std::string dumpJson(const Json &value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

QString dumpJsonQ(const Json &value) { return QString::fromStdString(dumpJson(value)); }

QString jsonString(const Json &value) {
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

const Json *findKey(const Json &object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<QString> optionalString(const Json &object, std::string_view key) {
  const Json *v = findKey(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return QString::fromStdString(v->get<std::string>());
}

std::optional<std::int64_t> roundToInt64(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double r = std::round(value);  // halves away from zero
  constexpr double kMax = 9223372036854775807.0;
  if (r >= kMax) return std::numeric_limits<std::int64_t>::max();
  if (r <= -kMax) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

std::optional<double> parseNumberText(const QString &text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  bool ok = false;
  const qlonglong asInt = t.toLongLong(&ok);
  if (ok) return static_cast<double>(asInt);
  // Only plain decimal forms; QString::toDouble would also take "inf" and "nan".
  for (QChar c : t) {
    if (!(c.isDigit() || c == u'.' || c == u'-' || c == u'+' || c == u'e' || c == u'E')) return std::nullopt;
  }
  const double d = t.toDouble(&ok);
  if (!ok) return std::nullopt;
  return d;
}

std::int64_t toLenientInt(const Json &value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const auto u = value.get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? std::numeric_limits<std::int64_t>::max()
                 : static_cast<std::int64_t>(u);
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) return roundToInt64(value.get<double>()).value_or(0);
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) {
    const QString text = QString::fromStdString(value.get<std::string>());
    bool ok = false;
    const qlonglong exact = text.trimmed().toLongLong(&ok);
    if (ok) return exact;
    if (auto d = parseNumberText(text)) return roundToInt64(*d).value_or(0);
  }
  return 0;
}

}  // namespace velloran
