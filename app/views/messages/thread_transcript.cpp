/*
 * Turns a conversation's messages, scheduled jobs and outgoing drafts into an ordered list of
 * rows, then measures and paints those rows and places their buttons. `build` makes the entries,
 * the model holds them, and the delegate reads them back by row number. `height`, `zones` and
 * `paint` each work out the geometry for themselves from the same constants and helpers, so a
 * change to one must be matched in the others. Whether a row has a button is settled by
 * `buttonText`, and all three follow its answer.
 */
#include "thread_transcript.h"

#include "kit/components.h"
#include "kit/date_texts.h"
#include "kit/paint_helpers.h"
#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "kit/transcript_list.h"
#include "rules/date_rules.h"
#include "state/app_model.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

constexpr int sidePad = 16;
// Half the space between two rows, above and below each.
constexpr int rowGap = 5;
// Kept free on the side opposite a bubble. A row 400 wide has 400 - 2 * 16 = 368 of content, which
// leaves 288 for the bubble.
constexpr int spacer = 80;
constexpr int gap = 4;
constexpr int buttonHeight = 28;
constexpr int bubblePadX = 16;
constexpr int bubblePadY = 10;

// Rounds up to whole pixels so that text is not cut. The tiny amount taken off first absorbs
// floating point noise: 20.2 gives 21, but 20.0000000001 gives 20 and not 21.
int up(qreal value)
{
    return int(std::ceil(value - 1e-6));
}

int captionHeight()
{
    return up(QFontMetricsF(AppFont::caption()).height());
}

// The 24 is the padding of both sides together. `zones` gets its widths from here, and `paint`
// draws in the zones' rectangles.
int buttonWidth(const QString &text)
{
    return up(QFontMetricsF(AppFont::footnote()).horizontalAdvance(text)) + 24;
}

// The outlined bubble of a scheduled message: as wide as its text within 480.
QSize outlinedSize(int width, const QString &text)
{
    const int box = std::min(width, TranscriptBubble::maxBoxWidth);
    // The text wraps inside the padding: a box of 480 leaves it 448. The lower bound of 1 keeps
    // the wrapping width positive in a very narrow view.
    const QSizeF size = TextLayout::size(text, AppFont::body(), std::max(1, box - 2 * bubblePadX));
    return {up(size.width()) + 2 * bubblePadX, up(size.height()) + 2 * bubblePadY};
}

} // namespace

namespace ThreadRows {

// `messageStamp` chooses between time and date by the day, so the time of a job on another day is
// got by asking for the same clock time today. With today 10 May and a job on 12 May at 15:30, the
// stamp of 10 May 15:30 supplies the time, the stamp of 12 May supplies the date, and the two are
// joined with a comma.
QString scheduledWhen(const QString &sendAt, const QDateTime &now, const QString &locale,
                      const QTimeZone &zone)
{
    const std::optional<QDateTime> date = DateDisplay::parseISO(sendAt);
    if (!date)
        return messageStamp(sendAt, now, locale, zone);
    // A stamp within today gives the short time, any other the medium date.
    const QString iso = date->toUTC().toString(Qt::ISODate);
    // The job's day and today must be taken in the same zone. 23:30 UTC is already the next day
    // two hours further east, and comparing UTC dates would choose the wrong form there.
    const QDateTime local = date->toTimeZone(zone);
    const QDate today = now.toTimeZone(zone).date();
    const QString sameTimeToday =
        QDateTime(today, local.time(), zone).toUTC().toString(Qt::ISODate);
    const QString time = messageStamp(sameTimeToday, now, locale, zone);
    if (local.date() == today)
        return time;
    return messageStamp(iso, now, locale, zone) + QStringLiteral(", ") + time;
}

// Since rows are told apart by key, the prefixes matter: a message's day label, its unread marker
// and the message itself all build on the same identity. The top space is added without condition,
// so even an empty conversation has one row.
QList<ThreadEntry> build(const ThreadInput &input,
                         const std::function<QString(const QString &, const TextArgs &)> &text,
                         const QDateTime &now, const QString &locale, const QTimeZone &zone)
{
    QList<ThreadEntry> rows;
    ThreadEntry top;
    top.kind = ThreadEntry::TopSpace;
    top.key = QStringLiteral("top-space");
    rows << top;
    if (input.threadOffset >= 1) {
        ThreadEntry e;
        e.kind = ThreadEntry::LoadEarlier;
        e.key = QStringLiteral("load-earlier");
        e.text = text(QStringLiteral("messages.loadEarlier"), {});
        rows << e;
    }
    const QString mms = text(QStringLiteral("messages.mms"), {});
    for (qsizetype i = 0; i < input.thread.size(); ++i) {
        const SMSMessage &m = input.thread.at(i);
        const QString identity = m.identity();
        // Each message is compared only with the one before it, so the thread has to be in date
        // order. Messages of Monday, Monday and Tuesday start a day at the first and the third.
        const bool startsDay =
            i == 0 || !transcriptSameDay(input.thread.at(i - 1).date, m.date, zone);
        if (startsDay) {
            // Without a label there is no day row, but the message itself is still added below.
            if (auto label = transcriptDateLabel(m.date, now, locale, zone)) {
                ThreadEntry e;
                e.kind = ThreadEntry::Day;
                e.key = QStringLiteral("day:") + identity;
                e.text = *label;
                rows << e;
            }
        }
        // Comes after the day label, so the marker sits directly above its message. An anchor that
        // matches no loaded message adds no marker.
        if (input.unreadAnchor && *input.unreadAnchor == identity) {
            ThreadEntry e;
            e.kind = ThreadEntry::Unread;
            e.key = QStringLiteral("unread:") + identity;
            e.text = text(QStringLiteral("messages.newMarker"), {});
            rows << e;
        }
        ThreadEntry e;
        e.kind = ThreadEntry::Message;
        e.key = identity;
        e.text = m.message.value_or(QString());
        // A message without text gets no bubble; with media files it is shown by its caption
        // alone.
        e.hasText = !e.text.isEmpty();
        // Type 0 puts a message on the right as the user's own; any other type puts it on the
        // left.
        e.mine = m.type == 0;
        if (!m.mediaFiles.isEmpty())
            e.caption = mms;
        rows << e;
    }
    for (const SMSScheduledJob &job : input.scheduled) {
        ThreadEntry e;
        e.kind = ThreadEntry::Scheduled;
        e.key = QStringLiteral("scheduled-") + job.id.raw;
        e.itemID = job.id.raw;
        e.text = job.body;
        e.hasText = true;
        e.mine = true;
        // Only a pending job can be cancelled. A running one shows the running text instead of its
        // time, and any other status shows the time without a button.
        e.cancellable = job.status == QStringLiteral("pending");
        e.caption =
            job.status == QStringLiteral("running")
                ? text(QStringLiteral("scheduled.running"), {})
                : text(QStringLiteral("scheduled.inThread"),
                       {{QStringLiteral("time"), scheduledWhen(job.sendAt, now, locale, zone)}});
        rows << e;
    }
    for (const OutboxItem &d : input.optimistic) {
        ThreadEntry e;
        e.kind = ThreadEntry::Outgoing;
        e.key = QStringLiteral("draft:") + d.id;
        e.itemID = d.id;
        e.text = d.text;
        e.hasText = true;
        e.mine = true;
        e.failed = d.failed();
        e.retriable = d.retriable();
        // While a draft is being sent it cannot be deleted; once it has failed or stays
        // unconfirmed, it can.
        e.deletable = !d.sending();
        e.caption = text(d.sending()  ? QStringLiteral("messages.sending")
                         : d.failed() ? QStringLiteral("messages.failed")
                                      : QStringLiteral("messages.unconfirmed"),
                         {});
        // Why it failed, when the service or the program said.
        if (d.failed() && !d.reason.isEmpty())
            e.caption += QStringLiteral(" · ") + d.reason;
        rows << e;
    }
    return rows;
}

} // namespace ThreadRows

// Joins text and caption with a line break for display and for screen readers. A message with
// media and no text gives the caption alone, without an empty first line.
QVariant ThreadModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ThreadEntry &e = at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: {
        QString shown = e.text;
        if (!e.caption.isEmpty())
            shown += (shown.isEmpty() ? QString() : QStringLiteral("\n")) + e.caption;
        return shown;
    }
    default:
        return {};
    }
}

ThreadDelegate::ThreadDelegate(TranscriptList *list, const ThreadModel *model, AppModel *app)
    : ZoneDelegate(list), m_list(list), m_model(model), m_app(app)
{}

// An empty result means the row has no button, and no room or zone is made for one. An outgoing
// row that can be both retried and deleted answers with the retry text only; `zones` adds the
// delete button itself.
QString ThreadDelegate::buttonText(const ThreadEntry &entry) const
{
    const Localizer &l = m_app->localizer();
    switch (entry.kind) {
    case ThreadEntry::LoadEarlier:
        return entry.text;
    case ThreadEntry::Scheduled:
        return entry.cancellable ? l.text(QStringLiteral("scheduled.cancelAction")) : QString();
    case ThreadEntry::Outgoing:
        return entry.retriable   ? l.text(QStringLiteral("common.retry"))
               : entry.deletable ? l.text(QStringLiteral("common.delete"))
                                 : QString();
    default:
        return {};
    }
}

// The height of the content without the space between rows, which `sizeHint` adds. The widths must
// be the ones `paint` uses, or the text would wrap differently from what was measured. A scheduled
// row with a button adds up to bubble + 4 + caption + 4 + 28.
int ThreadDelegate::height(const ThreadEntry &e, int width, const QString &buttonText)
{
    const int content = std::max(1, width - 2 * sidePad);
    const int bubbleWidth = std::max(1, content - spacer);
    switch (e.kind) {
    case ThreadEntry::TopSpace:
        return 0;
    case ThreadEntry::LoadEarlier:
        return buttonHeight;
    case ThreadEntry::Day:
        return up(QFontMetricsF(AppFont::system(12)).height()) + 12;
    case ThreadEntry::Unread:
        return UnreadDivider::height();
    case ThreadEntry::Message: {
        int h = 0;
        if (e.hasText)
            h += TranscriptBubble::bubbleSize(bubbleWidth, e.text).height();
        if (!e.caption.isEmpty())
            h += (h > 0 ? gap : 0) + captionHeight();
        // A message with neither text nor caption still gets a height of 1, so its row never
        // collapses to nothing.
        return std::max(h, 1);
    }
    case ThreadEntry::Scheduled: {
        int h = outlinedSize(bubbleWidth, e.text).height() + gap + captionHeight();
        if (!buttonText.isEmpty())
            h += gap + buttonHeight;
        return h;
    }
    case ThreadEntry::Outgoing: {
        int h = TranscriptBubble::bubbleSize(bubbleWidth, e.text).height() + gap + captionHeight();
        if (!buttonText.isEmpty())
            h += gap + buttonHeight;
        return h;
    }
    }
    return 1;
}

// The top space is the one row whose size depends on the others: it changes with any row's height
// and with the height of the viewport.
QSize ThreadDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const ThreadEntry &e = m_model->entry(index.row());
    const int width = m_list->rowWidth();
    if (e.kind == ThreadEntry::TopSpace) {
        // The room the other rows leave free in the viewport (at least 16 of padding).
        const int room = m_list->viewport()->height() - 16;
        int used = 0;
        // Stops as soon as the viewport is filled, so a long conversation is not measured to its
        // end just to size the top space.
        for (int row = 0; row < m_model->rowCount() && used < room; ++row) {
            const ThreadEntry &other = m_model->entry(row);
            if (other.kind != ThreadEntry::TopSpace)
                used += height(other, width, buttonText(other)) + 2 * rowGap;
        }
        // In a viewport of 600 the room is 584. Other rows using 200 leave 584 - 200 + 16 = 400,
        // which fills the viewport exactly and pushes them to the bottom. Once they use 584 or
        // more, the result stays at 16.
        return {width, std::max(16, room - used + 16)};
    }
    return {width, height(e, width, buttonText(e)) + 2 * rowGap};
}

// `paint` draws the buttons in these same rectangles, so what is seen and what can be clicked
// agree.
QList<ZoneDelegate::Zone> ThreadDelegate::zones(const QStyleOptionViewItem &option,
                                                const QModelIndex &index) const
{
    const ThreadEntry &e = m_model->entry(index.row());
    const QString text = buttonText(e);
    if (text.isEmpty())
        return {};
    const QRect r = option.rect.adjusted(0, rowGap, 0, -rowGap);
    const int w = buttonWidth(text);
    if (e.kind == ThreadEntry::LoadEarlier)
        return {
            {LoadEarlierZone, QRect(r.center().x() - w / 2, r.top(), w, buttonHeight), QString()}};
    // `QRect::right()` and `bottom()` name the last pixel inside, hence the + 1. In a row from 0
    // to 399 the edge is 399 - 16 + 1 = 384, so a button 80 wide covers 304 to 383.
    const QRect button(r.right() - sidePad + 1 - w, r.bottom() + 1 - buttonHeight, w, buttonHeight);
    if (e.kind == ThreadEntry::Scheduled)
        return {{CancelZone, button, QString()}};
    // Retry at the right, Delete before it.
    QList<Zone> out;
    // The edge the next button ends at. From 384, a retry button 60 wide moves it to 384 - 60 - 4
    // = 320, where Delete then ends. Without Retry, Delete takes the right edge itself.
    int right = r.right() - sidePad + 1;
    const Localizer &l = m_app->localizer();
    if (e.retriable) {
        const int rw = buttonWidth(l.text(QStringLiteral("common.retry")));
        out.append({RetryZone, QRect(right - rw, button.top(), rw, buttonHeight), QString()});
        right -= rw + gap;
    }
    if (e.deletable) {
        const int dw = buttonWidth(l.text(QStringLiteral("common.delete")));
        out.append({DeleteZone, QRect(right - dw, button.top(), dw, buttonHeight), QString()});
    }
    return out;
}

// Lays each row out from the top in the order `height` adds it up: bubble, caption, button.
void ThreadDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const
{
    const ThreadEntry &e = m_model->entry(index.row());
    const QPalette &palette = option.palette;
    const QRect r = option.rect.adjusted(0, rowGap, 0, -rowGap);
    const QRect content = r.adjusted(sidePad, 0, -sidePad, 0);
    const QString button = buttonText(e);
    painter->save();
    switch (e.kind) {
    case ThreadEntry::TopSpace:
        break;
    case ThreadEntry::LoadEarlier: {
        const QList<Zone> z = zones(option, index);
        KitPaint::roundButton(painter, z.first().rect, button, palette,
                              pressedZone(index) == LoadEarlierZone);
        break;
    }
    case ThreadEntry::Day:
        painter->setPen(Theme::secondaryLabel(palette));
        painter->setFont(AppFont::system(12));
        painter->drawText(content, Qt::AlignCenter | Qt::TextSingleLine,
                          TextLayout::elided(e.text, AppFont::system(12), content.width()));
        break;
    case ThreadEntry::Unread:
        UnreadDivider::paint(painter, content, e.text);
        break;
    case ThreadEntry::Message: {
        // The spacer is taken from the left of the user's own messages and from the right of the
        // others.
        const QRect box =
            e.mine ? content.adjusted(spacer, 0, 0, 0) : content.adjusted(0, 0, -spacer, 0);
        int y = r.top();
        if (e.hasText) {
            const QRect bubble = TranscriptBubble::bubbleRect(box, e.text, e.mine);
            TranscriptBubble::paint(painter, box, palette, e.text, e.mine);
            // The first pixel below the bubble plus the gap. Without a bubble the caption starts
            // at the top of the row, just as `height` counts no gap then.
            y = bubble.bottom() + 1 + gap;
        }
        if (!e.caption.isEmpty()) {
            painter->setPen(Theme::secondaryLabel(palette));
            painter->setFont(AppFont::caption());
            painter->drawText(QRect(box.left(), y, box.width(), captionHeight()),
                              (e.mine ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                              e.caption);
        }
        break;
    }
    case ThreadEntry::Scheduled:
    case ThreadEntry::Outgoing: {
        const QRect box = content.adjusted(spacer, 0, 0, 0);
        int bottom = r.top();
        if (e.kind == ThreadEntry::Scheduled) {
            const QSize size = outlinedSize(box.width(), e.text);
            const QRect bubble(box.right() + 1 - size.width(), r.top(), size.width(),
                               size.height());
            const QColor brand = Theme::brand(palette);
            painter->setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            // Half of the 1.5 pen lies outside the path, so moving the path in by 0.75 keeps the
            // whole outline within the measured bubble.
            path.addRoundedRect(QRectF(bubble).adjusted(0.75, 0.75, -0.75, -0.75), 18, 18);
            painter->setPen(QPen(brand, 1.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(path);
            painter->setPen(brand);
            TextLayout::Block block(e.text, AppFont::body(), size.width() - 2 * bubblePadX);
            block.draw(painter, QPointF(bubble.left() + bubblePadX, bubble.top() + bubblePadY),
                       size.width() - 2 * bubblePadX, Qt::AlignRight);
            bottom = bubble.bottom() + 1;
        } else {
            TranscriptBubble::paint(painter, box, palette, e.text, true);
            bottom = r.top() + TranscriptBubble::bubbleSize(box.width(), e.text).height();
        }
        const QRect caption(box.left(), bottom + gap, box.width(), captionHeight());
        painter->setFont(AppFont::caption());
        const QColor color = e.failed ? CallSurface::hangup() : Theme::secondaryLabel(palette);
        painter->setPen(color);
        // The caption is aligned right, so its measured width tells where it begins and where the
        // clock goes. With the right edge at 384, a text of 100 and a clock of 14, the clock
        // starts at 384 - 100 - 4 - 14 = 266.
        int textWidth = up(QFontMetricsF(AppFont::caption()).horizontalAdvance(e.caption));
        painter->drawText(caption, Qt::AlignRight | Qt::AlignVCenter, e.caption);
        if (e.kind == ThreadEntry::Scheduled) {
            const int side = captionHeight();
            Symbols::paint(
                painter,
                QRectF(caption.right() + 1 - textWidth - 4 - side, caption.top(), side, side),
                QStringLiteral("clock"), Theme::secondaryLabel(palette));
        }
        if (!button.isEmpty()) {
            const Localizer &l = m_app->localizer();
            // `button` holds a single label, so for an outgoing row with two buttons each label is
            // chosen by the zone's id.
            for (const Zone &z : zones(option, index)) {
                const QString label = z.id == RetryZone    ? l.text(QStringLiteral("common.retry"))
                                      : z.id == DeleteZone ? l.text(QStringLiteral("common.delete"))
                                                           : button;
                KitPaint::roundButton(painter, z.rect, label, palette, pressedZone(index) == z.id);
            }
        }
        break;
    }
    }
    // Undoes the pen, font, brush and antialiasing set above, which would otherwise carry over to
    // the next row.
    painter->restore();
}
