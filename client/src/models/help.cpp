/*
 * Turns help-centre JSON into records: a value that is not an object gives a default record, and
 * null texts become empty. A category builds its own article summaries and keeps only the usable
 * ones, while an article body goes through the rich-content builder before it is stored.
 */
#include "models/help.h"

#include "models/converters.h"
#include "models/strict_read.h"
#include "utils/rich_content.h"

namespace velloran {
namespace {

QString textOrEmpty(const Json &json, std::string_view key) {
  const Json &v = strict::member(json, key);
  return v.is_null() ? QString() : convert::textForm(v);
}

}  // namespace

HelpArticleSummary HelpArticleSummary::fromMap(const Json &json) {
  HelpArticleSummary s;
  if (!json.is_object()) return s;
  s.id = convert::helpToInt(strict::member(json, "article_id"));
  s.title = textOrEmpty(json, "title");
  s.updatedAt = convert::helpToInt(strict::member(json, "updated_at"));
  return s;
}

HelpCategory HelpCategory::fromMap(const Json &json) {
  HelpCategory c;
  if (!json.is_object()) return c;
  c.name = textOrEmpty(json, "name");
  const Json &articles = strict::member(json, "articles");
  if (articles.is_array()) {
    for (const Json &item : articles) {
      if (!item.is_object()) continue;
      auto summary = HelpArticleSummary::fromMap(item);
      // helpToInt gives 0 for text that is not a whole integer, so an article_id of "12a" ends up
      // here as 0 and the entry is dropped.
      if (summary.id >= 1) c.articles.push_back(std::move(summary));
    }
  }
  return c;
}

HelpArticleDetail HelpArticleDetail::fromMap(const Json &json) {
  HelpArticleDetail d;
  if (!json.is_object()) return d;
  d.title = textOrEmpty(json, "title");
  d.html = buildRichContentData(textOrEmpty(json, "body_html")).html;
  return d;
}

}  // namespace velloran
