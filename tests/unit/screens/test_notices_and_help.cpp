/*
 * Drives the state objects behind the notice centre, its detail dialog and the help centre, and
 * checks the legal texts, with no network involved. Most tests hand a state source functions whose
 * coroutines wait on a Completion the test keeps, so the test decides when, and in which order,
 * answers arrive. Completing one resumes the waiting code before the call returns, which is why
 * checks can follow directly. The locale and the DialogPresenter are shared by the whole process:
 * the locale is set back to English before each test, while a test that opens a dialog releases it
 * itself.
 */
#include <QSignalSpy>
#include <QtTest>

#include "coro_test.h"
#include "l10n/localization_scope.h"
#include "screens/help/help_center_state.h"
#include "screens/legal/legal_texts.h"
#include "screens/notices/notice_center_state.h"
#include "task_outcome.h"
#include "utils/async.h"
#include "widgets/dialog_presenter.h"
#include "widgets/notice_detail_dialog.h"

using namespace velloran;
using namespace velloran::test;

namespace {

// Builds one raw record as the notice source would return it. The same created_at goes into each,
// so an expected order cannot come from the time.
Json notice(qint64 id, const char *title, const char *content = "Body") {
  return Json{{"id", id}, {"title", title}, {"content", content}, {"created_at", 1700000000}};
}

// Notices and read marks whose answers the test hands out when it wants.
struct PendingNotices {
  // Entry i here and entry i in reads belong to the same load, because both vectors grow as the
  // state calls the sources. answer() and fail() index them together and depend on each load
  // making one call of each kind.
  std::vector<std::shared_ptr<Completion<Json>>> fetches;
  std::vector<std::shared_ptr<Completion<qint64>>> reads;

  HomeNoticeSources sources() {
    HomeNoticeSources s;
    s.fetchNotices = [this](bool force) -> QCoro::Task<Json> {
      // An unforced fetch would end as a failed load, so the tests that expect a list also check
      // the flag.
      if (!force) throw std::logic_error("the centre always forces");
      fetches.push_back(std::make_shared<Completion<Json>>());
      // Takes its own shared pointer before waiting: a later load may grow the vector and move its
      // storage. Nothing after the co_await uses the captured this, which lives in the closure and
      // not in the coroutine frame, so the coroutine can still be resumed when the state and its
      // sources are gone.
      auto mine = fetches.back();
      co_return co_await *mine;
    };
    s.lastReadId = [this]() -> QCoro::Task<qint64> {
      reads.push_back(std::make_shared<Completion<qint64>>());
      auto mine = reads.back();
      co_return co_await *mine;
    };
    // Unlike the two sources above it does not wait, but answers at once with the notice's own id.
    s.markRead = [](Notice n) -> QCoro::Task<qint64> { co_return n.id; };
    return s;
  }
  // Settles both halves of load i. By the time the second complete() returns the state has applied
  // the list and the unread marks. at() throws when load i was not started, instead of reading
  // past the end.
  void answer(size_t i, Json list, qint64 lastRead) {
    fetches.at(i)->complete(std::move(list));
    reads.at(i)->complete(lastRead);
  }
  // Only the notices fail; the read mark still gets an answer. That means lastReadId must have
  // been asked for even in a load whose notices fail, otherwise at() throws here.
  void fail(size_t i) {
    fetches.at(i)->fail(std::make_exception_ptr(std::runtime_error("500")));
    reads.at(i)->complete(0);
  }
};

// Reads the ids in model order, so comparing the result checks the order as well as the content.
QList<qint64> listedIds(const NoticeCenterState &center) {
  QList<qint64> ids;
  for (const Notice &n : center.notices()->notices()) ids << n.id;
  return ids;
}

// The name may be empty, which the page shows as its uncategorised group.
HelpCategory category(const char *name, std::vector<HelpArticleSummary> articles) {
  return HelpCategory{QString::fromUtf8(name), std::move(articles)};
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name, which then runs once for each row, with init() before each run.
class TestNoticesAndHelp : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Some tests end with the locale set to Chinese, and it outlives them; without this the next
  // test would read the wrong language.
  void init() { LocalizationScope::instance().setLocale("en"); }

  // Received order, blank ones and records that do not read dropped, the last-read id marking
  // what is unread.
  void centreList() {
    // Declared before the state and so destroyed after it, because the sources hold a plain
    // pointer to it.
    PendingNotices fake;
    NoticeCenterState center;
    center.setSources(fake.sources());
    center.start();
    QCOMPARE(center.view(), QStringLiteral("loading"));
    // Seven entries go in and four stay. Notice 8 survives its empty title because it has a body,
    // 6 is blank in both fields, 5 has a created_at of 9e15 and does not read, and the last entry
    // is no object at all.
    fake.answer(0,
                Json::array({notice(9, "Nine"), notice(8, "", "Eight's body"), notice(7, "Seven"),
                             notice(6, "  ", " \n "), Json{{"id", 5}, {"title", "Bad"}, {"created_at", 9e15}},
                             notice(3, "Three"), "not a map"}),
                7);
    QCOMPARE(center.view(), QStringLiteral("list"));
    QCOMPARE(listedIds(center), (QList<qint64>{9, 8, 7, 3}));
    // The last-read id is 7, so 9 and 8 lie above it and are unread, while 7 itself and 3 are not.
    QCOMPARE(center.unreadCount(), 2);
    QCOMPARE(center.subtitle(), QStringLiteral("2 unread announcements"));
    NoticeListModel *model = center.notices();
    // Row 1 is notice 8: its title falls back to a localized one and its preview comes from the
    // body.
    QCOMPARE(model->data(model->index(1), NoticeListModel::TitleRole).toString(), QStringLiteral("System announcement"));
    QCOMPARE(model->data(model->index(1), NoticeListModel::PreviewRole).toString(), QStringLiteral("Eight's body"));
    QCOMPARE(model->data(model->index(1), NoticeListModel::UnreadRole).toBool(), true);
    QCOMPARE(model->data(model->index(2), NoticeListModel::UnreadRole).toBool(), false);
    // Nothing is loaded again after this, so the subtitle and the fallback title must follow the
    // locale and cannot be fixed at the moment the list arrives.
    LocalizationScope::instance().setLocale("zh");
    QCOMPARE(center.subtitle(), QStringLiteral("2 条未读公告"));
    QCOMPARE(model->data(model->index(1), NoticeListModel::TitleRole).toString(), QStringLiteral("系统公告"));
  }

  // Which view shows: loading only with nothing else to show; an error over a list; then the
  // list; empty last.
  void centreViews_data() {
    QTest::addColumn<QString>("steps");  // l = load, a = answer notices, e = answer empty, f = fail
    QTest::addColumn<QString>("view");
    QTest::addColumn<bool>("refreshing");
    QTest::newRow("first load running") << "l" << "loading" << true;
    QTest::newRow("first load failed: the error, not the loader") << "lf" << "error" << false;
    QTest::newRow("list") << "la" << "list" << false;
    QTest::newRow("empty") << "le" << "empty" << false;
    QTest::newRow("refresh keeps the list") << "lal" << "list" << true;
    // The second load is still waiting when the view is read, so starting a load must not clear
    // the error. Only the refreshing flag tells this row from a plain failure.
    QTest::newRow("refresh keeps the error") << "lfl" << "error" << true;
    // Load 0 brings a list and load 1 fails; the error then takes precedence over the list from
    // load 0.
    QTest::newRow("a failed refresh hides the list") << "lalf" << "error" << false;
    QTest::newRow("retry after an error") << "lfla" << "list" << false;
  }
  void centreViews() {
    QFETCH(QString, steps);
    QFETCH(QString, view);
    QFETCH(bool, refreshing);
    PendingNotices fake;
    NoticeCenterState center;
    center.setSources(fake.sources());
    // Counts answers, not loads: the first answer goes to load 0, the next to load 1. Each a, e or
    // f therefore needs its own l earlier in the string, or at() throws.
    size_t answered = 0;
    for (const QChar step : steps) {
      // The first load is started this way too, so refresh() does not depend on an earlier
      // start().
      if (step == u'l') center.refresh();
      if (step == u'a') fake.answer(answered++, Json::array({notice(2, "Two")}), 0);
      if (step == u'e') fake.answer(answered++, Json::array(), 0);
      if (step == u'f') fake.fail(answered++);
    }
    QCOMPARE(center.view(), view);
    QCOMPARE(center.refreshing(), refreshing);
  }

  // Loads are not serialised: each applies its answer when it ends; the page waits on the
  // newest one.
  void centreLoadsOverlap() {
    PendingNotices fake;
    NoticeCenterState center;
    center.setSources(fake.sources());
    center.start();
    center.refresh();
    // Load 1 is the newest, so its answer ends the refreshing state although load 0 is still
    // waiting.
    fake.answer(1, Json::array({notice(5, "Newer")}), 0);
    QVERIFY(!center.refreshing());
    // Load 0 ends last and is applied all the same, so the list goes from 5 back to 4. The flag,
    // already false, stays as it was.
    fake.answer(0, Json::array({notice(4, "Older")}), 0);
    QCOMPARE(listedIds(center), QList<qint64>{4});
    QVERIFY(!center.refreshing());
  }

  // "Got it" raises the last-read id (never lowers it) and tells the host; a page that is gone
  // changes nothing.
  void centreMarksRead() {
    PendingNotices fake;
    // On the heap, so that the test can destroy the page while a load and a dialog callback are
    // still pending.
    auto center = std::make_unique<NoticeCenterState>();
    // The spy keeps its count after the sender is destroyed, which the last check relies on.
    QSignalSpy told(center.get(), &NoticeCenterState::noticeRead);
    center->setSources(fake.sources());
    std::function<void()> onRead;
    // Keeps the read callback and ends at once, so the test can press "Got it" when it likes, even
    // after the page is gone.
    center->setNoticeDialog([&](Notice, std::function<void()> read) -> QCoro::Task<void> {
      onRead = std::move(read);
      co_return;
    });
    center->start();
    // With 15 as the last-read id, only 16 is unread.
    fake.answer(0, Json::array({notice(16, "A"), notice(12, "B"), notice(3, "C")}), 15);
    QCOMPARE(center->unreadCount(), 1);
    // Notice 12 lies below the mark of 15. The mark stays, yet noticeRead is emitted, so the
    // signal reports the press and not a change of the mark.
    runTask(center->open(12));
    onRead();
    QCOMPARE(center->lastReadId(), qint64(15));
    QCOMPARE(told.count(), 1);
    // 16 is above 15, so this time the mark moves up and nothing is left unread.
    runTask(center->open(16));
    onRead();
    QCOMPARE(center->lastReadId(), qint64(16));
    QCOMPARE(center->unreadCount(), 0);
    QCOMPARE(center->subtitle(), QStringLiteral("All announcements are read"));

    // Load 1 has to be waiting before the page is destroyed, since the point is what its late
    // answer does.
    center->refresh();
    center.reset();
    onRead();                                         // the dialog of a page that is gone
    fake.answer(1, Json::array({notice(20, "X")}), 0);  // the load of a page that is gone
    // Still the two presses made while the page existed.
    QCOMPARE(told.count(), 2);
  }

  // The rows fit the screen height less 48, held between 320 and 560: 300 gives 252 and is raised
  // to 320, 500 gives 452, and 1000 gives 952 and is cut to 560. The lower bound holds even where
  // the card is then taller than the screen.
  void dialogHeight_data() {
    QTest::addColumn<double>("screen");
    QTest::addColumn<double>("card");
    QTest::newRow("300 high") << 300.0 << 320.0;
    QTest::newRow("500 high") << 500.0 << 452.0;
    QTest::newRow("1000 high") << 1000.0 << 560.0;
  }
  void dialogHeight() {
    QFETCH(double, screen);
    QFETCH(double, card);
    QCOMPARE(noticeDialogMaxHeight(screen), card);
  }

  // "Got it" in order (markRead, onRead, close, marking cleared last); no way out while it runs.
  void dialogGotIt() {
    auto &presenter = DialogPresenter::instance();
    QStringList order;
    // Keeps markRead waiting, so the dialog can be examined in the middle of marking.
    auto stored = std::make_shared<Completion<qint64>>();
    Notice made;
    made.id = 4;
    made.title = QStringLiteral("Hello");
    std::shared_ptr<Outcome<void>> shown;
    NoticeDetailDialogState *state = nullptr;
    {
      // The task runs until the dialog is presented and waits there, so the top dialog read below
      // is this one. The callbacks refer to locals of the test, which have to outlive the dialog.
      shown = startTask(showNoticeDetailDialog(
          made, [&] { order << QStringLiteral("onRead"); },
          [&](Notice n) -> QCoro::Task<qint64> {
            order << QStringLiteral("markRead");
            co_return co_await *stored;
          }));
    }
    const int id = presenter.topDialogId();
    // The state object travels in the property map the presenter keeps for the dialog's view,
    // under the key "dialogState". A missing key or a wrong type gives null, which the next check
    // catches.
    state = qobject_cast<NoticeDetailDialogState *>(
        presenter.data(presenter.index(presenter.rowCount() - 1), DialogPresenter::PropertiesRole)
            .toMap()
            .value("dialogState")
            .value<QObject *>());
    QVERIFY(state);
    QCOMPARE(state->title(), QStringLiteral("Hello"));
    QVERIFY(!state->hasImage());
    // Taken while the dialog is open. It first shows that nothing closed early and later wakes the
    // watcher.
    auto answer = presenter.answer(id);

    state->markReadAndClose();
    QVERIFY(state->isMarking());
    state->markReadAndClose();  // once only
    // This and the three presenter calls after it are the ways out. If one of them settled the
    // answer now, the dialog would be gone before the read is stored.
    state->dismiss();
    presenter.dismiss(id);
    presenter.barrierTapped(id);
    presenter.dismissTop();
    QVERIFY(!answer->isDone());
    // Resumes the moment close() answers, inside "Got it".
    auto watcher = startTask([](std::shared_ptr<Completion<std::optional<QVariant>>> closed, QStringList *order,
                                NoticeDetailDialogState *state) -> QCoro::Task<void> {
      // closed, order and state are parameters and not captures on purpose: parameters are copied
      // into the coroutine frame, while captures would die with the temporary closure before the
      // coroutine resumes.
      co_await *closed;
      *order << QStringLiteral("close") << (state->isMarking() ? QStringLiteral("marking") : QStringLiteral("idle"));
    }(answer, &order, state));
    // This one call runs everything that is left. The watcher wakes inside close() and still sees
    // the marking flag set; were the flag cleared before closing, it would log "idle".
    stored->complete(4);
    QCOMPARE(order, (QStringList{"markRead", "onRead", "close", "marking"}));
    QVERIFY(!state->isMarking());
    QVERIFY(shown->done);
    // Released last, because state is still read after the dialog has closed.
    presenter.release(id);
  }

  void dialogFailure_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::newRow("en") << "en" << "Unable to mark this announcement as read. Please try again.";
    QTest::newRow("zh") << "zh" << "暂时无法标记已读，请重试。";
  }
  void dialogFailure() {
    QFETCH(QString, locale);
    QFETCH(QString, text);
    LocalizationScope::instance().setLocale(locale);
    auto &presenter = DialogPresenter::instance();
    int reads = 0;
    Notice made;
    made.id = 5;
    made.imageUrl = QStringLiteral("file:///etc/hosts");
    auto shown = startTask(showNoticeDetailDialog(
        made, [&] { ++reads; }, [](Notice) -> QCoro::Task<qint64> {
          // The co_return after the throw is not reached, but it makes the lambda a coroutine. The
          // exception is therefore delivered when the task is awaited and does not escape from the
          // call itself.
          throw std::runtime_error("disk full");
          co_return 0;
        }));
    const int id = presenter.topDialogId();
    auto *state = qobject_cast<NoticeDetailDialogState *>(
        presenter.data(presenter.index(presenter.rowCount() - 1), DialogPresenter::PropertiesRole)
            .toMap()
            .value("dialogState")
            .value<QObject *>());
    // The notice has no title, so the dialog falls back to a localized heading, which differs from
    // the fallback a list row uses.
    QCOMPARE(state->title(), locale == "zh" ? QStringLiteral("公告") : QStringLiteral("Announcement"));
    // hasImage() only says that an address was given; imageSource() filters that address.
    QVERIFY(state->hasImage());
    QCOMPARE(state->imageSource(), QString());  // only http(s) loads: the bell tile shows
    // The exception from markRead turns into markError(). onRead is not called and the dialog
    // stays open, so the user can try again.
    runTask(state->gotIt());
    QCOMPARE(state->markError(), text);
    QCOMPARE(reads, 0);
    QVERIFY(!state->isMarking() && !shown->done);
    presenter.barrierTapped(id);  // dismissible again
    QVERIFY(shown->done);
    presenter.release(id);
  }

  // The language part alone decides, in either case and with either separator: zh_TW and ZH-hk
  // both give zh-CN. French falls back to en-US.
  void languageTags_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("tag");
    QTest::newRow("zh") << "zh" << "zh-CN";
    QTest::newRow("zh_TW") << "zh_TW" << "zh-CN";
    QTest::newRow("ZH-hk") << "ZH-hk" << "zh-CN";
    QTest::newRow("en") << "en" << "en-US";
    QTest::newRow("fr_FR") << "fr_FR" << "en-US";
  }
  void languageTags() {
    QFETCH(QString, locale);
    QFETCH(QString, tag);
    QCOMPARE(helpLanguageTag(locale), tag);
  }

  // Views, the first load's language kept, newer answers only, texts following the locale.
  void helpCentre() {
    // Pairs the language tag a load asked for with its answer, so a test can check the one and
    // settle the other.
    std::vector<std::pair<QString, std::shared_ptr<Completion<std::vector<HelpCategory>>>>> loads;
    HelpSources sources;
    sources.categories = [&](QString tag) -> QCoro::Task<std::vector<HelpCategory>> {
      loads.emplace_back(tag, std::make_shared<Completion<std::vector<HelpCategory>>>());
      auto mine = loads.back().second;
      co_return co_await *mine;
    };
    NativeHelpCenterState help;
    help.setSources(sources);
    help.start();
    QCOMPARE(help.view(), QStringLiteral("loading"));
    loads[0].second->fail(std::make_exception_ptr(std::runtime_error("offline")));
    QCOMPARE(help.view(), QStringLiteral("failed"));

    LocalizationScope::instance().setLocale("zh");
    help.reload();
    QCOMPARE(loads[1].first, QStringLiteral("en-US"));  // the first load's language
    QCOMPARE(help.view(), QStringLiteral("failed"));    // kept until the answer
    QVERIFY(help.refreshing());
    help.reload();
    // Load 2 is settled before load 1. If the empty answer of load 1 were applied afterwards, the
    // view would turn to "empty". This differs from the notice centre, where a late older answer
    // is still applied.
    loads[2].second->complete({category("", {{31, "", 0}}), category("Billing", {{21, "Paying", 1716500000}})});
    loads[1].second->complete({});  // older: dropped
    QCOMPARE(help.view(), QStringLiteral("categories"));
    QVERIFY(!help.refreshing());
    const QVariantList shown = help.categories();
    QCOMPARE(shown.size(), 2);
    // This category has no name, and its article has no title and a zero time. Each gets a
    // localized placeholder, and the zero time shows as a dash.
    const QVariantMap first = shown[0].toMap();
    QCOMPARE(first.value("name").toString(), QStringLiteral("未分类"));
    QCOMPARE(first.value("count").toString(), QStringLiteral("1 篇"));
    const QVariantMap untitled = first.value("articles").toList()[0].toMap();
    QCOMPARE(untitled.value("title").toString(), QStringLiteral("未命名文章"));
    QCOMPARE(untitled.value("updated").toString(), QStringLiteral("更新时间 —"));
    LocalizationScope::instance().setLocale("en");
    QCOMPARE(help.categories()[0].toMap().value("name").toString(), QStringLiteral("Uncategorized"));
    QCOMPARE(help.categories()[1].toMap().value("count").toString(), QStringLiteral("1 articles"));
    QCOMPARE(help.categories()[0].toMap().value("articles").toList()[0].toMap().value("updated").toString(),
             QStringLiteral("Updated —"));

    help.reload();
    // An empty answer from the newest load replaces the categories; they are not kept as they are
    // after a failure.
    loads[3].second->complete({});
    QCOMPARE(help.view(), QStringLiteral("empty"));
  }

  // The dialog's title by precedence, its date once loaded, a retry that keeps the failure view,
  // and a closed dialog that ignores its late answer.
  void helpArticleDialog() {
    // One vector serves all three dialogs, so the index runs on: 0 and 1 belong to untitled, 2 to
    // named and 3 to closing.
    std::vector<std::shared_ptr<Completion<HelpArticleDetail>>> loads;
    HelpSources sources;
    sources.article = [&](qint64, QString) -> QCoro::Task<HelpArticleDetail> {
      loads.push_back(std::make_shared<Completion<HelpArticleDetail>>());
      auto mine = loads.back();
      co_return co_await *mine;
    };
    HelpArticleDialogState untitled({13, "", 0}, "en-US", sources);
    untitled.load();
    QCOMPARE(untitled.title(), QStringLiteral("Help article"));
    QCOMPARE(untitled.subtitle(), QString());
    QCOMPARE(untitled.view(), QStringLiteral("loading"));
    loads[0]->fail(std::make_exception_ptr(std::runtime_error("500")));
    QCOMPARE(untitled.view(), QStringLiteral("failed"));
    untitled.retry();
    QCOMPARE(untitled.view(), QStringLiteral("failed"));
    loads[1]->complete({"", "<p>Balance pays</p>"});
    QCOMPARE(untitled.view(), QStringLiteral("loaded"));
    QCOMPARE(untitled.title(), QStringLiteral("Help article"));
    QCOMPARE(untitled.subtitle(), QStringLiteral("Updated —"));

    // The loaded article's title comes first, then the list's, then the generic one. This dialog
    // moves from the second to the first when its answer arrives; the one above had neither.
    HelpArticleDialogState named({12, "From the list", 1716200000}, "en-US", sources);
    named.load();
    QCOMPARE(named.title(), QStringLiteral("From the list"));
    loads[2]->complete({"From the article", "<p>x</p>"});
    QCOMPARE(named.title(), QStringLiteral("From the article"));
    // 1716200000 falls on 20 May 2024 in UTC. The prefix leaves out the day, which can differ with
    // the local time zone.
    QVERIFY(named.subtitle().startsWith(QStringLiteral("Updated 2024-05-")));

    HelpArticleDialogState closing({11, "Closing", 0}, "en-US", sources);
    // In place before load(), so the zero below also says that starting the first load emits
    // nothing.
    QSignalSpy changes(&closing, &HelpArticleDialogState::changed);
    closing.load();
    closing.close();
    loads[3]->complete({"Late", "<p>late</p>"});
    QCOMPARE(changes.count(), 0);
    QCOMPARE(closing.view(), QStringLiteral("loading"));
  }

  // A failed openChat goes to showChatError and does not block the next attempt. The layout is
  // compact below a width of 520, or when the second argument is above 1.3; the limits themselves
  // are not compact, so 520 and 1.3 both give false.
  void helpSupport() {
    std::vector<QString> shown;
    bool fail = true;
    HelpSources sources;
    sources.openChat = [&]() -> QCoro::Task<> {
      if (fail) throw std::runtime_error("客服暂时打不开");
      co_return;
    };
    sources.showChatError = [&](std::exception_ptr e) {
      try {
        // An exception_ptr gives access to its message only by being rethrown.
        std::rethrow_exception(e);
      } catch (const std::exception &x) {
        shown.push_back(QString::fromUtf8(x.what()));
      }
    };
    NativeHelpCenterState help;
    help.setSources(sources);
    runTask(help.support());
    QCOMPARE(shown, std::vector<QString>{QStringLiteral("客服暂时打不开")});
    fail = false;
    runTask(help.support());
    QCOMPARE(shown.size(), size_t(1));
    QVERIFY(helpSupportCompact(519, 1.0) && !helpSupportCompact(520, 1.0));
    QVERIFY(helpSupportCompact(900, 1.31) && !helpSupportCompact(900, 1.3));
  }

  // The article picture handler: which pictures it takes and what it shows for them.
  void helpImages_data() {
    QTest::addColumn<QString>("img");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<QString>("address");  // "-" = none
    QTest::addColumn<QString>("message");  // "-" = none
    QTest::newRow("loopback") << R"(<img src="http://127.0.0.1:8/assets/a.png" alt=" Screen ">)" << true
                              << "http://127.0.0.1:8/assets/a.png" << "-";
    // The scheme is matched without regard to case, but the address is passed on exactly as
    // written.
    QTest::newRow("scheme in any case") << R"(<img src="HTTPS://cdn.velloran.example/a.png">)" << true
                                        << "HTTPS://cdn.velloran.example/a.png" << "-";
    // With no host there is nothing to load. The picture is still taken, and a message shows in
    // its place: the alt text if there is one, as in the next row, otherwise a fixed text.
    QTest::newRow("no host, no alt") << R"(<img src="http:///a.png">)" << true << "-" << "图片地址无效";
    QTest::newRow("no host, alt") << R"(<img src="https:///a.png" alt="Map">)" << true << "-" << "Map";
    QTest::newRow("relative: the view's own") << R"(<img src="/assets/a.png" alt="x">)" << false << "-" << "-";
    QTest::newRow("svg: the view's own") << R"(<img src="https://cdn.velloran.example/d.svg">)" << false << "-" << "-";
    QTest::newRow("other scheme") << R"(<img src="ftp://cdn.velloran.example/a.png">)" << false << "-" << "-";
    QTest::newRow("spaces as written do not parse") << R"(<img src=" https://cdn.velloran.example/a.png">)" << false
                                                    << "-" << "-";
  }
  void helpImages() {
    QFETCH(QString, img);
    QFETCH(bool, handled);
    QFETCH(QString, address);
    QFETCH(QString, message);
    HelpImageExtension extension;
    const auto built = RichContentDocument::build(img, {}, {&extension});
    // There is an entry even for a picture that is left to the view, so the unhandled rows get
    // this far and stop at the early return.
    QCOMPARE(built.report.size(), size_t(1));
    const RichElementReport &r = built.report[0];
    QCOMPARE(r.handled, handled);
    if (!handled) return;
    // "-" is the default for a missing key. A row that expects "-" therefore demands that the key
    // be absent, not merely empty.
    QCOMPARE(r.data.value("address", "-").toString(), address);
    QCOMPARE(r.data.value("message", "-").toString(), message);
    QCOMPARE(r.opens.value_or("-"), address);
  }

  // init() has chosen English and the texts still come in Chinese, so they do not follow the
  // locale.
  void legalTexts() {
    const LegalText tos = termsOfService();
    const LegalText privacy = privacyPolicy();
    QCOMPARE(tos.title, QStringLiteral("服务条款"));
    QCOMPARE(privacy.title, QStringLiteral("隐私政策"));
    QStringList headings;
    for (const auto &s : tos.sections) headings << s.heading;
    QCOMPARE(headings, (QStringList{"1. 接受条款", "2. 服务内容", "3. 禁止用途", "4. 免责声明", "5. 退款政策"}));
    headings.clear();
    for (const auto &s : privacy.sections) headings << s.heading;
    QCOMPARE(headings, (QStringList{"1. 我们收集的信息", "2. 信息使用", "3. 数据安全", "4. 第三方服务", "5. 政策更新"}));
    QVERIFY(tos.sections[0].body.startsWith(QStringLiteral("欢迎使用 Velloran。")));
    QCOMPARE(tos.sections[3].body,
             QStringLiteral("本服务按\"现状\"提供。在法律允许的最大范围内，我们不承担因使用本服务而导致的任何直接、间接或附带的损失责任。"));
    QCOMPARE(privacy.sections[1].body,
             QStringLiteral("我们收集的信息仅用于：\n• 维持服务的正常运行\n• 处理客户支持请求\n• 防止服务被滥用"));
    QCOMPARE(tos.sections[2].body.count(QStringLiteral("\n• ")), 5);
    // Escaping has to come before newlines become <br/>, or the added tags would be escaped as
    // well.
    QCOMPARE(legalBodyRichText(QStringLiteral("a<b\n• c")),
             QStringLiteral("<div style=\"line-height:170%\">a&lt;b<br/>• c</div>"));
  }
};

// An application without a GUI is enough, as the tests create no windows. The moc include below is
// needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestNoticesAndHelp)
#include "test_notices_and_help.moc"
