/*
 * Converts the account record from JSON and back. Absent or null numbers become 0 and an absent
 * email becomes empty, while the two optional texts stay unset.
 */
#include "models/user_info.h"

#include "models/strict_read.h"

namespace velloran {

UserInfo UserInfo::fromJson(const Json &json) {
  strict::requireObject(json, "account");
  UserInfo u;
  u.email = strict::textOr(json, "email", QString());
  u.transferEnable = strict::integerOr(json, "transfer_enable", 0);
  u.expiredAt = strict::integerOr(json, "expired_at", 0);
  u.balance = strict::integerOr(json, "balance", 0);
  u.planId = strict::integerOr(json, "plan_id", 0);
  u.avatarUrl = strict::optionalText(json, "avatar_url");
  u.uuid = strict::optionalText(json, "uuid");
  return u;
}

Json UserInfo::toJson() const {
  Json out = Json::object();
  out["email"] = email.toStdString();
  out["transfer_enable"] = transferEnable;
  out["expired_at"] = expiredAt;
  out["balance"] = balance;
  out["plan_id"] = planId;
  // An unset optional is left out, not written as null, and reads back as unset. A set but empty
  // text is still written.
  if (avatarUrl) out["avatar_url"] = avatarUrl->toStdString();
  if (uuid) out["uuid"] = uuid->toStdString();
  return out;
}

}  // namespace velloran
