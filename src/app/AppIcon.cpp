#include "app/AppIcon.h"

#include <QPixmap>

#include "svirac_icon.xpm"

QIcon AppIcon() {
    QIcon icon(QStringLiteral(":/svirac.svg"));
    icon.addPixmap(QPixmap(svirac_icon_xpm));
    return icon;
}

QIcon PixelAppIcon() { return QIcon(QPixmap(svirac_icon_xpm)); }
