#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

// The symbol images of the screens, named as the screens name them ("phone.fill",
// "mic.slash.fill"). Each maps to a freedesktop symbolic icon loaded through the icon theme over
// the fallback theme "Adwaita", tinted to the colour asked for; the few names without a fitting
// icon are drawn as paths. Main thread only (pixmaps).
namespace Symbols {

// Every symbol name the screens use.
const QStringList &names();
// The freedesktop icon name of a symbol; empty for a name drawn as a path or unknown.
QString iconName(const QString &symbol);
// Whether the name is drawn as a path (no fitting icon, or the icon is missing on this system).
bool drawnAsPath(const QString &symbol);

// Paints the symbol in `color`, fitted into `rect` (centred, square). An unknown name paints
// nothing.
void paint(QPainter *painter, const QRectF &rect, const QString &symbol, const QColor &color);
// The symbol as a square pixmap of `size` logical pixels in `color`; made once per name, size,
// colour and pixel ratio, then shared.
QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio = 1);
// An icon for buttons and actions.
QIcon icon(const QString &symbol, const QColor &color, int size = 16);

} // namespace Symbols
