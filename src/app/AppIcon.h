#pragma once

#include <QIcon>

// The program's icon: its 32 x 32 pixel drawing at exactly that size, and the same drawing as
// SVG at every other size, so that it stays sharp on HiDPI screens and in large task switchers.
// Without Qt's SVG icon plugin, the pixel drawing at every size.
QIcon AppIcon();
// The pixel drawing alone. Loading Qt's SVG renderer takes about 10 ms, so a window shows first
// with this and gets AppIcon from the event loop, once it is mapped.
QIcon PixelAppIcon();
