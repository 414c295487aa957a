#pragma once

#include <QString>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/help.h"
#include "services/backend/app_api.h"

namespace velloran {

// The help-centre loaders. AppApiException passes through; a member of the wrong kind
// throws RecordTypeError.
class WebAppFacade {
 public:
  explicit WebAppFacade(std::optional<AppApi> appApi = std::nullopt);

  // Categories with a name and at least one article, in the answer's order.
  QCoro::Task<std::vector<HelpCategory>> loadHelpCategories(QString language);
  QCoro::Task<HelpArticleDetail> loadHelpArticleDetail(qint64 articleId, QString language);

 private:
  AppApi api_;
};

}  // namespace velloran
