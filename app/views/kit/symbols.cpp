/*
 * Turns a symbol name into a tinted pixmap. Names are looked up in one static table: an entry with
 * an icon is loaded from the icon theme and recoloured, one without is filled from a vector shape.
 * Both paint and icon go through pixmap, which keeps its results in a cache, so drawing the same
 * symbol again costs only a lookup. The caches are plain statics without a lock, so calls must
 * stay on one thread.
 */
#include "symbols.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QStandardPaths>

#include <cmath>
#include <functional>

namespace {

struct Entry {
    const char *symbol;
    const char *icon; // nullptr: drawn as a path
};

// Symbol name to freedesktop icon name. The icons are the symbolic ones of the Adwaita theme.
constexpr Entry entries[] = {
    {"arrow.clockwise", "view-refresh-symbolic"},
    {"arrow.right", nullptr},
    {"arrow.up", nullptr},
    {"arrowshape.turn.up.right.fill", "mail-forward-symbolic"},
    {"bubble.left.and.bubble.right", nullptr},
    {"checkmark", "object-select-symbolic"},
    {"chevron.down", "go-down-symbolic"},
    {"chevron.right", "go-next-symbolic"},
    {"chevron.up", "go-up-symbolic"},
    {"circle.grid.3x3.fill", "input-dialpad-symbolic"},
    {"clock", "preferences-system-time-symbolic"},
    {"doc", "text-x-generic-symbolic"},
    {"doc.on.doc", "edit-copy-symbolic"},
    {"gearshape", "emblem-system-symbolic"},
    {"lock.fill", "changes-prevent-symbolic"},
    {"magnifyingglass", "system-search-symbolic"},
    {"message", nullptr},
    {"message.fill", nullptr},
    {"mic", "audio-input-microphone-symbolic"},
    {"mic.fill", "audio-input-microphone-symbolic"},
    {"mic.slash.fill", "microphone-disabled-symbolic"},
    {"minus.circle.fill", nullptr},
    {"parkingsign", nullptr},
    {"pause.fill", "media-playback-pause-symbolic"},
    {"pencil", "document-edit-symbolic"},
    {"person.3", "system-users-symbolic"},
    {"person.crop.circle", "avatar-default-symbolic"},
    {"phone", "call-start-symbolic"},
    {"phone.arrow.down.left", "call-incoming-symbolic"},
    {"phone.arrow.up.right", "call-outgoing-symbolic"},
    {"phone.down.fill", "call-stop-symbolic"},
    {"phone.fill", "call-start-symbolic"},
    {"photo", "image-x-generic-symbolic"},
    {"plus", "list-add-symbolic"},
    {"recordingtape", nullptr},
    {"speaker.wave.2.fill", "audio-volume-medium-symbolic"},
    {"square.and.pencil", "text-editor-symbolic"},
    {"star", nullptr},
    {"star.fill", "starred-symbolic"},
    {"trash", "user-trash-symbolic"},
    {"xmark", "window-close-symbolic"},
    {"xmark.circle.fill", nullptr},
};

// Returns a pointer into the static table, so it stays valid for the whole run; nullptr means the
// name is unknown.
const Entry *find(const QString &symbol)
{
    for (const Entry &entry : entries) {
        if (symbol == QLatin1String(entry.symbol))
            return &entry;
    }
    return nullptr;
}

void useFallbackTheme()
{
    // A static initialiser runs the lambda once, on the first call, and later calls cost nothing.
    static const bool done = [] {
        // Platforms without a theme integration (offscreen, minimal) search only the resources:
        // add the XDG icon folders.
        QStringList paths = QIcon::themeSearchPaths();
        const QStringList dataIcons =
            QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                      QStandardPaths::LocateDirectory);
        for (const QString &path : dataIcons) {
            if (!paths.contains(path))
                paths << path;
        }
        QIcon::setThemeSearchPaths(paths);
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        // A theme already chosen by the platform or the user is kept; Adwaita becomes the main
        // theme only where none is set.
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    Q_UNUSED(done);
}

QIcon themeIcon(const char *name)
{
    // Must come before the first lookup, since fromTheme searches the paths and themes set there.
    useFallbackTheme();
    static QHash<QString, QIcon> loaded;
    const QString key = QString::fromLatin1(name);
    auto found = loaded.find(key);
    // A null icon is stored as well, so a name the theme lacks is not searched for again on every
    // paint.
    if (found == loaded.end())
        found = loaded.insert(key, QIcon::fromTheme(key));
    return *found;
}

// The path shapes, in a square of 100 by 100 (path operations flatten curves too coarsely in a
// unit square).
QPainterPath bubble(double left, double top, double width, double height, bool tailLeft)
{
    // The tail is a triangle that starts inside the ellipse and ends just outside it. For
    // bubble(3, 6, 94, 76, true) it runs from (23.68, 60.72) to the tip at (1.12, 88.08) and back
    // to (44.36, 74.4). Uniting the two leaves one contour, so outline() draws no line where the
    // tail meets the ellipse.
    QPainterPath path;
    path.addEllipse(QRectF(left, top, width, height));
    QPainterPath tail;
    const double baseY = top + height * 0.72;
    if (tailLeft) {
        const double x = left + width * 0.22;
        tail.moveTo(x, baseY);
        tail.lineTo(left - width * 0.02, top + height * 1.08);
        tail.lineTo(x + width * 0.22, top + height * 0.9);
    } else {
        const double x = left + width * 0.78;
        tail.moveTo(x, baseY);
        tail.lineTo(left + width * 1.02, top + height * 1.08);
        tail.lineTo(x - width * 0.22, top + height * 0.9);
    }
    tail.closeSubpath();
    return path.united(tail);
}

// Gives the stroke as an area to be filled, with half of the width on either side of the line. A
// shape therefore needs that margin inside the square: the "message" ellipse starts at 7 and its 9
// wide stroke reaches 2.5.
QPainterPath outline(const QPainterPath &shape, double width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    return stroker.createStroke(shape);
}

// The mark is a real hole in the disc, so whatever lies behind the symbol shows through it and no
// second colour is needed.
QPainterPath circleWithCutOut(const QPainterPath &mark)
{
    QPainterPath circle;
    circle.addEllipse(QRectF(4, 4, 92, 92));
    return circle.subtracted(outline(mark, 11));
}

// The filled shape of a path-drawn symbol, in the 100 by 100 square.
QPainterPath pathShape(const QString &symbol)
{
    if (symbol == QLatin1String("message.fill"))
        return bubble(3, 6, 94, 76, true);
    if (symbol == QLatin1String("message"))
        return outline(bubble(7, 9, 86, 70, true), 9);
    if (symbol == QLatin1String("bubble.left.and.bubble.right")) {
        const QPainterPath back = bubble(32, 4, 66, 54, false);
        const QPainterPath front = bubble(2, 32, 66, 54, true);
        // The whole front bubble is taken out of the back one's stroke, not just its outline;
        // otherwise the back line would run visibly through the front bubble.
        QPainterPath backOutline = outline(back, 8).subtracted(front);
        return backOutline.united(outline(front, 8));
    }
    if (symbol == QLatin1String("arrow.up") || symbol == QLatin1String("arrow.right")) {
        QPainterPath arrow;
        arrow.moveTo(50, 86);
        arrow.lineTo(50, 16);
        arrow.moveTo(20, 44);
        arrow.lineTo(50, 14);
        arrow.lineTo(80, 44);
        QPainterPath shape = outline(arrow, 11);
        // The rotation applies to the points first and the shift second, so (x, y) becomes (100 -
        // y, x). The tip at (50, 14) lands on (86, 50) and points right, still inside the square.
        if (symbol == QLatin1String("arrow.right"))
            shape = QTransform().translate(100, 0).rotate(90).map(shape);
        return shape;
    }
    if (symbol == QLatin1String("star")) {
        // Five points on a circle of 44 around the centre, inner corners on a circle of 19.
        QPolygonF points;
        // Even steps are tips and odd ones inner corners, 36 degrees apart, starting straight up:
        // i = 0 gives (50, 9). The centre is at 53 because a star reaches less far down than up;
        // its lowest tips lie near 88.6.
        for (int i = 0; i < 10; ++i) {
            const double angle = -M_PI / 2 + i * M_PI / 5;
            const double radius = i % 2 == 0 ? 44 : 19;
            points << QPointF(50 + radius * std::cos(angle), 53 + radius * std::sin(angle));
        }
        QPainterPath star;
        star.addPolygon(points);
        // A polygon added to a path stays open, and closing it gives the first tip the same round
        // join as the others.
        star.closeSubpath();
        return outline(star, 8);
    }
    if (symbol == QLatin1String("minus.circle.fill")) {
        QPainterPath bar;
        bar.moveTo(28, 50);
        bar.lineTo(72, 50);
        return circleWithCutOut(bar);
    }
    if (symbol == QLatin1String("xmark.circle.fill")) {
        QPainterPath cross;
        cross.moveTo(33, 33);
        cross.lineTo(67, 67);
        cross.moveTo(67, 33);
        cross.lineTo(33, 67);
        return circleWithCutOut(cross);
    }
    if (symbol == QLatin1String("recordingtape")) {
        QPainterPath tape;
        tape.addEllipse(QPointF(27, 50), 18, 18);
        tape.addEllipse(QPointF(73, 50), 18, 18);
        // The line at 68 touches the bottom of both reels, whose centres are at 50 with a radius
        // of 18.
        tape.moveTo(27, 68);
        tape.lineTo(73, 68);
        return outline(tape, 8);
    }
    if (symbol == QLatin1String("parkingsign")) {
        QPainterPath frame;
        frame.addRoundedRect(QRectF(10, 10, 80, 80), 16, 16);
        QPainterPath letter;
        letter.moveTo(38, 74);
        letter.lineTo(38, 27);
        letter.lineTo(52, 27);
        letter.cubicTo(70, 27, 70, 55, 52, 55);
        letter.lineTo(38, 55);
        return outline(frame, 7).united(outline(letter, 9));
    }
    // Reached for names that have an icon in the table; pixmap checks for the empty path and draws
    // its ring instead.
    return {};
}

// Holds everything that affects the pixels of a cached pixmap. A new input to the drawing has to
// be added here, or different images would share one entry.
struct PixmapKey {
    QString symbol;
    int size;
    QRgb color;
    qreal ratio;
    bool operator==(const PixmapKey &) const = default;
};

// The fields are listed by hand, unlike in the defaulted comparison, so a new field has to be
// added here to count in the hash.
size_t qHash(const PixmapKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.symbol, key.size, key.color, key.ratio);
}

} // namespace

namespace Symbols {

const QStringList &names()
{
    static const QStringList all = [] {
        QStringList result;
        for (const Entry &entry : entries)
            result << QString::fromLatin1(entry.symbol);
        return result;
    }();
    return all;
}

QString iconName(const QString &symbol)
{
    const Entry *entry = find(symbol);
    return entry && entry->icon ? QString::fromLatin1(entry->icon) : QString();
}

bool drawnAsPath(const QString &symbol)
{
    // Unknown names give false. An icon that fails to load gives true, although pixmap may then
    // have only the ring to draw.
    const Entry *entry = find(symbol);
    return entry && (!entry->icon || themeIcon(entry->icon).isNull());
}

QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    static QHash<PixmapKey, QPixmap> cache;
    const PixmapKey key{symbol, size, color.rgba(), devicePixelRatio};
    if (auto found = cache.constFind(key); found != cache.constEnd())
        return *found;

    // The size in real pixels: 18 at a ratio of 1.5 gives 27. At least 1, because a painter cannot
    // start on an empty pixmap.
    const int device = qMax(1, qRound(size * devicePixelRatio));
    QPixmap result(device, device);
    // A new pixmap has undefined content, and the tinting below relies on every pixel outside the
    // icon being transparent. An unknown name keeps this blank image.
    result.fill(Qt::transparent);
    const Entry *entry = find(symbol);
    if (entry) {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        const QIcon icon = entry->icon ? themeIcon(entry->icon) : QIcon();
        if (!icon.isNull()) {
            // The size is already in device pixels, hence the ratio of 1.0; passing the real one
            // would scale it twice.
            painter.drawPixmap(0, 0, icon.pixmap(QSize(device, device), 1.0));
            // SourceIn keeps the alpha already painted and replaces the colour, so the fill tints
            // the icon and leaves its surroundings transparent.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(QRect(0, 0, device, device), color);
        } else {
            QPainterPath shape = pathShape(symbol);
            if (shape.isEmpty()) {
                // An icon missing from this system: a plain ring keeps the place.
                QPainterPath ring;
                ring.addEllipse(QRectF(20, 20, 60, 60));
                shape = outline(ring, 8);
            }
            painter.scale(device / 100.0, device / 100.0);
            painter.fillPath(shape, color);
        }
    }
    // Set only after painting: with the ratio in place earlier, the painter would work in logical
    // pixels and the device coordinates above would be too large.
    result.setDevicePixelRatio(devicePixelRatio);
    // The cache is emptied as a whole rather than by age. Pixmaps handed out before remain valid,
    // since each copy shares ownership of its data.
    if (cache.size() > 2000)
        cache.clear();
    cache.insert(key, result);
    return result;
}

void paint(QPainter *painter, const QRectF &rect, const QString &symbol, const QColor &color)
{
    const double side = std::min(rect.width(), rect.height());
    if (side <= 0 || !find(symbol))
        return;
    // A rect of 40 by 20 gives a square of 20 that starts 10 from its left edge.
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Rounding up limits the cache to whole sizes and means the image is shrunk, not enlarged, to
    // fit: a side of 15.5 uses the pixmap of 16.
    const QPixmap image = pixmap(symbol, qCeil(side), color, ratio);
    painter->drawPixmap(square, image, QRectF(image.rect()));
}

QIcon icon(const QString &symbol, const QColor &color, int size)
{
    QIcon result;
    // The colour is fixed in both pixmaps, so an icon has to be made again when the palette
    // changes. The second one, with twice the pixels, serves high density screens.
    result.addPixmap(pixmap(symbol, size, color, 1.0));
    result.addPixmap(pixmap(symbol, size, color, 2.0));
    return result;
}

} // namespace Symbols
