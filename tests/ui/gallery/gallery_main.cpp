// Renders every styled component in both themes and both languages to PNG files, plus the
// confirmation dialog, the stacked dialog header, a bottom sheet and a snack bar. Exits 1
// on any QML warning. Run under a real X server (xvfb) to see blur and shadows.
#include <QCursor>
#include <functional>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "gallery_invite.h"
#include "l10n/localization_scope.h"
#include "screens/account/account_screen_state.h"
#include "local_file_server.h"
#include "screens/help/help_center_state.h"
#include "utils/async.h"
#include "utils/rich_content.h"
#include "screens/checkout/orders_screen_state.h"
#include "widgets/notice_detail_dialog.h"
#include "screens/home/home_dashboard_state.h"
#include "screens/plans/plans_screen_state.h"
#include "screens/node_picker/node_picker_sheet.h"
#include "route_transport.h"
#include "screens/orders/native_order_management_screen.h"
#include "screens/orders/order_records.h"
#include "services/backend/api_config.h"
#include "services/backend/panel_api.h"
#include "screens/shell/root_shell.h"
#include "services/backend/app_api_exception.h"
#include "services/connection/latency_test_service.h"
#include "services/desktop/app_update.h"
#include "shop_fakes.h"
#include "theme/theme_controller.h"
#include "theme/ui_environment.h"
#include "ui/qml_engine.h"
#include "utils/preference_store.h"
#include "utils/secure_store.h"
#include "widgets/dialog_presenter.h"
#include "widgets/redeem_gift_dialog.h"
#include "widgets/service_presenters.h"
#include "widgets/snack_bar_service.h"
#include "widgets/wallet_deposit_sheet.h"

// A statically linked QML module has to be referenced by name, or the linker may drop it and the
// QML import fails at run time. The macro stays outside every namespace, as it refers to a global
// plugin symbol.
Q_IMPORT_QML_PLUGIN(VelloranPlugin)

using namespace velloran;

namespace {
// Latency answers spread over the three colour bands, with a few silent servers.
class PictureProbe final : public LatencyProbe {
 public:
  QCoro::Task<std::optional<int>> tcpConnect(QString, int port) override { co_return answer(port); }
  QCoro::Task<std::optional<int>> quicVersionNegotiation(QString, int port) override { co_return answer(port); }

 private:
  // The port alone decides the answer, so each run draws the same latencies, from 20 to 439 ms.
  // Port 20000 gives 20 + 740000 % 420 = 400, port 20002 gives 54, and port 20009, a multiple of
  // 11, stays silent. Both probe kinds share this, so the protocol makes no difference.
  static std::optional<int> answer(int port) {
    if (port % 11 == 0) return std::nullopt;
    return 20 + (port * 37) % 420;
  }
};

// 200 nodes in 10 countries, named the way subscriptions name them.
QList<ServerNode> pictureNodes() {
  const char *countries[][2] = {{"HK", "Hong Kong"}, {"JP", "Tokyo"},   {"SG", "Singapore"}, {"US", "Los Angeles"},
                                {"TW", "Taipei"},    {"KR", "Seoul"},   {"GB", "London"},    {"DE", "Frankfurt"},
                                {"CA", "Toronto"},   {"AU", "Sydney"}};
  const char *types[] = {"vless", "trojan", "hysteria2", "vmess", "shadowsocks"};
  QList<ServerNode> nodes;
  for (int i = 0; i < 200; ++i) {
    const auto &c = countries[i % 10];
    ServerNode::Fields fields;
    // i % 10 picks the country and i / 10 + 1 the two-digit number within it: i = 1 becomes "Tokyo
    // 01", the node the picker scene marks as current, and i = 11 becomes "Tokyo 02". Each country
    // ends up with 20 nodes.
    fields.name = QStringLiteral("%1 %2").arg(QString::fromLatin1(c[1])).arg(i / 10 + 1, 2, 10, QLatin1Char('0'));
    fields.server = QStringLiteral("node%1.example.test").arg(i);
    // The ports are unique and run from 20000 to 20199; PictureProbe derives each node's latency
    // from them, so moving this base changes the latency colours in the pictures.
    fields.port = 20000 + i;
    // Ten countries and five types share the same index, so a country keeps one type throughout:
    // Tokyo nodes are 1 % 5, 11 % 5 and so on, which is "trojan".
    fields.type = QString::fromLatin1(types[i % 5]);
    fields.extra = Json{{"country_code", c[0]}};
    nodes << ServerNode(std::move(fields));
  }
  return nodes;
}

// The orders page's back end: a list (or a failure), details, and a cancel that waits while
// `holdCancel` is set, so the picture catches its card busy.
class PictureOrders final : public PanelApi {
 public:
  Json list = Json::array();
  bool failList = false;
  std::shared_ptr<Completion<bool>> holdCancel;
  QCoro::Task<PanelResponse> fetchOrders() override {
    const Json answer = list;
    // Thrown inside the coroutine, so the failure reaches the page through the awaited task, as a
    // failed request would, and not at the call itself.
    if (failList) throw std::runtime_error("offline");
    co_return Json{{"data", answer}};
  }
  QCoro::Task<PanelResponse> getOrderDetail(QString) override { co_return Json{{"data", Json::object()}}; }
  QCoro::Task<PanelResponse> cancelOrder(QString) override {
    // The local copy keeps the Completion alive while this coroutine is suspended on it. The scene
    // clears holdCancel before it completes the old value, so reading the member again after the
    // wait would find null.
    if (auto hold = holdCancel) co_await *hold;
    co_return Json{{"data", true}};
  }
  QCoro::Task<PanelResponse> getPaymentMethods() override {
    co_return Json::parse(R"json({"data": [{"id": 1, "name": "Alipay"}, {"id": 2, "name": "USDT (TRC20)"}]})json");
  }
};

// status is Json and not int so that a record can carry its status as a number or as text; one of
// the sample orders passes "4" as a string. The one amount fills both the payable and the total.
Json pictureOrder(const char *ref, Json status, const char *period, qint64 payable, qint64 createdAt, const char *plan) {
  return Json{{"trade_no", ref}, {"status", status}, {"period_key", period}, {"amount_payable", payable},
              {"total_amount", payable}, {"created_at", createdAt}, {"plan", {{"name", plan}, {"transfer_enable", 300}}}};
}

// The sheet's back end; its answers wait while `hold` is set (the loading picture).
class HeldTransport final : public HttpTransport {
 public:
  test::RouteTransport routes;
  std::shared_ptr<Completion<bool>> hold;
  QCoro::Task<HttpResponse> send(HttpRequest request) override {
    // Requests that arrive while hold is set wait on the same Completion and go on together once
    // it completes; without it they pass straight to the routes. The local copy keeps it alive
    // after the scene has cleared the member.
    if (auto h = hold) co_await *h;
    co_return co_await routes.send(std::move(request));
  }
};

// A Qt message handler is a plain function pointer and can capture nothing, so the collected
// warnings and the handler to pass them on to live at namespace scope.
QStringList gWarnings;
QtMessageHandler gPrevious = nullptr;
// Keeps messages of warning level and above, and still forwards all of them, so the console output
// stays as it was. Whatever remains in the list at the end of main() makes the run exit with 1,
// including the qWarning() and qCritical() calls in this program.
void collect(QtMsgType type, const QMessageLogContext &ctx, const QString &msg) {
  if (type != QtDebugMsg && type != QtInfoMsg) gWarnings << msg;
  if (gPrevious) gPrevious(type, ctx, msg);
}

bool settle(QQuickWindow &window, int ms = 350) {
  // qWait keeps the event loop turning, so animations, timers and pending coroutines move on
  // during the pause; a plain sleep would freeze them and the picture would show the old state.
  QTest::qWait(ms);
  return true;
}

// A shown item by name anywhere in the visual tree (popups included, which no QObject parent
// holds; hidden pages' dialog hosts show the same dialogs).
QQuickItem *findItem(QQuickItem *item, const QString &name) {
  // isVisible() is false for an item under a hidden parent too, so the whole subtree can be
  // skipped. The search is depth first, an item before its children, and returns null when nothing
  // shown has the name.
  if (!item->isVisible()) return nullptr;
  if (item->objectName() == name) return item;
  for (QQuickItem *child : item->childItems())
    if (QQuickItem *found = findItem(child, name)) return found;
  return nullptr;
}

// Scrolls every such flickable to its end: each dialog host (a hidden page's too) shows the
// open sheet in the window's overlay.
void scrollToEnd(QQuickItem *item, const QString &name) {
  // Unlike findItem(), this neither skips hidden items nor stops at the first match. The lower
  // bound of 0 matters when the content is shorter than the view: 500 high in a 720 view would
  // otherwise scroll to -220.
  if (item->objectName() == name)
    item->setProperty("contentY", std::max(0.0, item->property("contentHeight").toDouble() - item->height()));
  for (QQuickItem *child : item->childItems()) scrollToEnd(child, name);
}

// A failed write shows up twice: as false for the caller's ok, and as a warning that collect()
// records. Either one is enough for exit code 1.
bool save(QQuickWindow &window, const QString &dir, const QString &name) {
  const QString path = dir + "/" + name + ".png";
  const bool ok = window.grabWindow().save(path);
  if (!ok) qWarning("could not write %s", qPrintable(path));
  return ok;
}
}  // namespace

// Takes the component page's QML file as the first argument and an output directory as the second,
// by default "gallery" under the current directory. The scenes run one after another in the same
// window: each installs its fakes, creates its page, draws it through eachLook, and takes the page
// down before the next. A failed picture only clears ok and the run goes on, while a page that
// cannot be created ends it at once.
int main(int argc, char **argv) {
  QGuiApplication app(argc, argv);
  // Installed before the engine exists, so that warnings from loading the very first page are
  // collected too.
  gPrevious = qInstallMessageHandler(collect);
  const QString out = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath() + "/gallery";
  const QString qmlPath = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  QDir().mkpath(out);

  QQmlEngine engine;
  prepareQmlEngine(engine);
  QQmlComponent component(&engine, QUrl::fromLocalFile(qmlPath));
  if (component.isError()) {
    qCritical("%s", qPrintable(component.errorString()));
    return 1;
  }
  // Declared after the engine and thus destroyed before it, so the items in the window go while
  // their engine still exists.
  QQuickWindow window;
  window.resize(1000, 720);
  auto *page = qobject_cast<QQuickItem *>(component.create());
  if (!page) {
    qCritical("%s", qPrintable(component.errorString()));
    return 1;
  }
  // This sets only the visual parent, not a QObject owner. For the same reason the pages made by
  // showPage() further down are deleted by their own scenes.
  page->setParentItem(window.contentItem());
  page->setSize(QSizeF(1000, 720));
  window.show();
  // The pictures are grabbed from the rendered window, so nothing can be drawn before the window
  // system has exposed it; the call gives up after a timeout.
  if (!QTest::qWaitForWindowExposed(&window)) return 1;

  auto &theme = ThemeController::instance();
  auto &l10n = LocalizationScope::instance();
  auto &presenter = DialogPresenter::instance();
  bool ok = true;
  // Draws every theme and language in turn: the look's tag ("light-en") and whether it is Chinese.
  auto eachLook = [&](const std::function<void(const QString &tag, bool zh)> &draw) {
    // The order is light-en, light-zh, dark-en, dark-zh. The look is global and is not put back,
    // so code after an eachLook() call starts in dark Chinese; the stacked header picture below
    // takes its name from that.
    for (const QString mode : {"light", "dark"}) {
      for (const QString locale : {"en", "zh"}) {
        theme.setMode(mode);
        // Ends the colour transition at once, so a picture does not catch the theme half way
        // between light and dark.
        theme.finishCrossFade();
        l10n.setLocale(locale);
        draw(mode + "-" + locale, locale == "zh");
      }
    }
  };
  eachLook([&](const QString &tag, bool zh) {
    settle(window, 100);
    // &= does not short-circuit, so the picture is taken even when an earlier one has already
    // failed. Writing ok = ok && save(...) would skip the rest after the first failure.
    ok &= save(window, out, "components-" + tag);

    presenter.openActionDialog({"logout", zh ? QString::fromUtf8("退出登录") : "Sign out",
                                zh ? QString::fromUtf8("确定要在此设备上退出登录吗？") : "Sign out of this device?",
                                zh ? QString::fromUtf8("退出") : "Sign out", zh ? QString::fromUtf8("取消") : "Cancel",
                                VelloranActionTone::Danger,
                                zh ? QString::fromUtf8("本地缓存的节点会被清除。") : "Cached nodes on this Mac are cleared."});
    settle(window);
    ok &= save(window, out, "action-dialog-" + tag);
    presenter.dismissTop();
    // The closing motion has to finish as well, or the leaving dialog would still be visible in
    // the next picture.
    settle(window);

    QMetaObject::invokeMethod(page->property("sheet").value<QObject *>(), "open");
    settle(window);
    ok &= save(window, out, "bottom-sheet-" + tag);
    QMetaObject::invokeMethod(page->property("sheet").value<QObject *>(), "close");
    settle(window);

    SnackBarRequest bar;
    bar.message = zh ? QString::fromUtf8("在线客服暂时不可用，请稍后重试。") : "Support chat is unavailable. Try again later.";
    bar.actionLabel = zh ? QString::fromUtf8("TG 联系") : "Telegram";
    bar.persistent = true;
    SnackBarService::instance().show(bar);
    settle(window, 100);
    ok &= save(window, out, "snack-bar-" + tag);
    SnackBarService::instance().clear();
  });

  // The stacked header at a large text scale.
  UiEnvironment::instance().setTextScale(1.5);
  presenter.open(QUrl::fromLocalFile(QFileInfo(qmlPath).absolutePath() + "/StackedDialog.qml"));
  settle(window);
  ok &= save(window, out, "stacked-header-dark-zh");
  presenter.dismissTop();
  settle(window);

  UiEnvironment::instance().setTextScale(1.0);

  // The pages of the shared components, the sign-in backdrop and the splash.
  const QString dir = QFileInfo(qmlPath).absolutePath();
  // A fixed version in place of the real one keeps the pictures from changing with each release.
  AppVersion::instance().setReader([]() -> QCoro::Task<QString> { co_return QStringLiteral("1.4.2"); });
  // The component page stays alive but hidden, because the pages that follow are its siblings
  // under the same content item and it would show behind them.
  page->setVisible(false);
  // The caller owns the returned item and deletes it after its scene. The component is local to
  // the call, but the item it created outlives it. Null means the page failed to load; the error
  // text is logged first and the callers leave main() with 1.
  auto showPage = [&](const QString &file) -> QQuickItem * {
    QQmlComponent extra(&engine, QUrl::fromLocalFile(dir + "/" + file));
    auto *item = qobject_cast<QQuickItem *>(extra.create());
    if (!item) {
      qCritical("%s", qPrintable(extra.errorString()));
      return nullptr;
    }
    item->setParentItem(window.contentItem());
    item->setSize(QSizeF(1000, 720));
    return item;
  };
  for (const QString file : {"SharedComponents", "SignInBackdrop", "Splash"}) {
    QQuickItem *extra = showPage(file + ".qml");
    if (!extra) return 1;
    eachLook([&](const QString &tag, bool zh) {
      // Returning from the draw function skips only this look, so the splash is saved once per
      // theme, in English, and the loop over the looks goes on.
      if (file == "Splash" && zh) return;
      settle(window, file == "Splash" ? 1300 : 400);
      ok &= save(window, out, file.toLower() + "-" + tag);
      if (file != "SharedComponents") return;
      for (const bool mandatory : {false, true}) {
        // The dialog is up once the call returns; the task would deliver the user's choice, which
        // nobody makes here. It is held in a variable only so that the result is not discarded,
        // and the dialog is then closed by its id.
        auto shown = showAppUpdateDialog(
            {"2.0.0", QStringLiteral("https://download.velloran.example/mac"), mandatory,
             zh ? QString::fromUtf8("更快的连接和更稳定的节点切换。") : "Faster connects and steadier node switching."});
        Q_UNUSED(shown);
        settle(window);
        ok &= save(window, out, QString(mandatory ? "update-dialog-mandatory-" : "update-dialog-") + tag);
        presenter.close(presenter.topDialogId(), {});
        settle(window);
      }
    });
    delete extra;
  }

  // The node picker with 200 nodes: the list, a filtered list, and a failed refresh.
  {
    QQuickItem *backdrop = showPage("NodePicker.qml");
    if (!backdrop) return 1;
    // The latency service keeps a pointer to the store, and each sheet one to the service, so the
    // order of declaration matters: sheet, service and store go in the reverse order.
    MemoryPreferenceStore store;
    LatencyTestService latency(LatencyTestService::Options{std::make_shared<PictureProbe>(), nullptr, &store});
    const QList<ServerNode> nodes = pictureNodes();
    eachLook([&](const QString &tag, bool zh) {
      // Captured by reference in fetchNodes below, so it must outlive the sheet; the sheet is
      // deleted at the end of this same draw call.
      bool failNext = false;
      NodePickerOptions options;
      options.latencyService = &latency;
      options.currentNodeName = QStringLiteral("Tokyo 01");
      options.source.hasActiveSubscription = [](bool) -> QCoro::Task<bool> { co_return true; };
      options.source.fetchNodes = [&nodes, &failNext](bool) -> QCoro::Task<QList<ServerNode>> {
        if (failNext) throw std::runtime_error("offline");
        QList<ServerNode> copy = nodes;
        co_return copy;
      };
      // Counted back from the moment of the call, so the age comes out as ten minutes on whatever
      // day the pictures are made.
      options.source.lastUpdatedAt = [] { return std::optional<QDateTime>(QDateTime::currentDateTime().addSecs(-600)); };
      options.source.clearCachedNodes = []() -> QCoro::Task<> { co_return; };
      // Owned by this scene, while the dialog only gets a pointer to it. It therefore has to stay
      // until the dialog's view has gone.
      auto *sheet = new NodePickerSheet(std::move(options));
      const int id = presenter.open(QUrl(QString::fromLatin1(NodePickerSheet::kViewSource)),
                                    {{QStringLiteral("sheet"), QVariant::fromValue<QObject *>(sheet)}});
      sheet->start();
      (void)QTest::qWaitFor([&] { return !sheet->busy(); }, 3000);
      settle(window, 500);
      ok &= save(window, out, "node-picker-" + tag);
      // The filtered list and the failed refresh are drawn in English only. "JP" is the country
      // code of 20 of the 200 nodes, and failNext is raised before refresh() because the loader
      // reads it when it runs.
      if (!zh) {
        sheet->selectRegion(QStringLiteral("JP"));
        failNext = true;
        // Past the manual cooldown is not needed: the failed load never reaches a test run.
        sheet->refresh();
        (void)QTest::qWaitFor([&] { return !sheet->busy(); }, 3000);
        settle(window, 400);
        ok &= save(window, out, "node-picker-filtered-error-" + tag);
      }
      // The order is fixed: close the dialog, let its view disappear, tell the sheet it is closed,
      // and only then delete it. Deleting earlier would leave the closing view bound to a dead
      // object.
      presenter.close(id, {});
      settle(window);
      sheet->markClosed();
      delete sheet;
    });
    delete backdrop;
  }

  // The home page in every shell status (as the shell maps them), with the status texts the
  // shell writes; plus the no-subscription error and the bottom of the connected page.
  {
    HomeNoticeSources quiet;
    quiet.fetchNotices = [](bool) -> QCoro::Task<Json> { co_return Json::array(); };
    quiet.lastReadId = []() -> QCoro::Task<qint64> { co_return 0; };
    quiet.markRead = [](Notice) -> QCoro::Task<qint64> { co_return 0; };
    // The defaults are static, so they are set before the page is created and reset after it is
    // deleted. The empty list and the zero read id keep announcements out of these pictures.
    HomeNoticeSources::setDefaults(quiet);
    QQuickItem *screen = showPage("Home.qml");
    if (!screen) return 1;
    auto *home = screen->property("home").value<QQuickItem *>();
    auto *scroll = screen->findChild<QQuickItem *>("home-scroll");
    if (!home || !scroll) return 1;
    // The pointer rests on the sidebar's empty bottom, not on the button or a card.
    QCursor::setPos(window.mapToGlobal(QPoint(112, 600)));
    // The position in this list is the number written to connectionState, and messages[] below
    // follows the same order. A new status has to go into both at the same place.
    const char *statuses[] = {"disconnected", "connecting", "connected", "disconnecting", "error"};
    eachLook([&](const QString &tag, bool zh) {
      const QString node = QStringLiteral("Tokyo 01");
      // Writes every property on each call, so nothing is left from the status before. An invalid
      // QVariant clears a value: status 2 sets a latency of 48 and a warning, and the other
      // statuses clear both. The scroll position is reset as well, since each look ends at the
      // bottom of the page.
      auto show = [&](int status, const QString &message, const QString &name) {
        home->setProperty("connectionState", status);
        home->setProperty("isConnected", status == 2);
        home->setProperty("isBusy", status == 1 || status == 3);
        home->setProperty("statusMessage", message);
        home->setProperty("nodeName", name.isEmpty() ? QVariant() : QVariant(name));
        home->setProperty("latencyMs", status == 2 ? QVariant(48) : QVariant());
        home->setProperty("inviteCashbackRate", 20);
        home->setProperty("connectionWarning", status == 2 ? QVariant(ShellTexts::pinnedNotResponding()) : QVariant());
        scroll->setProperty("contentY", 0);
        settle(window, 450);
      };
      // Built inside the draw function because the texts depend on the language that eachLook has
      // just set.
      const QString messages[] = {ShellTexts::disconnected(), ShellTexts::tryingNode(node), ShellTexts::connectedTo(node),
                                  ShellTexts::disconnecting(), ShellTexts::noNodes()};
      for (int status = 0; status < 5; ++status) {
        show(status, messages[status], status == 0 ? QString() : node);
        ok &= save(window, out, QStringLiteral("home-%1-%2").arg(QString::fromLatin1(statuses[status]), tag));
      }
      show(4, ShellTexts::noSubscription(), QString());
      ok &= save(window, out, "home-error-no-subscription-" + tag);
      // The picture before this one left the page in the error state, so the connected state is
      // set again before scrolling. show() also moves to the top, so the scroll has to come after
      // it.
      show(2, messages[2], node);
      scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toDouble() - scroll->height()));
      settle(window, 200);
      ok &= save(window, out, "home-connected-bottom-" + tag);
    });
    delete screen;
    HomeNoticeSources::setDefaults(std::nullopt);
  }

  // The order views: pills, cards and rows, both details dialogs, and the success page.
  {
    QQuickItem *screen = showPage("Orders.qml");
    if (!screen) return 1;
    QCursor::setPos(window.mapToGlobal(QPoint(995, 5)));  // off the cards
    // The detail answer is an empty object, so the values in the dialog come from the list item
    // built here; only the status differs between the two dialogs.
    auto detail = [](int status) {
      const NativeOrderItem item = NativeOrderItem::fromJson(
          Json{{"trade_no", "VO202405010007"}, {"status", status}, {"period_key", "year_price"},
               {"amount_payable", 27650}, {"created_at", 1714536300}, {"plan", {{"name", "Pro"}, {"transfer_enable", 300}}}});
      return NativeOrderDetail::fromJson(Json::object(), item);
    };
    eachLook([&](const QString &tag, bool zh) {
      // The previous look ended on the success page, so the order list has to be brought back
      // first.
      screen->setProperty("success", false);
      auto *scroll = screen->findChild<QQuickItem *>("gallery-orders-scroll");
      if (!scroll) {
        // Without the list this look cannot be drawn: it is given up, the other looks still run,
        // and the run as a whole reports failure.
        ok = false;
        return;
      }
      scroll->setProperty("contentY", 0);
      settle(window, 400);
      ok &= save(window, out, "orders-" + tag);
      scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toDouble() - scroll->height()));
      settle(window, 300);
      ok &= save(window, out, "orders-bottom-" + tag);
      for (const auto &[status, name] : {std::pair{0, "unpaid"}, std::pair{3, "completed"}}) {
        auto shown = showOrderDetailDialog(detail(status));
        Q_UNUSED(shown);
        settle(window);
        ok &= save(window, out, QStringLiteral("order-detail-%1-").arg(QString::fromLatin1(name)) + tag);
        presenter.dismissTop();
        settle(window);
      }
      screen->setProperty("success", true);
      settle(window, 400);
      ok &= save(window, out, "order-success-" + tag);
    });
    delete screen;
  }

  // The plan shop (two plans, three with an unavailable one, a hovered card), the gift-card
  // dialog (idle, refused, submitting), and the checkout at 1000 × 720 and 800 × 600, its
  // period cards mid-animation, a full summary, the downgrade question and the unpaid order.
  {
    QQuickItem *screen = showPage("Shop.qml");
    if (!screen) return 1;
    auto *plansView = screen->property("shop").value<QQuickItem *>();
    auto *plans = plansView ? plansView->property("state_").value<PlansScreenState *>() : nullptr;
    if (!plans) return 1;
    int planCount = 2;
    // Installed before start(), so the first load already comes from here. planCount is captured
    // by reference, and the scene changes it between refreshes to switch between two and three
    // plans.
    plans->setPlanLoader([&planCount](bool) -> QCoro::Task<Json> {
      Json list = Json::array(
          {Json{{"id", 1}, {"name", "Starter"}, {"transfer_enable", 100}, {"month_price", 1500}, {"quarter_price", 4000},
                {"year_price", 15000},
                {"content", R"([{"feature": "100 GiB of traffic a month", "support": 1}, {"feature": "Hong Kong, Japan and Singapore", "support": 1}, {"feature": "Streaming regions", "support": 0}])"}},
           Json{{"id", 2}, {"name", "Pro"}, {"transfer_enable", 300}, {"year_price", 30000},
                {"content", "<p><strong>300 GiB</strong> a month in every region.</p>"}},
           Json{{"id", 3}, {"name", "Retired"}, {"transfer_enable", 50}}});
      // Cuts the list after planCount entries: 2 leaves Starter and Pro, and 3 removes nothing. A
      // larger number would move the iterator past the end. Retired has no price at all, which
      // makes it the unavailable plan.
      list.erase(list.begin() + planCount, list.end());
      co_return list;
    });
    plans->start();
    auto shop = std::make_shared<test::shop::FakeShop>();
    // Makes the gift-card requests fail, so the first submit below ends in the refused state.
    shop->redeemOk = false;
    shop->methods = Json::array({Json{{"id", 1}, {"name", "Alipay"}, {"payment", "alipay"}, {"icon", nullptr}},
                                 Json{{"id", 2}, {"name", "Card"}, {"payment", "stripe"}, {"icon", nullptr}},
                                 Json{{"id", 3}, {"name", "Demo balance"}, {"payment", "balance"}, {"icon", nullptr}}});
    // Previews are looked up by billing period. The monthly one describes a change from 300 GB
    // down to 100 and is marked smaller, which leads to the downgrade question for plan 1; the
    // yearly one has no such mark and serves plan 2.
    shop->previews["month_price"] = Json{{"applies", true}, {"amount", 800}, {"plan_gb", 100}, {"current_plan_gb", 300},
                                         {"smaller", true}, {"expires_at", 1893456000}};
    shop->previews["year_price"] = Json{{"applies", true}, {"amount", 1200}, {"plan_gb", 300}, {"expires_at", 1893456000}};
    // A checkout page for the plan, shown over the shop; and taken away again.
    auto openCheckout = [&](qint64 planId) {
      OrdersScreenDeps deps;
      deps.api = shop;
      deps.accountData = []() -> QCoro::Task<AccountPageData> { co_return test::shop::account(2350, 3, 1893456000); };
      deps.popRoute = [](std::optional<bool>) {};
      // Turns a plan id into an index, so it holds only while the loader returns ids 1, 2, 3 in
      // that order, and only once the list has loaded. The object is a child of screen, but
      // closeCheckout() deletes it earlier.
      auto *checkout = new OrdersScreenState(plans->plans()[planId - 1], std::move(deps), screen);
      checkout->start();
      screen->setProperty("checkout", QVariant::fromValue<QObject *>(checkout));
      return checkout;
    };
    // The property is cleared and the view given time to let go before the state is deleted; the
    // other way round, QML bindings would still read the deleted object.
    auto closeCheckout = [&](OrdersScreenState *checkout) {
      presenter.dismissTop();
      settle(window, 400);
      screen->setProperty("checkout", QVariant());
      settle(window, 50);
      delete checkout;
    };
    // Parks the pointer in the bottom right corner. A pointer left on a card would put a hover
    // effect into the pictures that follow.
    const auto pointerOff = [&] { QCursor::setPos(window.mapToGlobal(QPoint(995, 715))); };
    eachLook([&](const QString &tag, bool zh) {
      pointerOff();
      for (const int count : {2, 3}) {
        // Has to change before refresh(), since the loader reads it during the load. The wait then
        // asks for both the end of the reload and the new count, as the old list may still be
        // there for a while.
        planCount = count;
        plans->refresh();
        (void)QTest::qWaitFor([&] { return !plans->reloading() && plans->planCount() == count; }, 3000);
        settle(window, 400);
        ok &= save(window, out, QStringLiteral("shop-%1-plans-").arg(count) + tag);
      }
      if (auto *card = findItem(screen, QStringLiteral("plan-card-1"))) {
        // Goes from card to scene to screen coordinates, because QCursor works in screen
        // coordinates. The point is the middle of the card's width, 60 below its top edge.
        QCursor::setPos(window.mapToGlobal(card->mapToScene(QPointF(card->width() / 2, 60)).toPoint()));
        settle(window, 450);
        ok &= save(window, out, "shop-hovered-" + tag);
        pointerOff();
      }

      // The gift-card dialog: idle, refused, submitting.
      auto shown = showRedeemGiftDialog([] {}, [shop] { return shop; });
      Q_UNUSED(shown);
      settle(window, 600);
      ok &= save(window, out, "redeem-gift-" + tag);
      // The call that opened the dialog returns only a task, so the dialog's state is fetched from
      // the presenter: the last row is the dialog on top, and its properties hold the object under
      // "state".
      const QVariantMap props =
          presenter.data(presenter.index(presenter.rowCount() - 1), DialogPresenter::PropertiesRole).toMap();
      auto *gift = qobject_cast<RedeemGiftDialogState *>(props.value("state").value<QObject *>());
      if (!gift) {
        ok = false;
        return;
      }
      gift->setCode(QStringLiteral("WRONG-CODE"));
      gift->submit();
      settle(window, 300);
      ok &= save(window, out, "redeem-gift-error-" + tag);
      const auto hold = test::shop::gate();
      // Holds the second submit open for the picture. Each look needs a new gate, because the one
      // from the look before has already been completed and would hold nothing back.
      shop->redeemGate = hold;
      gift->submit();
      settle(window, 300);
      ok &= save(window, out, "redeem-gift-submitting-" + tag);
      // Lets the pending request finish while the dialog's state still exists, before the dialog
      // is dismissed.
      hold->complete(true);
      settle(window, 100);
      gift->dismiss();
      settle(window, 600);

      // The checkout of plan 2 (a change from plan 3, with balance and a promo code).
      OrdersScreenState *checkout = openCheckout(2);
      settle(window, 600);
      checkout->setCouponText(QStringLiteral("SAVE10"));
      checkout->submitCoupon();
      settle(window, 2000);
      ok &= save(window, out, "checkout-" + tag);
      // The page got its size by hand and does not follow the window, so both are resized, and
      // both are set back afterwards for the pictures to come.
      window.resize(800, 600);
      screen->setSize(QSizeF(800, 600));
      settle(window, 400);
      ok &= save(window, out, "checkout-800x600-" + tag);
      window.resize(1000, 720);
      screen->setSize(QSizeF(1000, 720));
      auto unpaid = checkout->showUnpaidOrderDialog(QStringLiteral("VO202612270002"), true, std::nullopt, false);
      Q_UNUSED(unpaid);
      settle(window, 500);
      ok &= save(window, out, "checkout-unpaid-dialog-" + tag);
      closeCheckout(checkout);

      // Plan 1, three periods, mid-way through their price motion; it is smaller than the
      // account's: the downgrade question.
      OrdersScreenState *smaller = openCheckout(1);
      // This wait decides what the picture shows: the price motion is under way at this point, so
      // a change to the animation's timing needs a matching change here.
      settle(window, 1400);
      ok &= save(window, out, "checkout-period-motion-" + tag);
      // Left unanswered on purpose: the attempt stops at the downgrade question, which
      // closeCheckout() then dismisses.
      auto attempt = smaller->runOrderAttempt();
      Q_UNUSED(attempt);
      settle(window, 500);
      ok &= save(window, out, "checkout-downgrade-dialog-" + tag);
      closeCheckout(smaller);
    });
    delete screen;
  }

  // The Profile page: content (top and bottom), the connection states, loading, both error
  // views, the About and logout dialogs; then the subscription card's variants.
  {
    // The account loader captures these three by reference, so the defaults that hold it are reset
    // at the end of the block, before they go out of scope.
    std::vector<std::shared_ptr<Completion<AccountPageData>>> held;
    std::exception_ptr failWith;
    bool hold = false;
    AccountScreenDeps deps;
    deps.loadAccount = [&](bool) -> QCoro::Task<AccountPageData> {
      // One loader plays three parts: hold parks the request, failWith makes it fail, and
      // otherwise it returns the account. hold is tested first, so it wins when both are set.
      if (hold) {
        held.push_back(std::make_shared<Completion<AccountPageData>>());
        // The coroutine keeps its own reference, so the Completion it waits on does not depend on
        // what happens to the vector.
        auto waiting = held.back();
        co_return co_await *waiting;
      }
      if (failWith) std::rethrow_exception(failWith);
      AccountPageData d;
      d.user.email = QStringLiteral("demo@velloran.test");
      d.user.balance = 2350;
      d.user.planId = 2;
      // Used traffic is u + d, about 1.2 GiB + 9 GiB = 10.2 GiB out of 100 GiB, so the traffic bar
      // stands at roughly a tenth.
      d.subscribe = Json{{"u", 1288490188},        {"d", 9663676416}, {"transfer_enable", 107374182400},
                         {"expired_at", 1893456000}, {"reset_day", 12}, {"plan_id", 2}};
      d.plans = Json::array({{{"id", 2}, {"name", "Pro"}, {"month_price", 3000}}});
      co_return d;
    };
    deps.loadWallet = []() -> QCoro::Task<WalletOverview> {
      WalletOverview w;
      w.balance = 2350;
      w.autoRenew = {true, true, 3000, false, 650};
      w.autoRenewActive = true;
      co_return w;
    };
    deps.checkAlert = [](QObject *, qint64, qint64, qint64) { return false; };
    deps.backupHost = [] { return QStringLiteral("backup.velloran.example"); };
    AccountScreenDeps::setDefaults(deps);
    QQuickItem *screen = showPage("Profile.qml");
    if (!screen) return 1;
    auto *account = screen->property("account").value<QQuickItem *>();
    auto *state = account ? account->findChild<AccountScreenState *>("account-screen-state") : nullptr;
    auto *scroll = account ? account->findChild<QQuickItem *>("account-scroll") : nullptr;
    if (!state || !scroll) return 1;
    QCursor::setPos(window.mapToGlobal(QPoint(112, 600)));
    // Still pictures: the traffic bars at the end of their run at once.
    UiEnvironment::instance().setReduceMotion(true);
    const char *states[] = {"connected", "connecting", "error", "disconnected"};
    eachLook([&](const QString &tag, bool zh) {
      screen->setProperty("mode", "page");
      scroll->setProperty("contentY", 0);
      settle(window, 400);
      ok &= save(window, out, "profile-content-" + tag);
      scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toDouble() - scroll->height()));
      settle(window, 300);
      ok &= save(window, out, "profile-content-bottom-" + tag);
      scroll->setProperty("contentY", 0);

      state->showAbout();
      settle(window);
      ok &= save(window, out, "profile-about-" + tag);
      presenter.dismissTop();
      settle(window);
      state->logout();
      settle(window);
      ok &= save(window, out, "profile-logout-" + tag);
      presenter.dismissTop();
      settle(window);

      // Set before retry(), so that the reload is parked and the page stays in its loading view
      // for as long as the picture needs.
      hold = true;
      state->retry();
      settle(window, 400);
      ok &= save(window, out, "profile-loading-" + tag);
      // Fails the very request that was parked, the newest in the list, so the loading and the
      // network error pictures come from a single load. Clearing hold affects only the loads after
      // it.
      held.back()->fail(std::make_exception_ptr(AppApiException(0, "offline", QStringLiteral("network.unavailable"))));
      hold = false;
      settle(window);
      ok &= save(window, out, "profile-error-network-" + tag);
      failWith = std::make_exception_ptr(AppApiException(403, "forbidden"));
      state->retry();
      settle(window);
      ok &= save(window, out, "profile-error-auth-" + tag);
      // A load that succeeds brings the content back; the cards and the next look start from it
      // instead of from the error view.
      failWith = nullptr;
      state->retry();
      settle(window);

      screen->setProperty("mode", "cards");
      settle(window, 400);
      ok &= save(window, out, "profile-cards-" + tag);
      // The enlarged cards are drawn in English only. The return comes before the scale is
      // changed, so the Chinese looks leave the scale as it was.
      if (zh) return;
      UiEnvironment::instance().setTextScale(1.5);
      settle(window, 400);
      ok &= save(window, out, "profile-cards-scale-1.5-" + tag);
      UiEnvironment::instance().setTextScale(1.0);
    });
    // The connection states on the page, with motion (the connecting spinner).
    UiEnvironment::instance().setReduceMotion(false);
    // These pictures are not repeated per language, so the themes are stepped through here and the
    // language is fixed to English; the file names carry only the state and the theme.
    for (const QString mode : {"light", "dark"}) {
      theme.setMode(mode);
      theme.finishCrossFade();
      l10n.setLocale("en");
      screen->setProperty("mode", "page");
      for (const char *name : states) {
        account->setProperty("connectionStatusName", QString::fromLatin1(name));
        account->setProperty("connectionStatusText", QString());
        settle(window, 450);
        ok &= save(window, out, QStringLiteral("profile-connection-%1-%2").arg(QString::fromLatin1(name), mode));
      }
    }
    delete screen;
    AccountScreenDeps::setDefaults(std::nullopt);
  }

  // The orders page: both sections, a busy card under its banner, the details and the method
  // chooser, the empty page and the error view; then the top-up sheet over it: loading, the
  // tiers with their bonus badges, an invalid custom amount, the QR code, a failed payment.
  {
    QQuickItem *screen = showPage("OrderManagement.qml");
    if (!screen) return 1;
    QCursor::setPos(window.mapToGlobal(QPoint(995, 5)));
    auto orders = std::make_shared<PictureOrders>();
    orders->list = Json::array({pictureOrder("VO202405010007", 0, "year_price", 27650, 1714536300, "Pro"),
                                pictureOrder("VO202404200003", 0, "month_price", 3000, 1713600000, "Starter"),
                                pictureOrder("VO202401010001", 3, "month_price", 1500, 1704067200, "Starter"),
                                pictureOrder("VO202312150002", 2, "year_price", 30000, 1702627200, "Pro"),
                                pictureOrder("VO202311010003", "4", "quarter_price", 3200, 1698796800, "Starter")});
    MemorySecureStore secrets;
    secrets.items[QString::fromLatin1(ApiConfig::kSecureItemKey)] = QStringLiteral("gallery-token");
    // Replaces the process's secure store until the end of the block, so the sample token is found
    // and the real store is left alone. The memory store is declared first, so it outlives the
    // guard that points to it; the preference store below works the same way.
    ScopedSecureStore scopedSecrets(secrets);
    MemoryPreferenceStore prefs;
    ScopedPreferenceStore scopedPrefs(prefs);
    // Drops what was cached from the earlier stores, so the sample token is read afresh.
    ApiConfig::resetCacheForTesting();
    HeldTransport wallet;
    wallet.routes.set("GET /wallet", R"json({"data": {"balance": 2350, "auto_renew": {"enabled": false},
      "custom": {"min": 1000, "max": 100000},
      "tiers": [{"amount": 3000, "bonus": 0}, {"amount": 5000, "bonus": 250}, {"amount": 10000, "bonus": 800},
                {"amount": 20000, "bonus": 2000}],
      "bonus_thresholds": [{"amount": 10000, "bonus": 800}, {"amount": 20000, "bonus": 2000}]}})json");
    wallet.routes.set("GET /commerce/payment-methods", R"json({"data": {"items": [
      {"method_id": 1, "label": "Alipay", "provider": "alipay"}, {"method_id": 2, "label": "WeChat Pay", "provider": "wechat"},
      {"method_id": 3, "label": "USDT (TRC20)", "provider": "crypto"}]}})json");
    wallet.routes.set("POST /commerce/orders", R"json({"data": {"order_ref": "D1"}})json");
    wallet.routes.set("GET /commerce/orders/D1", R"json({"data": {"order": {"amount_total": 15000, "bonus": 800}}})json");
    // The status answer stays the same however often the sheet asks, so the order does not move on
    // while its code is being drawn.
    wallet.routes.set("GET /commerce/orders/D1/status", R"json({"data": {"state_code": 0}})json");
    // The state of the sheet on top, as its opener handed it over.
    auto topSheet = [&]() -> WalletDepositSheetState * {
      const int row = presenter.rowCount() - 1;
      if (row < 0) return nullptr;
      const QVariantMap props = presenter.data(presenter.index(row), DialogPresenter::PropertiesRole).toMap();
      return qobject_cast<WalletDepositSheetState *>(props.value(QStringLiteral("sheet")).value<QObject *>());
    };
    // Pay, then the sheet's end (the code or the failure above Pay) before it closes.
    auto payAndSave = [&](WalletDepositSheetState *sheet, const QString &name) {
      sheet->requestPay();
      settle(window, 700);
      scrollToEnd(window.contentItem(), QStringLiteral("wallet-deposit-scroll"));
      settle(window, 200);
      ok &= save(window, out, name);
      presenter.dismissTop();
      settle(window);
    };
    // Bends the back end only while the new state does its first load, then puts the list and the
    // flag back, so each call starts from the full list. The load has to finish within the settle
    // time. The states are children of screen and are freed together with it.
    auto page = [&](bool fail, bool empty) {
      orders->failList = fail;
      const Json kept = orders->list;
      if (empty) orders->list = Json::array();
      auto *state = new NativeOrderManagementScreenState(orders, screen);
      QMetaObject::invokeMethod(screen, "show", Q_ARG(QVariant, QVariant::fromValue<QObject *>(state)));
      settle(window, 500);
      orders->list = kept;
      orders->failList = false;
      return state;
    };
    eachLook([&](const QString &tag, bool zh) {
      NativeOrderManagementScreenState *state = page(false, false);
      ok &= save(window, out, "order-management-" + tag);
      if (QQuickItem *list = findItem(window.contentItem(), QStringLiteral("pull-to-refresh-flickable"))) {
        list->setProperty("contentY", std::max(0.0, list->property("contentHeight").toDouble() - list->height()));
        settle(window, 200);
        ok &= save(window, out, "order-management-history-" + tag);
        list->setProperty("contentY", 0);
      }
      // Set before cancelOrder(), so the cancel request finds it and waits, and the card stays
      // busy for the picture.
      orders->holdCancel = std::make_shared<Completion<bool>>();
      auto cancelling = state->cancelOrder(QStringLiteral("VO202404200003"));
      settle(window);
      ok &= save(window, out, "order-management-busy-" + tag);
      // Takes the Completion out of the member first and then completes it: the waiting cancel
      // goes on, and later ones are not held.
      std::exchange(orders->holdCancel, nullptr)->complete(true);
      settle(window);
      state->requestDetails(QStringLiteral("VO202401010001"));
      settle(window);
      ok &= save(window, out, "order-management-details-" + tag);
      presenter.dismissTop();
      settle(window);
      state->requestContinue(QStringLiteral("VO202405010007"));
      settle(window);
      ok &= save(window, out, "order-management-chooser-" + tag);
      presenter.dismissTop();
      settle(window);
      page(false, true);
      ok &= save(window, out, "order-management-empty-" + tag);
      page(true, false);
      ok &= save(window, out, "order-management-error-" + tag);

      // Set before the sheet opens, so that its first requests are held and it shows its loading
      // view.
      wallet.hold = std::make_shared<Completion<bool>>();
      auto sheetShown = showWalletDepositSheet(0, AppApi(ApiConfig(), &wallet));
      settle(window, 500);
      ok &= save(window, out, "wallet-sheet-loading-" + tag);
      std::exchange(wallet.hold, nullptr)->complete(true);
      settle(window, 500);
      ok &= save(window, out, "wallet-sheet-" + tag);
      auto *sheetState = topSheet();
      if (!sheetState) {
        ok = false;
        return;
      }
      sheetState->selectCustom();
      // With a minimum of 1000, an entry of 5 counts as 500 and is refused. The 150 entered next
      // counts as 15000, inside the range up to 100000, and matches the total of order D1; its
      // bonus of 800 is the one for 10000 and above.
      sheetState->setCustomText(QStringLiteral("5"));
      settle(window);
      ok &= save(window, out, "wallet-sheet-invalid-" + tag);
      sheetState->setCustomText(QStringLiteral("150"));
      sheetState->selectMethod(2);
      // Set again in each look, because the failed payment further down leaves its 503 answer on
      // the same route.
      wallet.routes.set("POST /commerce/orders/D1/checkout",
                        R"json({"data": {"action": {"code": 0, "payload": "weixin://wxpay/bizpayurl?pr=D1"}}})json");
      payAndSave(sheetState, "wallet-sheet-qr-" + tag);
      // A failed payment: the order exists, every choice is locked, Pay repeats it.
      auto failedShown = showWalletDepositSheet(0, AppApi(ApiConfig(), &wallet));
      settle(window, 500);
      // The first sheet was dismissed in payAndSave(), so its pointer must not be used any more;
      // this fetches the state of the newly opened one.
      sheetState = topSheet();
      if (!sheetState) {
        ok = false;
        return;
      }
      wallet.routes.set("POST /commerce/orders/D1/checkout",
                        R"json({"error": {"message": "The payment provider is unavailable.", "code": "payment.unavailable"}})json", 503);
      payAndSave(sheetState, "wallet-sheet-locked-" + tag);
    });
    // Lets the page drop its current state before screen is deleted, as the states are children of
    // screen and go with it.
    QMetaObject::invokeMethod(screen, "clear");
    settle(window, 100);
    delete screen;
  }

  // The sign-in page in its three modes, and the form's error texts.
  {
    QQuickItem *screen = showPage("SignInScreen.qml");
    if (!screen) return 1;
    QObject *state = screen->findChild<QObject *>("auth-screen-state");
    if (!state) return 1;
    bool first = true;
    eachLook([&](const QString &tag, bool zh) {
      // The previous look ended in login mode with errors showing. Setting login again would be no
      // change and would clear nothing, so the mode first goes to another value.
      state->setProperty("mode", "reset");  // the switch to login clears the last errors
      for (const QString authMode : {"login", "register", "reset"}) {
        state->setProperty("mode", authMode);
        // Only the very first picture of this scene gets the longer wait; later ones just switch
        // the mode of a page that is already up.
        settle(window, first ? 1400 : 700);
        first = false;
        ok &= save(window, out, "sign-in-" + authMode + "-" + tag);
      }
      state->setProperty("mode", "login");
      // Nothing has been typed into the form in this scene, so the submit brings up the error
      // texts.
      QMetaObject::invokeMethod(state, "submit");
      settle(window, 700);
      ok &= save(window, out, "sign-in-errors-" + tag);
    });
    delete screen;
  }

  // The rich-content specimen (English and Chinese), its pictures from a local server.
  {
    // Started before the page is created and declared in front of it, so the server answers for as
    // long as the page may ask for pictures.
    test::LocalFileServer assets(dir + "/../../data/backend/assets");
    if (!assets.start()) return 1;
    QQuickItem *screen = showPage("RichContent.qml");
    if (!screen) return 1;
    auto *view = screen->property("view").value<QQuickItem *>();
    auto *scroll = screen->property("scroll").value<QQuickItem *>();
    eachLook([&](const QString &tag, bool zh) {
      QFile file(dir + (zh ? "/../../data/rich/sample_zh.md" : "/../../data/rich/sample.md"));
      if (!file.open(QIODevice::ReadOnly)) {
        ok = false;
        return;
      }
      // Points the sample's picture links at the local server, so the result does not depend on
      // the network.
      const QString markdown = QString::fromUtf8(file.readAll()).replace("https://cdn.velloran.example", assets.origin());
      view->setProperty("html", buildRichContentData(markdown).html);
      scroll->setProperty("contentY", 0);
      settle(window, 900);
      ok &= save(window, out, "rich-content-" + tag);
      scroll->setProperty("contentY", std::max(0.0, scroll->property("contentHeight").toDouble() - scroll->height()));
      settle(window, 200);
      ok &= save(window, out, "rich-content-bottom-" + tag);
    });
    delete screen;
    // The specimen's map is not among the assets: its failed load is expected.
    gWarnings.removeIf([](const QString &w) { return w.contains("map.png"); });
  }

  // The scene gets its own save function with window and directory already bound, and takes the
  // same eachLook, so its pictures follow the same names and order of looks.
  ok &= renderInvitePictures(
      engine, window, dir, [&](const QString &name) { return save(window, out, name); }, eachLook);

  // The announcement centre's four views, the announcement dialog with and without its picture
  // and with its error row, the help centre's views and article, and the legal pages.
  {
    test::LocalFileServer assets(dir + "/../../data/backend/assets");
    if (!assets.start()) return 1;
    QString centreMode;
    HomeNoticeSources notices;
    // Reads centreMode when a load starts, so the scene sets the mode first and then calls reload.
    // The language is read here too, which is why the announcements follow the look without new
    // sources being installed.
    notices.fetchNotices = [&centreMode](bool) -> QCoro::Task<Json> {
      if (centreMode == "loading") co_await *std::make_shared<Completion<void>>();  // never answers
      if (centreMode == "error") throw std::runtime_error("500");
      if (centreMode == "empty") co_return Json::array();
      const bool zh = LocalizationScope::instance().chinese();
      // The entries are deliberately varied: their dates are not in order, the newest stands in
      // the middle, and the last has an empty title.
      co_return Json::array(
          {{{"id", 3}, {"title", zh ? "维护通知" : "Maintenance window"},
            {"content", zh ? "日本节点将于**周日 03:00** 重启。" : "Japan nodes restart on **Sunday 03:00**."}, {"created_at", 1717000000}},
           {{"id", 4}, {"title", zh ? "Velloran 2.0 发布" : "Velloran 2.0 is here"},
            {"content", zh ? "更快的连接、新的 `auto` 模式和更稳定的节点切换。" : "Faster connects, a new `auto` mode and steadier node switching."},
            {"created_at", 1718000000}},
           {{"id", 2}, {"title", ""}, {"content", zh ? "新加坡和美西节点已上线。" : "Singapore and US West are online."}, {"created_at", 1716000000}}});
    };
    // With 2 as the last read id, announcements 3 and 4 lie above it and 2 does not, so the list
    // shows both kinds.
    notices.lastReadId = []() -> QCoro::Task<qint64> { co_return 2; };
    notices.markRead = [](Notice n) -> QCoro::Task<qint64> { co_return n.id; };
    HomeNoticeSources::setDefaults(notices);

    QString helpMode;
    HelpSources help;
    help.categories = [&helpMode](QString) -> QCoro::Task<std::vector<HelpCategory>> {
      if (helpMode == "loading") co_await *std::make_shared<Completion<void>>();
      if (helpMode == "failed") throw std::runtime_error("offline");
      if (helpMode == "empty") co_return std::vector<HelpCategory>{};
      const bool zh = LocalizationScope::instance().chinese();
      co_return std::vector<HelpCategory>{
          {zh ? QString::fromUtf8("入门") : "Getting started",
           {{11, zh ? QString::fromUtf8("第一次连接") : "Connecting for the first time", 1716000000},
            {12, zh ? QString::fromUtf8("读懂连接页面") : "Reading the connect screen", 1716200000}}},
          {"", {{21, "", 0}}}};
    };
    help.article = [&assets](qint64, QString) -> QCoro::Task<HelpArticleDetail> {
      // The same article comes back for whatever id is asked. Its three pictures cover one that
      // loads, an address without a host, and a file the server does not have; the warning for the
      // last is filtered out at the end of the scene.
      co_return HelpArticleDetail{
          "", QStringLiteral("<h2>The round button</h2><p>Press it to connect.</p><img src=\"%1/help-connect.png\" alt=\"Connect screen\">"
                             "<p>An address without a host:</p><img src=\"http:///x.png\"><p>A picture that is gone:</p>"
                             "<img src=\"%1/missing.png\" alt=\"Route map\">")
                  .arg(assets.origin())};
    };
    help.openChat = []() -> QCoro::Task<> { co_return; };
    help.showChatError = [](std::exception_ptr) {};
    HelpSources::setDefaults(help);

    // Both pages are created once and lie on top of each other at full size, so each look shows
    // one and hides the other.
    QQuickItem *centre = showPage("NoticeCentre.qml");
    QQuickItem *pushed = showPage("PushedPage.qml");
    if (!centre || !pushed) return 1;
    eachLook([&](const QString &tag, bool zh) {
      centre->setVisible(true);
      pushed->setVisible(false);
      for (const QString view : {"loading", "error", "empty", "list"}) {
        centreMode = view;
        QMetaObject::invokeMethod(centre, "reload");
        settle(window, 600);
        ok &= save(window, out, "notice-centre-" + view + "-" + tag);
      }
      // The dialog: with its picture, without, and with the error row.
      for (const QString variant : {"hero", "plain", "error"}) {
        Notice made;
        made.id = 4;
        made.title = zh ? QString::fromUtf8("Velloran 2.0 发布") : "Velloran 2.0 is here";
        made.content = zh ? QString::fromUtf8("## 更新内容\n\n- **东京**和**新加坡**新增节点\n- 休眠唤醒后更快重连\n\n> 分流模式和 TUN 开关会保留。")
                          : "## What changed\n\n- New nodes in **Tokyo** and **Singapore**\n- Quicker reconnects after sleep\n\n"
                            "> Your routing mode and the TUN switch carry over.";
        if (variant == "hero") made.imageUrl = assets.origin() + "/notice-banner.png";
        const bool failing = variant == "error";
        // failing is captured by value because the dialog may call this after the statement that
        // passed it has ended. The notice id is returned on success, as the page's own markRead
        // does.
        auto shown = showNoticeDetailDialog(made, [] {}, [failing](Notice n) -> QCoro::Task<qint64> {
          if (failing) throw std::runtime_error("disk full");
          co_return n.id;
        });
        Q_UNUSED(shown);
        settle(window, 900);
        if (failing) {
          auto *state = qobject_cast<NoticeDetailDialogState *>(
              presenter.data(presenter.index(presenter.rowCount() - 1), DialogPresenter::PropertiesRole)
                  .toMap()
                  .value("dialogState")
                  .value<QObject *>());
          // The error row appears only after marking as read has failed, so that is triggered
          // here. The dialog stays open when the call throws, and is dismissed below like the
          // other variants.
          if (state) state->markReadAndClose();
          settle(window, 300);
        }
        ok &= save(window, out, "notice-dialog-" + variant + "-" + tag);
        presenter.dismissTop();
        settle(window, 700);
      }

      centre->setVisible(false);
      pushed->setVisible(true);
      // The last look left this page on the privacy text, so the help centre has to be put back
      // before its views are drawn.
      pushed->setProperty("source", "qrc:/Velloran/screens/help/NativeHelpCenterScreen.qml");
      for (const QString view : {"loading", "failed", "empty", "categories"}) {
        helpMode = view;
        QMetaObject::invokeMethod(pushed, "reload");
        settle(window, 600);
        ok &= save(window, out, "help-" + view + "-" + tag);
      }
      // Looked up after the last reload, not before the loop, so that it is the page now on
      // display. The last view was "categories", so the help centre has its list when the article
      // is opened.
      auto *page = pushed->property("page").value<QQuickItem *>();
      QObject *helpState = page ? page->property("state_").value<QObject *>() : nullptr;
      if (!helpState) {
        ok = false;
        return;
      }
      QMetaObject::invokeMethod(helpState, "openArticle", Q_ARG(qint64, 12));
      settle(window, 1200);
      ok &= save(window, out, "help-article-" + tag);
      presenter.dismissTop();
      settle(window, 500);

      for (const QString legal : {"Tos", "Privacy"}) {
        pushed->setProperty("source", "qrc:/Velloran/screens/legal/" + legal + "Screen.qml");
        QMetaObject::invokeMethod(pushed, "reload");
        settle(window, 500);
        ok &= save(window, out, "legal-" + legal.toLower() + "-" + tag);
      }
    });
    // The pages go first and the defaults after them; both must happen before the block ends,
    // because the loaders refer to its local variables and to the asset server.
    delete centre;
    delete pushed;
    HomeNoticeSources::setDefaults(std::nullopt);
    HelpSources::setDefaults(std::nullopt);
    // Expected failures of the fakes and the missing picture.
    gWarnings.removeIf([](const QString &w) {
      return w.contains("missing.png") || w.startsWith("Loading announcements failed") || w.startsWith("Loading help centre failed");
    });
  }

  // From here on messages are no longer collected, so the list is final when it is checked.
  qInstallMessageHandler(gPrevious);
  // Warnings fail the run even when each picture was written; without warnings, ok decides the
  // exit code.
  if (!gWarnings.isEmpty()) {
    fprintf(stderr, "QML warnings:\n%s\n", qPrintable(gWarnings.join('\n')));
    return 1;
  }
  printf("gallery written to %s\n", qPrintable(out));
  return ok ? 0 : 1;
}
