/*
 * Builds the rows of the open chat's transcript from the chat state and gives each row its height,
 * its drawing and its clickable areas. A change in the chat, the profile or the texts runs
 * refresh(), which builds the complete list anew, compares it with the rows shown and signals
 * around the replacement. The delegate works from those finished rows and looks up only the
 * outgoing buttons' labels itself. sizeHint(), paint() and the zone functions each work out the
 * same geometry from shared constants and rectangle helpers, so a change to spacing, fonts or the
 * order of parts must be made in all of them together.
 */
#include "chat_transcript.h"

#include "kit/components.h"
#include "kit/date_texts.h"
#include "kit/paint_helpers.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "kit/transcript_list.h"
#include "state/app_model.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr int padX = 16;
// The space between two rows. Each row carries half of it above and half below its content, so
// sizeHint() adds it once and the rectangles inset by gap / 2 (5) at each end.
constexpr int gap = 10;
// Kept free on the side away from the sender, so own and foreign messages stay visibly apart. A
// row 400 wide leaves 400 - 2 * 16 - 80 = 288 for the message column.
constexpr int sideSpace = 80;
constexpr int earlierHeight = 28;

// Without a loaded profile no message counts as the user's own, so all of them stand on the left
// until profileChanged rebuilds the rows.
bool isMine(const AppModel &model, const ChatMessage &message)
{
    return model.session().profile() && model.session().profile()->id == message.senderId;
}

QString fileLine(const AppModel &model, const ChatMedia &media)
{
    return media.available ? media.name : model.localizer().text(QStringLiteral("chat.fileGone"));
}

int lineHeight(const QFont &font)
{
    return QFontMetrics(font).height();
}

} // namespace

// ChatTranscriptModel

ChatTranscriptModel::ChatTranscriptModel(AppModel &model, QObject *parent)
    : RowListModel<ChatTranscriptItem>(parent), m_model(model)
{
    // The braced list needs all four signals to have one and the same type; a signal with other
    // parameters has to be connected separately.
    for (auto signal : {&ChatState::chatMessagesChanged, &ChatState::chatUnreadAnchorChanged,
                        &ChatState::openChatChanged, &ChatState::chatOutboxChanged})
        connect(&model.chat(), signal, this, &ChatTranscriptModel::refresh);
    connect(&model.session(), &SessionState::profileChanged, this, &ChatTranscriptModel::refresh);
    // Rows hold their texts already localized, so a change of language needs a rebuild, not just a
    // repaint.
    connect(&model, &AppModel::textsChanged, this, &ChatTranscriptModel::refresh);
    // The rows come first, then the thread, last message and outbox size they were built from.
    // With these recorded, the first refresh() sees only real changes and doesn't report the
    // messages already there as new.
    resetRows(build());
    if (model.chat().openChat())
        m_threadID = model.chat().openChat()->id;
    if (!model.chat().chatMessages().isEmpty())
        m_lastMessageID = model.chat().chatMessages().last().id;
    m_outgoing = int(model.chat().chatOutbox().size());
}

const Localizer &ChatTranscriptModel::localizer() const
{
    return m_model.localizer();
}

// Works from the current state alone and changes nothing, so refresh() can compare its result with
// the rows shown. The order is the load-earlier button, the messages with their day labels and
// unread divider, then the outbox.
QList<ChatTranscriptModel::Item> ChatTranscriptModel::build() const
{
    QList<Item> items;
    const Localizer &texts = m_model.localizer();
    // An offset of 1 or more means that messages before the loaded ones exist; at 0 the button is
    // left out.
    if (m_model.chat().chatOffset() >= 1) {
        Item earlier;
        earlier.kind = Kind::LoadEarlier;
        earlier.key = QStringLiteral("earlier");
        earlier.text = texts.text(QStringLiteral("messages.loadEarlier"));
        items << earlier;
    }
    const QList<ChatMessage> &messages = m_model.chat().chatMessages();
    const bool group =
        m_model.chat().openChat() && m_model.chat().openChat()->kind == QLatin1String("group");
    const std::optional<qint64> &anchor = m_model.chat().chatUnreadAnchor();
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const ChatMessage &message = messages.at(i);
        const QString id = QString::number(message.id);
        const bool system = message.isSystemEvent();
        if (!system) {
            // The first loaded message has no predecessor and so counts as a new day. A date that
            // yields no label adds no row.
            const bool sameDay = i > 0 && transcriptSameDay(messages.at(i - 1).date, message.date);
            if (!sameDay) {
                if (const std::optional<QString> label = transcriptDateLabel(message.date)) {
                    Item day;
                    day.kind = Kind::DayLabel;
                    // The prefix keeps keys apart when one message gives several rows: message 42
                    // can stand under "day:42", "new:42" and "m:42".
                    day.key = QStringLiteral("day:") + id;
                    day.text = *label;
                    items << day;
                }
            }
        }
        // Placed after the day label and directly above the anchor message, which may also be a
        // system event.
        if (anchor && *anchor == message.id) {
            Item divider;
            divider.kind = Kind::Divider;
            divider.key = QStringLiteral("new:") + id;
            divider.text = texts.text(QStringLiteral("messages.newMarker"));
            items << divider;
        }
        Item row;
        row.key = QStringLiteral("m:") + id;
        row.message = message;
        if (system) {
            row.kind = Kind::System;
            row.text = m_model.chatController().systemLine(message);
        } else {
            row.kind = Kind::Message;
            row.mine = isMine(m_model, message);
            // In a chat of two the title already tells who writes, so the name stands only over
            // other people's messages in a group.
            row.showSender = !row.mine && group && !message.senderName.isEmpty();
            QStringList lines;
            for (const ChatMedia &media : message.mediaFiles)
                lines << fileLine(m_model, media);
            // One line for each file, in the order of mediaFiles. sizeHint() counts the files and
            // paint() splits this text, so both must come to the same number of lines.
            row.text = lines.join(QLatin1Char('\n'));
        }
        items << row;
    }
    for (const OutboxItem &save : m_model.chat().chatOutbox()) {
        Item row;
        row.kind = Kind::Outgoing;
        row.key = QStringLiteral("out:") + save.id;
        row.saveID = save.id;
        row.mine = true;
        // An empty text leaves the body unset, so a message of files only gets no bubble and no
        // blank line in its accessible text.
        if (!save.text.isEmpty())
            row.message.body = save.text;
        row.text = save.files.join(QLatin1Char('\n'));
        row.failed = save.failed();
        row.retriable = save.retriable();
        // An entry can be deleted as soon as it isn't being sent, whether it failed or is merely
        // unconfirmed.
        row.deletable = !save.sending();
        row.caption = texts.text(save.sending()  ? QStringLiteral("messages.sending")
                                 : save.failed() ? QStringLiteral("messages.failed")
                                                 : QStringLiteral("messages.unconfirmed"));
        // Why it failed, when the service or the program said.
        if (save.failed() && !save.reason.isEmpty())
            row.caption += QStringLiteral(" · ") + save.reason;
        items << row;
    }
    return items;
}

// Runs on every connected signal, several of which may follow one change; a run that finds the
// same rows ends without signalling.
void ChatTranscriptModel::refresh()
{
    QList<Item> items = build();
    std::optional<std::int64_t> thread;
    if (m_model.chat().openChat())
        thread = m_model.chat().openChat()->id;
    std::optional<std::int64_t> last;
    if (!m_model.chat().chatMessages().isEmpty())
        last = m_model.chat().chatMessages().last().id;
    const int outgoing = int(m_model.chat().chatOutbox().size());
    // A grown outbox counts as a new last message, a shrunken one does not. With the same last id,
    // going from 1 to 2 entries sets this, while deleting one of 2 leaves it false.
    const bool lastChanged = last != m_lastMessageID || outgoing > m_outgoing;
    // Stored before the early returns below, so the next refresh() compares with this state even
    // when no row changed.
    m_lastMessageID = last;
    m_outgoing = outgoing;
    // Having no open chat compares as a value of its own, so opening the first chat and closing
    // the last one reset the rows too.
    if (thread != m_threadID) {
        // Another thread: a new transcript, opened at its end.
        m_threadID = thread;
        resetRows(items);
        if (lastChanged)
            Q_EMIT lastMessageChanged();
        return;
    }
    if (items == rows())
        return;
    // Sent while the old rows still stand, so that a listener can note the scroll position and put
    // it back on updated(). Both must enclose setRows(); the reset for another thread sends
    // neither.
    Q_EMIT aboutToUpdate();
    // The rows that stay at either end keep their place; the ones between are replaced.
    setRows(items);
    // lastMessageChanged() comes after updated(), so a listener that scrolls to the end acts after
    // any restored position and wins over it.
    Q_EMIT updated();
    if (lastChanged && last)
        Q_EMIT lastMessageChanged();
}

QVariant ChatTranscriptModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Item &item = at(index.row());
    switch (role) {
    case KindRole:
        return int(item.kind);
    case KeyRole:
        return item.key;
    case TextRole:
        return item.text;
    // What a screen reader gets: the parts of the row in the order they are drawn, one on each
    // line. Outgoing rows end with their state, since the colour alone wouldn't tell it.
    case Qt::AccessibleTextRole: {
        if (item.kind == Kind::Outgoing) {
            QStringList parts;
            if (item.message.body)
                parts << *item.message.body;
            if (!item.text.isEmpty())
                parts << item.text;
            parts << item.caption;
            return parts.join(QStringLiteral("\n"));
        }
        if (item.kind != Kind::Message)
            return item.text;
        QStringList parts;
        // The sender is named here in a chat of two as well, where showSender is false and nothing
        // is drawn.
        if (!item.mine && !item.message.senderName.isEmpty())
            parts << item.message.senderName;
        if (item.message.body && !item.message.body->isEmpty())
            parts << *item.message.body;
        if (!item.text.isEmpty())
            parts << item.text;
        return parts.join(QStringLiteral("\n"));
    }
    default:
        return {};
    }
}

// ChatTranscriptDelegate

ChatTranscriptDelegate::ChatTranscriptDelegate(ChatTranscriptModel *model, TranscriptList *list)
    : ZoneDelegate(list), m_model(model), m_list(list)
{}

namespace {

// The load-earlier button: as wide as its text needs (16 at each side), never wider than the
// row less its padding.
QRect earlierButtonRect(const QRect &row, const QString &text)
{
    const int needed = QFontMetrics(AppFont::footnote()).horizontalAdvance(text) + 2 * 16;
    // The lower bound of 120 is applied before the upper one, so a narrow row wins. In a row 400
    // wide a text of 70 needs 102 and gets 120; in a row 300 wide a text of 300 needs 332 and gets
    // 268. The inner 1 keeps the width positive in a row narrower than its padding.
    const int width = std::min(std::max(needed, 120), std::max(1, row.width() - 2 * padX));
    return {row.center().x() - width / 2, row.top() + gap / 2, width, earlierHeight};
}

// The message column of a row: the row less the padding and the space on the far side.
QRect messageColumn(const QRect &row, bool mine)
{
    QRect column = row.adjusted(padX, gap / 2, -padX, -gap / 2);
    if (mine)
        column.setLeft(column.left() + sideSpace);
    else
        column.setRight(column.right() - sideSpace);
    return column;
}

// A missing and an empty body count alike. Callers rely on this check before they dereference the
// body.
bool hasBody(const ChatMessage &message)
{
    return message.body && !message.body->isEmpty();
}

constexpr int retryHeight = 28;

// The retry button of an outgoing row: at the bottom right of the message column, as wide as its
// text needs.
QRect retryButtonRect(const QRect &row, const QString &text)
{
    const QRect column = messageColumn(row, true);
    const int width =
        std::min(QFontMetrics(AppFont::footnote()).horizontalAdvance(text) + 24, column.width());
    // QRect's right() and bottom() name the last pixel inside, hence the + 1 to make the button
    // end flush with the column. sizeHint() reserves retryHeight as the last part of the row,
    // which is where this lands.
    return {column.right() + 1 - width, column.bottom() + 1 - retryHeight, width, retryHeight};
}

} // namespace

QString ChatTranscriptDelegate::retryText() const
{
    return m_model->localizer().text(QStringLiteral("common.retry"));
}

QString ChatTranscriptDelegate::deleteText() const
{
    return m_model->localizer().text(QStringLiteral("common.delete"));
}

// Used by zones() for the clicks and by paint() for the drawing, so a button takes clicks exactly
// where it is seen.
QList<ZoneDelegate::Zone>
ChatTranscriptDelegate::outgoingZones(const QRect &row, const ChatTranscriptModel::Item &item) const
{
    // Retry at the right, Delete before it.
    QList<Zone> out;
    QRect button = retryButtonRect(row, retryText());
    // The edge that the next button ends at, one past its last pixel. With the column ending at
    // 384 and a Retry 60 wide from 324, Delete ends at 318, and if 70 wide starts at 248. Without
    // Retry it ends at 384 itself.
    int right = button.right() + 1;
    if (item.retriable) {
        out.append(Zone{RetryZone, button, QString(), true});
        right = button.left() - 6;
    }
    if (item.deletable) {
        const QRect del = retryButtonRect(row, deleteText());
        out.append(Zone{DeleteZone,
                        QRect(right - del.width(), del.top(), del.width(), del.height()), QString(),
                        true});
    }
    return out;
}

// Gives an empty rectangle when the message has no body. The offset for the sender's name, one
// caption line and 4, has to match the one in paint().
QRect ChatTranscriptDelegate::bubbleRect(const QRect &row, const ChatTranscriptModel::Item &item)
{
    const QRect column = messageColumn(row, item.mine);
    int top = column.top();
    if (item.showSender)
        top += lineHeight(AppFont::caption()) + 4;
    if (!hasBody(item.message))
        return {};
    return TranscriptBubble::bubbleRect(QRect(column.left(), top, column.width(), 1),
                                        *item.message.body, item.mine);
}

QList<ZoneDelegate::Zone> ChatTranscriptDelegate::zones(const QStyleOptionViewItem &option,
                                                        const QModelIndex &index) const
{
    // The row is checked against the model before item() is called, as an index may come from
    // before a change of rows.
    if (index.row() < m_model->rowCount() &&
        m_model->item(index.row()).kind == ChatTranscriptModel::Kind::Outgoing) {
        return outgoingZones(option.rect, m_model->item(index.row()));
    }
    if (index.data(ChatTranscriptModel::KindRole).toInt() !=
        int(ChatTranscriptModel::Kind::LoadEarlier))
        return {};
    const QString &label = m_model->item(index.row()).text;
    const QRect button = earlierButtonRect(option.rect, label);
    // Cut to a narrow row, the text shows whole in the button's tooltip.
    const bool cut =
        QFontMetrics(AppFont::footnote()).horizontalAdvance(label) > button.width() - 8;
    return {Zone{LoadEarlierZone, button, cut ? label : QString(), true}};
}

QSize ChatTranscriptDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // The width comes from the list, not from the option. The floor of 120 keeps the message
    // column positive: 120 - 32 - 80 = 8.
    const int width = std::max(120, m_list->rowWidth());
    const ChatTranscriptModel::Item &item = m_model->item(index.row());
    const int inner = width - 2 * padX;
    switch (item.kind) {
    case ChatTranscriptModel::Kind::LoadEarlier:
        return {width, earlierHeight + gap};
    case ChatTranscriptModel::Kind::DayLabel:
        return {width, lineHeight(AppFont::caption()) + 12 + gap};
    case ChatTranscriptModel::Kind::Divider:
        return {width, UnreadDivider::height() + gap};
    case ChatTranscriptModel::Kind::System:
        return {width,
                int(std::ceil(TextLayout::size(item.text, AppFont::footnote(), inner).height())) +
                    gap};
    case ChatTranscriptModel::Kind::Message:
    case ChatTranscriptModel::Kind::Outgoing: {
        const int columnWidth = inner - sideSpace;
        // The heights of the stacked parts from top to bottom: sender, bubble, files, then for an
        // outgoing row its state and buttons. paint() advances through the same sequence.
        QList<int> parts;
        if (item.showSender)
            parts << lineHeight(AppFont::caption());
        if (hasBody(item.message))
            parts << TranscriptBubble::bubbleSize(columnWidth, *item.message.body).height();
        // Outgoing rows have their file names only in the text, so the lines are counted: "a\nb"
        // has one line break and gives 2, an empty text gives 0.
        const qsizetype files =
            item.kind == ChatTranscriptModel::Kind::Outgoing
                ? (item.text.isEmpty() ? 0 : item.text.count(QLatin1Char('\n')) + 1)
                : item.message.mediaFiles.size();
        for (qsizetype i = 0; i < files; ++i)
            parts << lineHeight(AppFont::caption());
        if (item.kind == ChatTranscriptModel::Kind::Outgoing) {
            parts << lineHeight(AppFont::caption());
            if (item.retriable || item.deletable)
                parts << retryHeight;
        }
        int height = 0;
        for (int part : parts)
            height += part;
        // Spacing of 4 goes between parts only. Parts of 15, 40 and 15 give 70 + 2 * 4 = 78, and
        // the row is 88 high with the gap.
        height += 4 * std::max<qsizetype>(0, parts.size() - 1);
        return {width, std::max(height, 1) + gap};
    }
    }
    return {width, gap};
}

void ChatTranscriptDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const ChatTranscriptModel::Item &item = m_model->item(index.row());
    const QPalette &palette = option.palette;
    const QRect row = option.rect;
    const QRect inner = row.adjusted(padX, gap / 2, -padX, -gap / 2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (item.kind) {
    case ChatTranscriptModel::Kind::LoadEarlier: {
        const QRect button = earlierButtonRect(row, item.text);
        QPainterPath path;
        // Moved in by half a pixel so that the outline, 1 wide, covers whole pixels and stays
        // inside the button.
        path.addRoundedRect(QRectF(button).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter->fillPath(path, pressedZone(index) == LoadEarlierZone
                                    ? Theme::separator(palette)
                                    : Theme::quaternaryFill(palette));
        painter->setPen(QPen(Theme::separator(palette), 1));
        painter->drawPath(path);
        painter->setPen(Theme::label(palette));
        painter->setFont(AppFont::footnote());
        painter->drawText(button, Qt::AlignCenter,
                          TextLayout::elided(item.text, AppFont::footnote(), button.width() - 8));
        break;
    }
    case ChatTranscriptModel::Kind::DayLabel:
        painter->setPen(Theme::secondaryLabel(palette));
        painter->setFont(AppFont::caption());
        painter->drawText(inner, Qt::AlignCenter,
                          TextLayout::elided(item.text, AppFont::caption(), inner.width()));
        break;
    case ChatTranscriptModel::Kind::Divider:
        UnreadDivider::paint(painter, inner, item.text);
        break;
    case ChatTranscriptModel::Kind::System:
        painter->setPen(Theme::secondaryLabel(palette));
        TextLayout::draw(painter, inner, item.text, AppFont::footnote(), Qt::AlignHCenter);
        break;
    case ChatTranscriptModel::Kind::Message:
    case ChatTranscriptModel::Kind::Outgoing: {
        const QRect column = messageColumn(row, item.mine);
        const Qt::Alignment align = item.mine ? Qt::AlignRight : Qt::AlignLeft;
        // The top of the next part. Each part drawn moves it on by its own height and 4, as
        // sizeHint() added them up; a part missing in one of the two would shift or cut what
        // follows.
        int y = column.top();
        const int caption = lineHeight(AppFont::caption());
        painter->setFont(AppFont::caption());
        if (item.showSender) {
            painter->setPen(Theme::secondaryLabel(palette));
            painter->drawText(
                QRect(column.left(), y, column.width(), caption), align | Qt::AlignVCenter,
                TextLayout::elided(item.message.senderName, AppFont::caption(), column.width()));
            y += caption + 4;
        }
        if (hasBody(item.message)) {
            const QRect box(column.left(), y, column.width(), column.bottom() - y);
            TranscriptBubble::paint(painter, box, palette, *item.message.body, item.mine);
            y += TranscriptBubble::bubbleSize(column.width(), *item.message.body).height() + 4;
        }
        // Set again because the bubble was drawn with the same painter.
        painter->setFont(AppFont::caption());
        painter->setPen(Theme::secondaryLabel(palette));
        const QStringList lines =
            item.text.isEmpty() ? QStringList() : item.text.split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            painter->drawText(QRect(column.left(), y, column.width(), caption),
                              align | Qt::AlignVCenter,
                              TextLayout::elided(line, AppFont::caption(), column.width()));
            y += caption + 4;
        }
        if (item.kind == ChatTranscriptModel::Kind::Outgoing) {
            // The state under the message, red when the service refused it.
            painter->setPen(item.failed ? CallSurface::hangup() : Theme::secondaryLabel(palette));
            painter->drawText(QRect(column.left(), y, column.width(), caption),
                              align | Qt::AlignVCenter,
                              TextLayout::elided(item.caption, AppFont::caption(), column.width()));
            // The buttons don't follow y; their place is measured from the bottom of the row,
            // where sizeHint() left room for them.
            for (const Zone &zone : outgoingZones(row, item)) {
                KitPaint::roundButton(painter, zone.rect,
                                      zone.id == RetryZone ? retryText() : deleteText(), palette,
                                      pressedZone(index) == zone.id);
            }
        }
        break;
    }
    }
    painter->restore();
}
