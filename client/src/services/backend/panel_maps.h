#pragma once

#include <cstdint>
#include <string_view>

#include "utils/json.h"

// The adapter from the back end's record shapes to the older, flatter key vocabulary the
// screens read. Values pass through as received unless a conversion is named; a key whose
// source is missing gets its default (or null where there is none). Malformed containers
// throw RecordTypeError.
namespace velloran::panel {

// The answer's `data`: missing or null gives an empty object, another kind throws.
Json dataObject(const Json &answer);
// A member that must be an object / a list: missing or null gives an empty one.
Json objectMember(const Json &object, std::string_view key);
Json listMember(const Json &object, std::string_view key);
// The object items of a list member, in order; other items are dropped.
Json objectItems(const Json &object, std::string_view key);

// A number unchanged; numeric text parsed (0 when it does not parse); anything else 0.
double toNum(const Json &value);

Json mapSubscription(const Json &raw);  // LegacySubscriptionMap
Json mapAccount(const Json &raw);       // LegacyAccountMap
Json mapUserConfig(const Json &raw);    // LegacyUserConfigMap
Json mapPlan(const Json &raw);          // LegacyPlanMap
Json mapOrder(const Json &raw);         // LegacyOrderMap
Json mapNotice(const Json &raw);        // LegacyNoticeMap
Json mapPaymentMethod(const Json &raw); // LegacyPaymentMethodMap
Json mapInviteRecord(const Json &raw);  // LegacyInviteRecordMap
Json mapInviteCode(const Json &raw);    // LegacyInviteCodeMap

// The bootstrap data: account, config, subscription (with `plan` when the subscribed plan is
// among the plans), plans, notices.
Json mapBootstrap(const Json &data);
// The object InviteFetchData reads: codes, code_limit, stat (five metrics by position).
Json mapInviteOverview(const Json &data);
// LoginResult value: session_token, expires_at, account (as received).
Json mapLogin(const Json &data);
// CheckoutAction: type and data of data.action, as received.
Json mapCheckoutAction(const Json &data);

}  // namespace velloran::panel
