// Writes the icon the program carries (svirac_icon.xpm) as the PNG of the desktop's icon
// theme, so that both come from one drawing.
#include <QImage>
#include <QString>
#include <cstdio>

#include "svirac_icon.xpm"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    if (!QImage(svirac_icon_xpm).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
