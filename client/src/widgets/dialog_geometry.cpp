/*
 * Computes dialog sizes and the header layout purely from the measurements passed in.
 */
#include "widgets/dialog_geometry.h"

#include <algorithm>

namespace velloran::dialog_geometry {

double shellWidth(double preferredWidth, double screenWidth) {
  // A preferred 560 on a 400-wide screen gives min(560, 352) = 352; on a 40-wide one, -8 is raised
  // to 0.
  return std::max(0.0, std::min(std::max(preferredWidth, kMinWidth), screenWidth - kScreenWidthMargin));
}

double maxShellHeight(double screenHeight) {
  return std::clamp(screenHeight - kScreenHeightMargin, kMinHeightLimit, kMaxHeightLimit);
}

bool headerStacked(bool hasHeaderActions, double textScale, double headerWidth, double titleWidth, double titleRoom) {
  return hasHeaderActions &&
         (textScale > kStackedHeaderTextScale || headerWidth < kStackedHeaderWidth || titleWidth > titleRoom);
}

}  // namespace velloran::dialog_geometry
