/*
 * Loads the help categories and single articles, turns them into strings and maps for QML, and
 * opens the support chat. The page state fixes a language tag once, loads the categories through
 * its HelpSources, and hands a copy of both to a separate state object for each article dialog,
 * which does its own loading. Both loads suspend, so each takes a generation number first and
 * afterwards checks that its object still exists and that no newer load has begun. A replacement
 * set through setDefaults() is read when a page is constructed, so it must be in place before
 * that.
 */
#include "screens/help/help_center_state.h"

#include <QDebug>

#include "l10n/localization_scope.h"
#include "services/backend/web_app_facade.h"
#include "services/desktop/support_chat.h"
#include "theme/theme_controller.h"
#include "utils/formatters.h"
#include "utils/uri.h"
#include "widgets/dialog_presenter.h"
#include "widgets/navigator.h"
#include "widgets/qml_url.h"

namespace velloran {
namespace {

// When set, it takes the place of the real services. defaults() returns a copy, so a page already
// built keeps the sources it started with.
std::optional<HelpSources> gSources;

bool chinese() { return LocalizationScope::instance().chinese(); }

QString updatedText(qint64 epochSeconds) {
  const QString date = Formatters::formatEpoch(epochSeconds);
  return chinese() ? QStringLiteral("更新时间 ") + date : QStringLiteral("Updated ") + date;
}

bool httpScheme(const QString &scheme) {
  return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
         scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

}  // namespace

HelpSources HelpSources::defaults() {
  if (gSources) return *gSources;
  // The lambdas below capture nothing. Captures of a coroutine lambda live in the closure object,
  // not in the coroutine frame, and could be gone when it resumes.
  HelpSources s;
  // The facade and its task are named locals: GCC 12 destroys temporaries of an awaited call
  // twice.
  s.categories = [](QString tag) -> QCoro::Task<std::vector<HelpCategory>> {
    // The facade lives in the coroutine frame, so it outlasts the awaited call that uses it.
    WebAppFacade facade;
    auto pending = facade.loadHelpCategories(tag);
    co_return co_await std::move(pending);
  };
  s.article = [](qint64 id, QString tag) -> QCoro::Task<HelpArticleDetail> {
    WebAppFacade facade;
    auto pending = facade.loadHelpArticleDetail(id, tag);
    co_return co_await std::move(pending);
  };
  s.openChat = []() -> QCoro::Task<> { co_await CustomerSupportService::openChat(); };
  s.showChatError = [](std::exception_ptr failure) {
    CustomerSupportService::showOpenChatError(SupportUiContext{ThemeController::instance().tokens().canvas(), nullptr},
                                              failure);
  };
  return s;
}

void HelpSources::setDefaults(std::optional<HelpSources> sources) { gSources = std::move(sources); }

QString helpLanguageTag(const QString &localeName) {
  // Keeps what precedes the first underscore or hyphen: "zh_Hans_CN" gives "zh" and so zh-CN,
  // while "en-GB", "fr_FR" and an empty name all give en-US.
  QString language = localeName.section(u'_', 0, 0).section(u'-', 0, 0).toLower();
  return language.startsWith(QLatin1String("zh")) ? QStringLiteral("zh-CN") : QStringLiteral("en-US");
}

// Both limits are strict, so a width of exactly 520 at scale 1.3 keeps the full button.
bool helpSupportCompact(double headerWidth, double textScale) { return headerWidth < 520 || textScale > 1.3; }

std::optional<QString> helpNetworkImageUri(const QString &src) {
  const QString trimmed = src.trimmed();
  const std::optional<Uri> uri = parseUri(trimmed);
  // The trimmed text itself is returned, not a rebuilt URI, so its escaping stays as the article
  // wrote it.
  if (!uri || !uri->hasAuthority || uri->host.isEmpty() || !httpScheme(uri->scheme)) return std::nullopt;
  return trimmed;
}

bool HelpImageExtension::matches(const RichElement &element) const {
  if (element.name() != QLatin1String("img")) return false;
  const std::optional<Uri> uri = parseUri(element.attribute(QStringLiteral("src")).value_or(QString()));
  // The suffix is tested on the path, so "a.svg?v=2" is recognised as an SVG despite its query. No
  // host is required here, which is why build() can still meet an address it has to refuse.
  return uri && httpScheme(uri->scheme) && !uri->path.endsWith(QLatin1String(".svg"));
}

QVariantMap HelpImageExtension::build(const RichElement &element) const {
  const std::optional<QString> address = helpNetworkImageUri(element.attribute(QStringLiteral("src")).value_or(QString()));
  const QString alt = element.attribute(QStringLiteral("alt")).value_or(QString()).trimmed();
  QVariantMap data{{QStringLiteral("alt"), alt}};
  if (address) {
    data.insert(QStringLiteral("address"), *address);
    data.insert(QStringLiteral("opens"), *address);
  } else {
    data.insert(QStringLiteral("message"), alt.isEmpty() ? QStringLiteral("图片地址无效") : alt);
  }
  return data;
}

HelpArticleDialogState::HelpArticleDialogState(HelpArticleSummary summary, QString languageTag, HelpSources sources,
                                               QObject *parent)
    : QObject(parent), summary_(std::move(summary)), languageTag_(std::move(languageTag)), sources_(std::move(sources)) {
  connect(&LocalizationScope::instance(), &LocalizationScope::localeChanged, this, &HelpArticleDialogState::changed);
}

void HelpArticleDialogState::close() {
  // closed_ stops a later retry from loading, and the raised generation makes a load already
  // waiting stale.
  closed_ = true;
  ++generation_;
}

QCoro::Task<void> HelpArticleDialogState::load() {
  if (closed_) co_return;
  // The object may be deleted while the coroutine is suspended; the QPointer then turns null.
  QPointer<HelpArticleDialogState> self(this);
  const quint64 generation = ++generation_;
  std::optional<HelpArticleDetail> detail;
  try {
    detail = co_await sources_.article(summary_.id, languageTag_);
  } catch (const std::exception &e) {
    qWarning().noquote() << "Loading help article failed: " + QString::fromUtf8(e.what());
  } catch (...) {
  }
  // self must be tested first, because the other two tests read members. If a retry raised
  // generation_ to 2, the answer of load 1 stops here.
  if (!self || closed_ || generation != generation_) co_return;
  failed_ = !detail;
  if (detail) detail_ = std::move(detail);
  Q_EMIT changed();
}

QString HelpArticleDialogState::title() const {
  if (detail_ && !detail_->title.isEmpty()) return detail_->title;
  if (!summary_.title.isEmpty()) return summary_.title;
  return chinese() ? QStringLiteral("帮助文章") : QStringLiteral("Help article");
}

// The date comes from the summary even though it appears only once the article has loaded.
QString HelpArticleDialogState::subtitle() const { return detail_ ? updatedText(summary_.updatedAt) : QString(); }

QString HelpArticleDialogState::view() const {
  // load() does not clear failed_ when it starts, so a retry stays in the failed view until its
  // answer arrives.
  if (failed_) return QStringLiteral("failed");
  return detail_ ? QStringLiteral("loaded") : QStringLiteral("loading");
}

NativeHelpCenterState::NativeHelpCenterState(QObject *parent) : QObject(parent), sources_(HelpSources::defaults()) {
  connect(&LocalizationScope::instance(), &LocalizationScope::localeChanged, this, &NativeHelpCenterState::changed);
  // showsTopBar() depends on the navigation depth, so QML has to read it again when that changes.
  connect(&Navigator::instance(), &Navigator::depthChanged, this, &NativeHelpCenterState::changed);
}

void NativeHelpCenterState::start() {
  // A set language tag doubles as the mark that loading has begun, so a repeated call does
  // nothing.
  if (!languageTag_.isEmpty()) return;
  // Later language changes reach the texts, not the loads.
  languageTag_ = helpLanguageTag(LocalizationScope::instance().locale());
  // The returned task can be dropped: a QCoro coroutine starts at once and runs on without it.
  load();
}

QCoro::Task<void> NativeHelpCenterState::load() {
  if (languageTag_.isEmpty()) languageTag_ = helpLanguageTag(LocalizationScope::instance().locale());
  QPointer<NativeHelpCenterState> self(this);
  const quint64 generation = ++generation_;
  waiting_ = true;
  Q_EMIT changed();
  std::optional<std::vector<HelpCategory>> answer;
  try {
    answer = co_await sources_.categories(languageTag_);
  } catch (const std::exception &e) {
    qWarning().noquote() << "Loading help centre failed: " + QString::fromUtf8(e.what());
  } catch (...) {
  }
  // A stale load leaves waiting_ alone, since the newer load is still running and clears it
  // itself.
  if (!self || generation != generation_) co_return;
  waiting_ = false;
  failed_ = !answer;
  // A failed reload keeps the earlier categories; view() nevertheless reports "failed" until a
  // later load succeeds.
  if (answer) {
    categories_ = std::move(*answer);
    hasResult_ = true;
  }
  Q_EMIT changed();
}

QString NativeHelpCenterState::view() const {
  if (failed_) return QStringLiteral("failed");
  if (!hasResult_) return QStringLiteral("loading");
  return categories_.empty() ? QStringLiteral("empty") : QStringLiteral("categories");
}

QVariantList NativeHelpCenterState::categories() const {
  const bool zh = chinese();
  QVariantList out;
  for (const HelpCategory &category : categories_) {
    QVariantList articles;
    for (const HelpArticleSummary &a : category.articles) {
      // "title" gets a placeholder when empty, while "label" keeps the raw title.
      articles.append(QVariantMap{
          {QStringLiteral("id"), QVariant::fromValue<qint64>(a.id)},
          {QStringLiteral("title"), a.title.isEmpty() ? (zh ? QStringLiteral("未命名文章") : QStringLiteral("Untitled article")) : a.title},
          {QStringLiteral("label"), a.title},
          {QStringLiteral("updated"), updatedText(a.updatedAt)}});
    }
    const int count = static_cast<int>(category.articles.size());
    out.append(QVariantMap{
        {QStringLiteral("name"), category.name.isEmpty() ? (zh ? QStringLiteral("未分类") : QStringLiteral("Uncategorized")) : category.name},
        {QStringLiteral("count"), zh ? QStringLiteral("%1 篇").arg(count) : QStringLiteral("%1 articles").arg(count)},
        {QStringLiteral("articles"), articles}});
  }
  return out;
}

bool NativeHelpCenterState::showsTopBar() const { return Navigator::instance().canPop(); }

// Returns a copy, so an open dialog does not depend on categories_, which a reload replaces. With
// duplicate ids the first match wins.
std::optional<HelpArticleSummary> NativeHelpCenterState::summary(qint64 id) const {
  for (const HelpCategory &c : categories_)
    for (const HelpArticleSummary &a : c.articles)
      if (a.id == id) return a;
  return std::nullopt;
}

void NativeHelpCenterState::openArticle(qint64 id) { article(id); }

QCoro::Task<void> NativeHelpCenterState::article(qint64 id) {
  const std::optional<HelpArticleSummary> found = summary(id);
  if (!found) co_return;
  // The state has no parent; the handler below deletes it once the presenter releases this dialog,
  // so QML can use it until then.
  auto *state = new HelpArticleDialogState(*found, languageTag_, sources_);
  auto &presenter = DialogPresenter::instance();
  const int dialogId = presenter.open(velloranQmlUrl(QLatin1String(HelpArticleDialogState::kViewSource)),
                                      {{QStringLiteral("dialogState"), QVariant::fromValue<QObject *>(state)}});
  QObject::connect(&presenter, &DialogPresenter::released, state, [state, dialogId](int released) {
    // The signal reports other dialogs too, hence the comparison of ids.
    if (released == dialogId) state->deleteLater();
  });
  auto answer = presenter.answer(dialogId);
  state->load();
  // The article load runs alongside, so the dialog can close before it ends. After this wait no
  // member of the page is touched, so the page may be gone by then.
  co_await *answer;
  state->close();
}

QCoro::Task<void> NativeHelpCenterState::support() {
  QPointer<NativeHelpCenterState> self(this);
  std::exception_ptr failure;
  try {
    co_await sources_.openChat();
  } catch (...) {
    failure = std::current_exception();
  }
  // self is tested before sources_, which is a member of the page. showChatError may be unset, and
  // calling an empty std::function throws.
  if (failure && self && sources_.showChatError) sources_.showChatError(failure);
}

}  // namespace velloran
