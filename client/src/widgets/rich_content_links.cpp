/*
 * Decides what a link in the content may open and recognises links styled as buttons. The marker
 * that makes an `a` a button can sit in its classes, its query or its fragment, so the same marker
 * test serves both detection and the cleaning that strips it from the address. Cleaning doesn't
 * check the scheme; that happens in richLinkTarget, which openRichLink goes through before
 * launching anything.
 */
#include "widgets/rich_content_links.h"

#include "utils/url_launcher.h"
#include "utils/uri.h"

namespace velloran {

namespace {
const QString kMarker = QStringLiteral("eztheme-btn");
const QString kClassMarker = QStringLiteral("class=eztheme-btn");
}  // namespace

std::optional<QUrl> richLinkTarget(const QString &href) {
  const QString link = href.trimmed();
  if (link.isEmpty()) return std::nullopt;
  const std::optional<Uri> uri = parseUriReference(link);
  if (!uri) return std::nullopt;
  const QString scheme = uri->scheme.toLower();
  // An allow-list: a relative reference has no scheme, so it is refused along with every other
  // scheme.
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")) {
    return std::nullopt;
  }
  // Tolerant: the text as written (spaces and non-ASCII are encoded on the way out).
  const QUrl url(link, QUrl::TolerantMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

bool openRichLink(const QString &href) {
  const std::optional<QUrl> url = richLinkTarget(href);
  if (!url) return false;
  UrlLauncher::instance().openExternal(*url);
  return true;
}

bool isEzThemeButtonQueryMarker(const QString &item) {
  const QString trimmed = item.trimmed();
  return trimmed == kMarker || trimmed == kClassMarker;
}

bool containsEzThemeButtonMarker(const QString &href) {
  const std::optional<Uri> uri = parseUriReference(href.trimmed());
  if (!uri) return false;
  if (uri->fragment == kMarker) return true;
  // A marker counts only as a whole query item, so "x=eztheme-btn" doesn't match.
  for (const QString &item : uri->query.split(u'&')) {
    if (isEzThemeButtonQueryMarker(item)) return true;
  }
  return false;
}

bool isEzThemeButton(const QString &elementName, const QStringList &classes, const std::optional<QString> &href) {
  if (elementName != QLatin1String("a")) return false;
  return classes.contains(kMarker) || containsEzThemeButtonMarker(href.value_or(QString()));
}

// "/p?class=eztheme-btn&x=1#eztheme-btn" becomes "/p?x=1"; a bare "#eztheme-btn" leaves nothing
// and gives nullopt.
std::optional<QString> normalizeEzThemeButtonUrl(const std::optional<QString> &href) {
  QString kept = href.value_or(QString()).trimmed();
  if (kept.isEmpty()) return std::nullopt;
  QString fragment;
  // The fragment comes off first, so a '?' inside it isn't taken for the start of the query.
  if (const qsizetype hash = kept.indexOf(u'#'); hash >= 0) {
    fragment = kept.mid(hash + 1).trimmed();
    kept = kept.left(hash);
  }
  QString result = kept;
  if (const qsizetype question = kept.indexOf(u'?'); question >= 0) {
    QStringList items;
    for (const QString &item : kept.mid(question + 1).split(u'&')) {
      if (item.trimmed().isEmpty() || isEzThemeButtonQueryMarker(item)) continue;
      items.append(item);
    }
    result = kept.left(question);
    // The '?' returns only if an item survived.
    if (!items.isEmpty()) result += u'?' + items.join(u'&');
  }
  if (!fragment.isEmpty() && fragment != kMarker) result += u'#' + fragment;
  result = result.trimmed();
  if (result.isEmpty()) return std::nullopt;
  return result;
}

}  // namespace velloran
