#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace velloran {

class PreferenceStore;

// The platform's preferred UI locale tag (e.g. "zh-Hant-TW").
QString platformLocaleTag();

// UI language and theme mode for the whole interface. Starts from the platform language and
// dark mode; load() then applies the stored choices.
class WebPreferenceController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString locale READ locale NOTIFY changed)
  Q_PROPERTY(ThemeMode themeMode READ themeMode NOTIFY changed)
  Q_PROPERTY(bool isDark READ isDark NOTIFY changed)
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)

 public:
  enum class ThemeMode { light, dark };
  Q_ENUM(ThemeMode)

  static inline const QString kLocaleKey = QStringLiteral("web_preference_locale");
  static inline const QString kThemeModeKey = QStringLiteral("web_preference_theme_mode");

  // systemLocaleTag: the platform locale to start from; store: nullptr means the process-wide one.
  explicit WebPreferenceController(const QString &systemLocaleTag = platformLocaleTag(),
                                   PreferenceStore *store = nullptr, QObject *parent = nullptr);

  QString locale() const { return locale_; }  // "zh" or "en"
  ThemeMode themeMode() const { return themeMode_; }
  bool isDark() const { return themeMode_ == ThemeMode::dark; }
  bool isChinese() const { return locale_ == QLatin1String("zh"); }
  bool loaded() const { return loaded_; }

  // Applies the stored preferences; the first call always notifies, later ones only on a change.
  QCoro::Task<> load();

 Q_SIGNALS:
  void changed();

 private:
  PreferenceStore &store() const;

  PreferenceStore *store_;
  QString locale_;
  ThemeMode themeMode_ = ThemeMode::dark;
  bool loaded_ = false;
};

}  // namespace velloran
