#pragma once

namespace velloran::dialog_geometry {

inline constexpr double kMinWidth = 320;
inline constexpr double kScreenWidthMargin = 48;    // 24 on each side
inline constexpr double kScreenHeightMargin = 64;
inline constexpr double kMinHeightLimit = 320;
inline constexpr double kMaxHeightLimit = 900;
inline constexpr double kStackedHeaderTextScale = 1.4;  // stacked above this
inline constexpr double kStackedHeaderWidth = 340;      // stacked below this

// Fixed shell width: min(max(preferred, 320), screen - 48); a screen narrower than 368 wins
// over the 320 floor. Never negative.
double shellWidth(double preferredWidth, double screenWidth);
// Height limit: screen - 64 clamped to 320..900 (the shell shrinks to its content below it).
double maxShellHeight(double screenHeight);
// The header stacks its actions above the title when it has any and the text is scaled
// above 1.4, the header is narrower than 340, or the title's one line is wider than the room
// the actions leave it.
bool headerStacked(bool hasHeaderActions, double textScale, double headerWidth, double titleWidth = 0,
                   double titleRoom = 0);

}  // namespace velloran::dialog_geometry
