/*
 * Turns the API's help answers into model objects: each loader awaits one call, unwraps the data
 * object and converts its contents with the model's fromMap.
 */
#include "services/backend/web_app_facade.h"

#include "services/backend/panel_maps.h"

namespace velloran {

WebAppFacade::WebAppFacade(std::optional<AppApi> appApi) : api_(appApi ? std::move(*appApi) : AppApi()) {}

QCoro::Task<std::vector<HelpCategory>> WebAppFacade::loadHelpCategories(QString language) {
  // The copy lives in the coroutine frame, so the call does not depend on this facade still
  // existing once the coroutine has suspended.
  AppApi api = api_;
  const Json answer = co_await api.getHelpArticles(std::move(language));
  const Json data = panel::dataObject(answer);
  std::vector<HelpCategory> out;
  for (const Json &item : panel::objectItems(data, "categories")) {
    HelpCategory category = HelpCategory::fromMap(item);
    if (!category.name.isEmpty() && !category.articles.empty()) out.push_back(std::move(category));
  }
  co_return out;
}

QCoro::Task<HelpArticleDetail> WebAppFacade::loadHelpArticleDetail(qint64 articleId, QString language) {
  AppApi api = api_;
  const Json answer = co_await api.getHelpArticle(articleId, std::move(language));
  const Json data = panel::dataObject(answer);
  co_return HelpArticleDetail::fromMap(panel::objectMember(data, "article"));
}

}  // namespace velloran
