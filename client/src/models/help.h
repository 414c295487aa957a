#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "utils/json.h"

namespace velloran {

// Help-centre entries (lenient).
struct HelpArticleSummary {
  std::int64_t id = 0;
  QString title;
  std::int64_t updatedAt = 0;  // epoch seconds

  static HelpArticleSummary fromMap(const Json &json);
};

struct HelpCategory {
  QString name;
  std::vector<HelpArticleSummary> articles;  // only ids of 1 or more

  static HelpCategory fromMap(const Json &json);
};

struct HelpArticleDetail {
  QString title;
  QString html;  // cleaned rich content of body_html

  static HelpArticleDetail fromMap(const Json &json);
};

}  // namespace velloran
