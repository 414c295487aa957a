#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/help.h"
#include "widgets/rich_content_document.h"

namespace velloran {

// Where the help centre loads from and how it opens the support chat (tests replace them).
struct HelpSources {
  std::function<QCoro::Task<std::vector<HelpCategory>>(QString languageTag)> categories;
  std::function<QCoro::Task<HelpArticleDetail>(qint64 id, QString languageTag)> article;
  std::function<QCoro::Task<>()> openChat;
  // On failure to open the chat (its floating message).
  std::function<void(std::exception_ptr)> showChatError;
  // WebAppFacade over a new AppApi, and CustomerSupportService, unless a test replaced them.
  static HelpSources defaults();
  static void setDefaults(std::optional<HelpSources> sources);
};

// "zh-CN" when the locale's language (legacy codes mapped, lower-cased) starts with "zh", else
// "en-US".
QString helpLanguageTag(const QString &localeName);
// The icon-only support button below a 520 wide header or above text scale 1.3.
bool helpSupportCompact(double headerWidth, double textScale);
// An article picture's address: trimmed, parsed, with a host, http or https in any case.
std::optional<QString> helpNetworkImageUri(const QString &src);

// The help articles' picture handler: the `img` elements whose src, as written, is an http(s)
// URI whose path does not end in ".svg". It builds {address, alt, message, opens}: without an
// accepted address the message is the alt text or "图片地址无效".
class HelpImageExtension : public RichContentExtension {
  Q_OBJECT
  QML_ELEMENT
 public:
  using RichContentExtension::RichContentExtension;
  bool matches(const RichElement &element) const override;
  QVariantMap build(const RichElement &element) const override;
};

// One article in its dialog: its own load and retry, the title by precedence (the loaded title,
// else the summary's, else "Help article"), the date once loaded. A retry keeps what is shown
// until it ends; an answer that comes after the dialog closed or after a newer load changes
// nothing.
class HelpArticleDialogState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("opened by the help centre")
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(QString view READ view NOTIFY changed)  // "loading", "failed", "loaded"
  Q_PROPERTY(QString html READ html NOTIFY changed)

 public:
  static constexpr const char kViewSource[] = "screens/help/HelpArticleDialog.qml";
  HelpArticleDialogState(HelpArticleSummary summary, QString languageTag, HelpSources sources,
                         QObject *parent = nullptr);

  Q_INVOKABLE void retry() { load(); }
  // The dialog went away: later answers are dropped.
  void close();
  QCoro::Task<void> load();

  QString title() const;
  QString subtitle() const;
  QString view() const;
  QString html() const { return detail_ ? detail_->html : QString(); }

 Q_SIGNALS:
  void changed();

 private:
  HelpArticleSummary summary_;
  QString languageTag_;
  HelpSources sources_;
  std::optional<HelpArticleDetail> detail_;
  bool failed_ = false;
  bool closed_ = false;
  quint64 generation_ = 0;
};

// The help centre page: categories in the interface language of its first load, reload that
// keeps what is shown and drops older answers, the article dialog and the support chat.
class NativeHelpCenterState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString view READ view NOTIFY changed)  // "loading", "failed", "empty", "categories"
  Q_PROPERTY(QVariantList categories READ categories NOTIFY changed)
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
  Q_PROPERTY(QString languageTag READ languageTag NOTIFY changed)
  Q_PROPERTY(bool showsTopBar READ showsTopBar NOTIFY changed)

 public:
  explicit NativeHelpCenterState(QObject *parent = nullptr);
  void setSources(HelpSources sources) { sources_ = std::move(sources); }

  // The first load, with the language of this moment (once).
  Q_INVOKABLE void start();
  Q_INVOKABLE void reload() { load(); }
  Q_INVOKABLE void openArticle(qint64 id);
  Q_INVOKABLE void openSupport() { support(); }
  Q_INVOKABLE bool supportCompact(double headerWidth, double textScale) const {
    return helpSupportCompact(headerWidth, textScale);
  }

  QCoro::Task<void> load();
  // Shows the article's dialog; completes when it has closed.
  QCoro::Task<void> article(qint64 id);
  QCoro::Task<void> support();

  QString view() const;
  QVariantList categories() const;
  bool refreshing() const { return waiting_; }
  QString languageTag() const { return languageTag_; }
  bool showsTopBar() const;
  const std::vector<HelpCategory> &loaded() const { return categories_; }

 Q_SIGNALS:
  void changed();

 private:
  std::optional<HelpArticleSummary> summary(qint64 id) const;

  HelpSources sources_;
  QString languageTag_;
  std::vector<HelpCategory> categories_;
  bool hasResult_ = false;
  bool failed_ = false;
  bool waiting_ = false;
  quint64 generation_ = 0;
};

}  // namespace velloran
