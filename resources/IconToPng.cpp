// Writes one of the program's XPM icons as a square PNG of the given size,
// scaled pixel for pixel (nearest neighbour), so that every pixel of the
// drawing stays a solid block of colour and its transparency is kept.
//   brask_icon_png IN.xpm OUT.png SIZE
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s IN.xpm OUT.png SIZE\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const long size = std::strtol(argv[3], &end, 10);
    if (*end != '\0' || size < 1 || size > 1024) {
        std::fprintf(stderr, "%s: bad size '%s'\n", argv[0], argv[3]);
        return 2;
    }
    const QImage drawing(QString::fromLocal8Bit(argv[1]), "XPM");
    if (drawing.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    const QImage icon = drawing.scaled(int(size), int(size), Qt::IgnoreAspectRatio, Qt::FastTransformation)
                            .convertToFormat(QImage::Format_ARGB32);
    if (!icon.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
