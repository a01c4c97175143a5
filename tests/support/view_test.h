#pragma once

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPalette>
#include <QWidget>

// What every view test shares: the application font, light and dark palettes, and the grabs
// saved for people to look at (build/screens/<folder>-<screen>-<state>.png).
namespace ViewTest {

inline void useTestFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
}

// Delivers what is queued: posted events, then whatever they queued in turn.
inline void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A light palette like the desktop's default one.
inline QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(246, 245, 244));
    palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
    palette.setColor(QPalette::Base, QColor(255, 255, 255));
    palette.setColor(QPalette::AlternateBase, QColor(240, 240, 240));
    palette.setColor(QPalette::Text, QColor(0, 0, 0));
    palette.setColor(QPalette::Button, QColor(236, 236, 236));
    palette.setColor(QPalette::ButtonText, QColor(0, 0, 0));
    palette.setColor(QPalette::PlaceholderText, QColor(0, 0, 0, 64));
    palette.setColor(QPalette::Highlight, QColor(53, 132, 228));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 255));
    palette.setColor(QPalette::ToolTipText, QColor(0, 0, 0));
    return palette;
}

inline QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(36, 36, 36));
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255));
    palette.setColor(QPalette::Base, QColor(30, 30, 30));
    palette.setColor(QPalette::AlternateBase, QColor(42, 42, 42));
    palette.setColor(QPalette::Text, QColor(255, 255, 255));
    palette.setColor(QPalette::Button, QColor(48, 48, 48));
    palette.setColor(QPalette::ButtonText, QColor(255, 255, 255));
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 64));
    palette.setColor(QPalette::Highlight, QColor(53, 132, 228));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    palette.setColor(QPalette::ToolTipBase, QColor(48, 48, 48));
    palette.setColor(QPalette::ToolTipText, QColor(255, 255, 255));
    return palette;
}

inline QPalette palette(bool dark)
{
    return dark ? darkPalette() : lightPalette();
}

// Saves a grab of the widget as screens/<name>.png under the build folder.
inline void save(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("BRIVANE_SCREENS", QStringLiteral("screens"));
    QDir().mkpath(folder);
    widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

inline void saveImage(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("BRIVANE_SCREENS", QStringLiteral("screens"));
    QDir().mkpath(folder);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace ViewTest
