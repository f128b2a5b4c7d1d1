#pragma once

#include <QIcon>

// The program's icon: its 32 x 32 pixel drawing at exactly that size, and the SVG drawing, drawn
// when the program was built at the sizes the build lists (SVIRAC_ICON_SIZES), so that it stays
// sharp on HiDPI screens and in large task switchers.
QIcon AppIcon();
// The pixel drawing alone. Reading the other sizes takes a few milliseconds, so a window shows
// first with this and gets AppIcon from the event loop, once it is mapped.
QIcon PixelAppIcon();
