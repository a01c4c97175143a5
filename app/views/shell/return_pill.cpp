/*
 * Shows a floating button with the title and elapsed time of the primary call. Change signals from
 * the state slices, new texts and the ticker all lead to refresh(), which reads the model again,
 * updates the text, places the pill and then tells the ticker which start time to follow. The
 * ticker runs only for a visible pill. sizeHint() and paintEvent() add up the same paddings and
 * widths, so they must change together.
 */
#include "return_pill.h"

#include "kit/symbols.h"
#include "kit/theme.h"
#include "state/app_model.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QPainter>
#include <QPainterPath>

namespace {

QFont digitsFont()
{
    // Monospaced digits: the digits of the fixed-pitch face at the headline's size and weight.
    QFont font = AppFont::headline();
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    return font;
}

} // namespace

ReturnPill::ReturnPill(AppModel &model, QWidget *parent)
    : QAbstractButton(parent), m_model(model), m_ticker(model.clock())
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Every announced change of the state object re-reads it, as the window's content does.
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("refresh()"));
    const QList<const QObject *> slices = {&m_model.session(),   &m_model.call(), &m_model.audio(),
                                           &m_model.directory(), &m_model.sms(),  &m_model.chat(),
                                           &m_model.settings()};
    for (const QObject *slice : slices) {
        const QMetaObject *meta = slice->metaObject();
        // Several properties may share one notify signal; without this set a single emission would
        // run refresh() once for each of them.
        QSet<int> connected;
        // Starting at the offset leaves out inherited properties, such as QObject's objectName.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (property.hasNotifySignal() && !connected.contains(property.notifySignalIndex())) {
                connected.insert(property.notifySignalIndex());
                // The slot was looked up by its text signature, so renaming refresh() or making it
                // a plain method breaks this at run time, not at compile time.
                connect(slice, property.notifySignal(), this, slot);
            }
        }
    }
    connect(&m_model, &AppModel::textsChanged, this, &ReturnPill::refresh);
    connect(&m_ticker, &ElapsedTicker::ticked, this, &ReturnPill::refresh);
    refresh();
}

bool ReturnPill::wanted(const AppModel &model)
{
    return model.call().hasLiveCall() && !model.call().callWindowIsKey() &&
           model.call().primaryCall().has_value();
}

// Example: a title of 100 and a time of 40 give 16 + 17 + 8 + 100 + 8 + 40 + 16 = 205; with no
// time it is 165.
QSize ReturnPill::sizeHint() const
{
    const QFontMetrics text(AppFont::headline());
    int width = paddingH + iconSide + spacing + text.horizontalAdvance(this->text());
    if (!m_elapsed.isEmpty())
        width += spacing + QFontMetrics(digitsFont()).horizontalAdvance(m_elapsed);
    else
        width += spacing; // the empty elapsed text still takes its place in the stack
    width += paddingH;
    return {width, std::max(minimumHeight, text.height())};
}

// The order matters: place() measures the new text and time and reads m_wanted, followTime()
// depends on the visibility place() has set, and listeners are told last, when the pill is already
// in its new state.
void ReturnPill::refresh()
{
    const bool wanted = ReturnPill::wanted(m_model);
    const std::optional<LiveCall> call = m_model.call().primaryCall();
    const QString title = localized(QStringLiteral("call.returnToCall"));
    const QString elapsed = call ? m_model.callController().elapsed(*call) : QString();
    m_started = call ? call->started : std::nullopt;
    // Most announced changes leave both texts alone, and then no new layout or repaint is asked
    // for.
    if (title != text() || elapsed != m_elapsed) {
        setText(title);
        m_elapsed = elapsed;
        setAccessibleName(elapsed.isEmpty() ? title : title + QLatin1Char(' ') + elapsed);
        updateGeometry();
        update();
    }
    const bool changed = wanted != m_wanted;
    m_wanted = wanted;
    place();
    followTime();
    if (changed)
        Q_EMIT wantedChanged(wanted);
}

void ReturnPill::followTime()
{
    m_ticker.follow(isVisible() ? m_started : std::nullopt);
}

// When place() shows the pill, this runs inside the outer refresh(). m_wanted already has its new
// value there, so the inner refresh() emits nothing and shows nothing twice.
void ReturnPill::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    // Back on screen (the main window shown again): the time is read afresh.
    refresh();
}

void ReturnPill::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    m_ticker.follow(std::nullopt);
}

// Nothing here watches the parent's size, so a resize needs another call. Example: a pill of 205
// in a parent of 800 starts at x = 297.
void ReturnPill::place()
{
    if (QWidget *parent = parentWidget()) {
        const QSize size = sizeHint();
        setGeometry((parent->width() - size.width()) / 2, topPadding, size.width(), size.height());
    }
    setVisible(m_wanted);
    if (m_wanted)
        raise();
}

void ReturnPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect());
    const qreal radius = capsule.height() / 2;
    QPainterPath path;
    path.addRoundedRect(capsule, radius, radius);
    QColor fill = CallSurface::answer();
    if (isDown())
        fill = fill.darker(115);
    painter.fillPath(path, fill);

    const QColor white(255, 255, 255);
    const QSize hint = sizeHint();
    // At the size set by place() this is just paddingH; in a wider widget the content stays
    // centred.
    int x = (width() - hint.width()) / 2 + paddingH;
    const int midY = height() / 2;
    Symbols::paint(&painter, QRectF(x, midY - iconSide / 2.0, iconSide, iconSide),
                   QStringLiteral("phone.fill"), white);
    x += iconSide + spacing;
    painter.setPen(white);
    painter.setFont(AppFont::headline());
    const int titleWidth = QFontMetrics(AppFont::headline()).horizontalAdvance(text());
    painter.drawText(QRect(x, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
    x += titleWidth + spacing;
    if (!m_elapsed.isEmpty()) {
        painter.setFont(digitsFont());
        painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         m_elapsed);
    }
}
