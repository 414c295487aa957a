/*
 * Reads referral data from JSON: the invite codes with their statistics, and single commission
 * details. Scalars go through the lenient readers, but a codes or stat value of the wrong kind
 * throws, so a malformed response is not mistaken for an empty one. Statistics arrive as a bare
 * list, whose positions alone give the values their meaning.
 */
#include "models/invite.h"

#include "models/converters.h"
#include "models/record_error.h"
#include "models/strict_read.h"

namespace velloran {
namespace {

// Null passes through, so callers must accept either a list or null.
const Json &listOrNull(const Json &json, std::string_view key) {
  const Json &v = strict::member(json, key);
  if (!v.is_null() && !v.is_array()) {
    throw RecordTypeError(std::string(key) + ": expected list, got " + v.type_name());
  }
  return v;
}

std::optional<QString> optionalTextForm(const Json &json, std::string_view key) {
  const Json &v = strict::member(json, key);
  if (v.is_null()) return std::nullopt;
  return convert::textForm(v);
}

}  // namespace

InviteStat InviteStat::fromList(const Json &list) {
  // Static because item returns it by reference for positions past the end; a list of three values
  // leaves ratePercent and withdrawableAmount at 0.
  static const Json kNull;
  const auto item = [&](size_t i) -> const Json & {
    return list.is_array() && i < list.size() ? list[i] : kNull;
  };
  InviteStat s;
  s.registeredUsers = toLenientInt(item(0));
  s.settledAmount = convert::toNum(item(1));
  s.pendingAmount = convert::toNum(item(2));
  s.ratePercent = convert::toNum(item(3));
  s.withdrawableAmount = convert::toNum(item(4));
  return s;
}

InviteCode InviteCode::fromJson(const Json &json) {
  InviteCode c;
  if (!json.is_object()) return c;
  c.id = toLenientInt(strict::member(json, "id"));
  const Json &code = strict::member(json, "code");
  if (!code.is_null()) c.code = convert::textForm(code);
  c.status = toLenientInt(strict::member(json, "status"));
  c.createdAt = toLenientInt(strict::member(json, "created_at"));
  return c;
}

InviteFetchData InviteFetchData::fromJson(const Json &json) {
  InviteFetchData d;
  if (!json.is_object()) return d;
  const Json &codes = listOrNull(json, "codes");
  if (codes.is_array()) {
    for (const Json &item : codes) {
      // Other kinds are skipped, since fromJson would turn them into blank codes with id 0.
      if (item.is_object()) d.codes.push_back(InviteCode::fromJson(item));
    }
  }
  d.stat = InviteStat::fromList(listOrNull(json, "stat"));
  d.codeLimit = toLenientInt(strict::member(json, "code_limit"));
  return d;
}

InviteDetail InviteDetail::fromJson(const Json &json) {
  InviteDetail d;
  if (!json.is_object()) return d;
  d.amount = convert::toNum(strict::member(json, "amount"));
  // Null stays nullopt, which keeps it distinct from an empty text.
  d.tradeNo = optionalTextForm(json, "trade_no");
  d.orderAmount = convert::toNullableNum(strict::member(json, "order_amount"));
  d.statusText = optionalTextForm(json, "status_text");
  d.createdAt = toLenientInt(strict::member(json, "created_at"));
  return d;
}

}  // namespace velloran
