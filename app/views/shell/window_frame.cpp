#include "window_frame.h"

#include <QSettings>
#include <QWidget>

namespace WindowFrame {

void restore(QWidget &window, QSettings &settings)
{
    const QByteArray saved = settings.value(QLatin1String(autosaveName)).toByteArray();
    if (!saved.isEmpty())
        window.restoreGeometry(saved);
    const QSize size = window.size();
    if (size.width() < minimumSize.width() || size.height() < minimumSize.height())
        window.resize(resetSize);
    window.setMinimumSize(minimumSize);
}

void save(const QWidget &window, QSettings &settings)
{
    settings.setValue(QLatin1String(autosaveName), window.saveGeometry());
}

} // namespace WindowFrame
