// Writes the program's icons as PNG: the 32 x 32 pixel drawing (svirac_icon.xpm), for the
// desktop's icon theme, and the SVG drawn at each of the other sizes the program carries, so that
// the program itself never loads an SVG renderer.
// Usage: svirac_icon_png OUTPUT_DIR SVG SIZE...  (writes svirac.png and svirac-SIZE.png)
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <cstdio>

#include "svirac_icon.xpm"

namespace {

bool Save(const QImage& image, const QString& path) {
    if (image.save(path, "PNG")) return true;
    std::fprintf(stderr, "svirac_icon_png: cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR SVG SIZE...\n", argv[0]);
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    if (!Save(QImage(svirac_icon_xpm), output.filePath(QStringLiteral("svirac.png")))) return 1;
    for (int i = 3; i < argc; ++i) {
        const int size = QString::fromLocal8Bit(argv[i]).toInt();
        QImageReader reader(QString::fromLocal8Bit(argv[2]), "svg");
        reader.setScaledSize(QSize(size, size));
        const QImage drawn = reader.read();
        if (drawn.isNull()) {
            std::fprintf(stderr, "svirac_icon_png: cannot draw %s at %d px: %s\n", argv[2], size,
                         qPrintable(reader.errorString()));
            return 1;
        }
        if (!Save(drawn, output.filePath(QStringLiteral("svirac-%1.png").arg(size)))) return 1;
    }
    return 0;
}
