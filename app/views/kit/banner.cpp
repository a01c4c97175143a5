/*
 * Shows wrapped text in a rounded box whose height depends on the width it is given. Measuring and
 * painting rely on the same margins, padding and font, so a change to one needs the same change in
 * the other, or text is cut or space is left over.
 */
#include "banner.h"

#include "kit/paint_helpers.h"
#include "kit/text_layout.h"
#include "kit/theme.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int bannerOuterX = 16;
constexpr int bannerOuterTop = 8;
constexpr int bannerPad = 12;
} // namespace

Banner::Banner(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    // Its height follows its width: a fixed height would hold it to the height of the width its
    // size hint assumes, and a narrow column would cut its last lines.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(text);
}

void Banner::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    // The new text may wrap to another number of lines, so a repaint alone would keep the old
    // height.
    updateGeometry();
    update();
}

int Banner::heightForWidth(int width, const QString &text)
{
    // A width of 400 leaves 400 - 32 - 24 = 344 for the text. At 56 or less the result is held at
    // 1, so no zero or negative width is measured.
    const qreal inner = std::max(1, width - 2 * bannerOuterX - 2 * bannerPad);
    return bannerOuterTop + 2 * bannerPad +
           KitPaint::up(TextLayout::size(text, AppFont::callout(), inner).height());
}

QSize Banner::sizeHint() const
{
    return {400, heightForWidth(400, m_text)};
}

void Banner::paint(QPainter *painter, const QRect &rect, const QPalette &palette,
                   const QString &text)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect.x() + bannerOuterX, rect.y() + bannerOuterTop,
                     rect.width() - 2 * bannerOuterX, rect.height() - bannerOuterTop);
    KitPaint::fillRounded(painter, box, 10, Theme::quaternaryFill(palette));
    painter->setPen(Theme::label(palette));
    TextLayout::draw(painter, box.adjusted(bannerPad, bannerPad, -bannerPad, -bannerPad), text,
                     AppFont::callout());
    painter->restore();
}

void Banner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(&painter, rect(), palette(), m_text);
}
