// Build tool: renders the program's SVG icon to square PNG files for the hicolor icon theme.
// Usage: brivane_render_icon <icon.svg> <output folder> <size>...
// Writes <output folder>/<size>x<size>/<name>.png for each size, <name> being the SVG's name.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

int main(int argc, char *argv[])
{
    // Qt's start looks into the per-user runtime folder; without a login session there is none,
    // and Qt would make runtime-$USER in the temporary folder and leave it there. The tool then
    // gets a folder of its own, removed when it ends (after the application object).
    std::optional<QTemporaryDir> runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime.emplace();
        if (!runtime->isValid()) {
            std::fprintf(stderr, "cannot make a runtime folder: %s\n",
                         qPrintable(runtime->errorString()));
            return 1;
        }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    }
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: brivane_render_icon <icon.svg> <folder> <size>...\n");
        return 2;
    }
    const QFileInfo source(args.at(1));
    const QIcon icon(source.absoluteFilePath());
    for (const QString &text : args.mid(3)) {
        bool ok = false;
        const int size = text.toInt(&ok);
        if (!ok || size <= 0 || size > 1024) {
            std::fprintf(stderr, "bad size: %s\n", qPrintable(text));
            return 2;
        }
        // Rendered into a transparent image of exactly that size (a pixmap may come out smaller).
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            icon.paint(&painter, QRect(0, 0, size, size));
        }
        if (image.pixelColor(size / 2, size / 2).alpha() == 0) {
            std::fprintf(stderr, "the icon did not render (is Qt's SVG plug-in installed?)\n");
            return 1;
        }
        const QString folder = args.at(2) + QStringLiteral("/%1x%1").arg(size);
        if (!QDir().mkpath(folder) ||
            !image.save(folder + u'/' + source.completeBaseName() + QStringLiteral(".png"))) {
            std::fprintf(stderr, "cannot write into %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
