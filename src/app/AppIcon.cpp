/*
 * Adds a resource PNG for each listed size to the icon that holds the pixel drawing.
 */
#include "app/AppIcon.h"

#include <QPixmap>

#include "svirac_icon.xpm"

QIcon AppIcon() {
    QIcon icon = PixelAppIcon();
    for (const int size : {SVIRAC_ICON_SIZES})
        icon.addFile(QStringLiteral(":/svirac-%1.png").arg(size), QSize(size, size));
    return icon;
}

QIcon PixelAppIcon() { return QIcon(QPixmap(svirac_icon_xpm)); }
