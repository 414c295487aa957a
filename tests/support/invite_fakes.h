/*
 * The fake keeps its state in plain fields that a test may change at any time, and sources() wraps
 * them in the coroutine callbacks the page state calls. A successful transfer, withdrawal or code
 * generation changes data, so the next overview fetch reports the result. A gate holds a call
 * midway until open() completes it, and a stored exception makes the matching call throw.
 */
#pragma once

// A scripted referral back end for the referral page's tests and the gallery: answers from
// its fields, counts the calls, fails where told and holds a call until released.

#include <QString>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "screens/invite/invite_screen_state.h"
#include "utils/async.h"

namespace velloran::test {

struct FakeInviteBackend {
  InviteFetchData data;
  std::vector<InviteDetail> details;
  Json config = Json{{"data", {{"config", {{"payout_methods", {"alipay", "usdt"}}, {"payout_closed", false}}}}}};

  int overviewCalls = 0, detailCalls = 0, configCalls = 0, generateCalls = 0;
  std::vector<qint64> transfers;
  std::vector<std::pair<QString, QString>> withdrawals;  // (account, method)

  // An exception stays set after it is thrown, so later calls of that kind fail too until the test
  // clears the field.
  std::exception_ptr overviewError, configError, generateError, transferError, withdrawError;
  // Set: the next such call waits on it.
  std::shared_ptr<Completion<void>> overviewGate, transferGate, generateGate;

  static std::exception_ptr failure(const char *what = "offline") {
    return std::make_exception_ptr(std::runtime_error(what));
  }

  static InviteFetchData sample() {
    InviteFetchData d;
    d.stat.registeredUsers = 4;
    d.stat.settledAmount = 1200;
    d.stat.pendingAmount = 300;
    d.stat.ratePercent = 20;
    d.stat.withdrawableAmount = 1200;
    d.codeLimit = 5;
    d.codes.push_back({5, QStringLiteral("DEMO2024"), 0, 1710000000});
    d.codes.push_back({6, QStringLiteral("USED2023"), 1, 1700000000});
    return d;
  }

  FakeInviteBackend() : data(sample()) {
    InviteDetail settled;
    settled.amount = 300;
    settled.tradeNo = QStringLiteral("VO202402020002");
    settled.orderAmount = 1500;
    settled.statusText = QStringLiteral("settled");
    settled.createdAt = 1706832000;
    details.push_back(settled);
  }

  // Waits on the gate when one is set.
  static QCoro::Task<> pass(std::shared_ptr<Completion<void>> *gate) {
    // The local copy keeps the completion alive while the call is suspended, since open() empties
    // the field the pointer refers to.
    auto held = *gate;
    if (held) co_await *held;
  }
  static void open(std::shared_ptr<Completion<void>> &gate) {
    // The field is emptied before completing, so calls started by the resumed code find no gate.
    // Opening twice does nothing the second time.
    auto g = std::exchange(gate, nullptr);
    if (g) g->complete(std::monostate{});
  }

  // The callbacks capture this, so the fake must stay in place and outlive both the sources and
  // any call still held.
  InviteSources sources() {
    InviteSources s;
    s.fetchInviteData = [this]() -> QCoro::Task<InviteFetchData> {
      // Counting before the gate lets a test see that a held call has arrived. The error and data
      // are read after it, so changes made during the hold still count.
      ++overviewCalls;
      co_await pass(&overviewGate);
      if (overviewError) std::rethrow_exception(overviewError);
      co_return InviteFetchData(data);
    };
    s.fetchInviteDetails = [this]() -> QCoro::Task<std::vector<InviteDetail>> {
      ++detailCalls;
      co_return std::vector<InviteDetail>(details);
    };
    s.generateInviteCode = [this]() -> QCoro::Task<void> {
      ++generateCalls;
      co_await pass(&generateGate);
      if (generateError) std::rethrow_exception(generateError);
      // With generateCalls at 1 this adds id 101 and code NEW1. A failed call also raises the
      // count, so the next success would then give 102 and NEW2.
      data.codes.push_back({100 + generateCalls, QStringLiteral("NEW%1").arg(generateCalls), 0, 1720000000});
    };
    s.getUserConfig = [this]() -> QCoro::Task<Json> {
      ++configCalls;
      if (configError) std::rethrow_exception(configError);
      co_return Json(config);
    };
    s.transferReferralBalance = [this](qint64 cents) -> QCoro::Task<Json> {
      transfers.push_back(cents);
      co_await pass(&transferGate);
      if (transferError) std::rethrow_exception(transferError);
      // From the sample's 1200, a transfer of 500 leaves 700. The amount is not checked against
      // the balance.
      data.stat.withdrawableAmount -= static_cast<double>(cents);
      co_return Json{{"data", {{"ok", true}}}};
    };
    s.requestReferralWithdrawal = [this](QString account, QString method) -> QCoro::Task<Json> {
      withdrawals.emplace_back(account, method);
      if (withdrawError) std::rethrow_exception(withdrawError);
      data.stat.withdrawableAmount = 0;
      co_return Json{{"data", {{"ok", true}}}};
    };
    return s;
  }
};

}  // namespace velloran::test
