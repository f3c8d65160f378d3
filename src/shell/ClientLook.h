#pragma once

#include <QFont>

namespace pxn {

// The windows have fixed places for their controls, so they are drawn with a
// look of our own instead of the desktop's: the Fusion style with a few
// changes and the shipped CJK font at a fixed pixel size. Applied before the
// first window is made.
void applyClientLook();

// The application font the fixed layouts are made for.
QFont clientFont();

inline constexpr int kClientFontPixels = 12;
inline constexpr char kClientFontFamily[] = "WenQuanYi Micro Hei";

} // namespace pxn
