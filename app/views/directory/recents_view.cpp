/*
 * Shows the call history and the voicemails as two lists behind one picker, with calling back,
 * playback, deletion and paging. State objects in the app model signal changes to
 * RecentsView::refresh, which has both list models rebuild their rows and then picks the page to
 * show. The delegates paint straight from those rows and look up localized words at paint time, so
 * a language change needs a repaint as well as new rows. User actions go the other way: a click or
 * key press copies what it needs from the row and starts a controller task on the app model, whose
 * later signals bring the result back. Separately, the position of the last call row decides when
 * the next page of calls is requested.
 */
#include "directory/recents_view.h"

#include "kit/components.h"
#include "kit/confirm_dialog.h"
#include "kit/reload_button.h"
#include "kit/symbols.h"
#include "kit/text_layout.h"
#include "kit/theme.h"
#include "rules/date_rules.h"
#include "rules/phone_rules.h"
#include "state/app_model.h"

#include <QButtonGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int callRowHeight = 54;
// Leaves 7 pixels above and below the 44-pixel buttons laid out in VoicemailDelegate::zones.
constexpr int voicemailRowHeight = 58;

// Durations and numbers line up: the application font's digits all have one width (Qt 6.4
// has no switch for tabular figures).
QFont withMonospacedDigits(QFont font)
{
    return font;
}

// Paints texts one after another from `left` on the baseline-centred line `line`, 8 apart.
void drawRun(QPainter *painter, QRect line, const QStringList &parts, const QList<QFont> &fonts)
{
    // `fonts` needs an entry for each part, since both are read with the same index. With `left`
    // at 100 and a first text 40 wide, the second starts at 148. The loop ends once x reaches the
    // right edge, so later parts are dropped whole, and a line of zero width draws nothing.
    int x = line.left();
    for (qsizetype i = 0; i < parts.size() && x < line.right(); ++i) {
        const QFontMetrics metrics(fonts.at(i));
        const QString text = TextLayout::elided(parts.at(i), fonts.at(i), line.right() - x);
        painter->setFont(fonts.at(i));
        painter->drawText(QRect(x, line.top(), line.right() - x, line.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, text);
        // Advances by the width of the elided text, not the full one, so the next part follows
        // what was really drawn.
        x += metrics.horizontalAdvance(text) + 8;
    }
}

// The track of the segmented picker: a rounded quaternary fill behind its segments.
class SegmentTrack : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, Theme::quaternaryFill(palette()));
    }
};

// One segment: its text centred; the chosen one raised on the text background.
class Segment : public QAbstractButton
{
public:
    // A segment only draws itself and holds its checked state; that one is unchecked when the
    // other is chosen comes from the exclusive button group in RecentsView.
    explicit Segment(QWidget *parent) : QAbstractButton(parent)
    {
        setCheckable(true);
        // Focus comes by Tab only, so a mouse click on a segment does not take the keyboard focus
        // from a list.
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(AppFont::subheadline());
        // A text 70 wide gives the minimum of 120, one 100 wide gives 132. The text is measured in
        // the regular weight, but the checked segment paints it in demi-bold: of the 32 added, 8
        // are kept free by paintEvent and 24 remain for the wider letters.
        return {std::max(120, metrics.horizontalAdvance(text()) + 32), metrics.height() + 12};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            QPainterPath path;
            // The half-pixel inset puts the centre of the 1-pixel outline in the middle of a pixel
            // row, so the border is drawn sharp instead of smeared over two rows by antialiasing.
            path.addRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 6, 6);
            painter.fillPath(path, Theme::isDark(palette()) ? Theme::white(0.36)
                                                            : Theme::textBackground(palette()));
            painter.setPen(QPen(Theme::separator(palette()), 1));
            painter.drawPath(path);
        }
        QFont font = AppFont::subheadline();
        if (isChecked())
            font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(Theme::label(palette()));
        painter.drawText(rect(), Qt::AlignCenter, TextLayout::elided(text(), font, width() - 8));
    }
};

} // namespace

CallListModel::CallListModel(AppModel &model, QObject *parent)
    : RowListModel<CallEntry>(parent), m_model(model)
{
    refresh();
}

QString CallListModel::title(const CallHistoryItem &call)
{
    // A missing name and an empty one are treated alike: both fall back to the formatted number,
    // so a row is not left without a title because of a blank name.
    return call.name && !call.name->isEmpty() ? *call.name : PhoneFormat::display(call.number);
}

QString CallListModel::statusKey(const CallHistoryItem &call)
{
    // Missed is tested before the direction and wins over it. After that, only the exact text
    // "out" counts as outgoing; any other direction, even an empty one, is shown as incoming.
    if (call.missed())
        return QStringLiteral("recents.missed");
    return call.direction == QLatin1String("out") ? QStringLiteral("recents.outgoing")
                                                  : QStringLiteral("recents.incoming");
}

void CallListModel::refresh()
{
    // The time is read once for the whole pass, so all rows are measured against the same moment.
    // The relative dates are stored as text and stay as they are until the next refresh.
    const QDateTime now = m_model.clock().now();
    QList<CallEntry> fresh;
    fresh.reserve(m_model.directory().callsHistory().size());
    for (const CallHistoryItem &call : m_model.directory().callsHistory()) {
        QString when;
        // A date that cannot be parsed leaves `when` empty. The row is still added, and both the
        // accessible text and the painted line leave that part out.
        if (const auto date = DateDisplay::parseISO(call.date))
            when = DateDisplay::relative(*date, now, m_model.settings().language());
        fresh.append({call, when});
    }
    setRows(fresh);
}

QVariant CallListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const CallEntry &entry = at(index.row());
    if (role == Qt::DisplayRole)
        return title(entry.call);
    if (role == Qt::AccessibleTextRole) {
        // Spoken in the same order as the row is painted: title, status, relative date if there is
        // one, duration. Keep this in step with CallDelegate::paint when a part is added.
        QStringList parts{title(entry.call), m_model.localizer().text(statusKey(entry.call))};
        if (!entry.when.isEmpty())
            parts << entry.when;
        parts << DurationFormat::string(entry.call.duration);
        return parts.join(QStringLiteral(", "));
    }
    return {};
}

VoicemailListModel::VoicemailListModel(AppModel &model, QObject *parent)
    : RowListModel<VoicemailEntry>(parent), m_model(model)
{
    refresh();
}

void VoicemailListModel::refresh()
{
    QList<VoicemailEntry> fresh;
    // Holds no value when nothing is playing, so it is tested before it is dereferenced. The
    // playing mark is then part of the entry, which is why a change of the playing voicemail has
    // to rebuild the rows.
    const auto &playing = m_model.voicemail().playingVoicemail();
    for (const Voicemail &voicemail : m_model.voicemail().voicemails())
        fresh.append({voicemail, playing && *playing == voicemail.id.raw});
    setRows(fresh);
}

QVariant VoicemailListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const VoicemailEntry &entry = at(index.row());
    const QString caller = PhoneFormat::display(entry.voicemail.caller);
    if (role == Qt::DisplayRole)
        return caller;
    if (role == Qt::AccessibleTextRole) {
        QStringList parts{caller};
        if (!entry.voicemail.listened)
            parts << m_model.localizer().text(QStringLiteral("recents.new"));
        parts << DurationFormat::string(entry.voicemail.duration);
        return parts.join(QStringLiteral(", "));
    }
    return {};
}

// The delegate reads entries from `rows` by row number, so the list it is installed on must show
// that same model; with a proxy in between, the numbers would point at other entries.
CallDelegate::CallDelegate(AppModel &model, CallListModel *rows, QObject *parent)
    : ZoneDelegate(parent), m_model(model), m_rows(rows)
{}

QSize CallDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), callRowHeight};
}

void CallDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    const CallEntry &entry = m_rows->at(index.row());
    const CallHistoryItem &call = entry.call;
    const QPalette &palette = option.palette;
    RowPaint::rowBackground(painter, option, false);
    const QRect rect = option.rect;
    const bool missed = call.missed();
    const QColor mark = missed ? CallSurface::hangup() : Theme::secondaryLabel(palette);

    painter->save();
    const int left = rect.left() + RowPaint::sideInset + 6;
    // QRect::center rounds down for an even height, which the added 1 makes up for. In a row 54
    // tall starting at 0 the centre is 26, so the symbol starts at 17 and leaves 17 pixels on both
    // sides.
    const QRectF symbol(left, rect.center().y() - 10 + 1, 20, 20);
    Symbols::paint(painter, symbol,
                   call.direction == QLatin1String("out") ? QStringLiteral("phone.arrow.up.right")
                                                          : QStringLiteral("phone.arrow.down.left"),
                   mark);
    const int textLeft = left + 20 + 12;
    const int width = rect.right() - RowPaint::sideInset - textLeft;
    const QFontMetrics titleMetrics(AppFont::body());
    const QFontMetrics footMetrics(AppFont::footnote());
    // Title and status line are centred as one block. With font heights of 20 and 16 the block is
    // 38 tall, and in a row starting at 0 its top lies at 26 - 19 + 1 = 8, with 8 pixels left
    // below.
    const int block = titleMetrics.height() + 2 + footMetrics.height();
    const int top = rect.center().y() - block / 2 + 1;
    painter->setPen(missed ? CallSurface::hangup() : Theme::label(palette));
    painter->setFont(AppFont::body());
    painter->drawText(QRect(textLeft, top, width, titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      TextLayout::elided(CallListModel::title(call), AppFont::body(), width));
    // `parts` and `fonts` must grow together, because drawRun pairs them by index; the optional
    // date therefore adds to both.
    QStringList parts{m_model.localizer().text(CallListModel::statusKey(call))};
    QList<QFont> fonts{AppFont::footnote()};
    if (!entry.when.isEmpty()) {
        parts << entry.when;
        fonts << AppFont::footnote();
    }
    parts << DurationFormat::string(call.duration);
    fonts << withMonospacedDigits(AppFont::footnote());
    painter->setPen(Theme::secondaryLabel(palette));
    drawRun(painter, QRect(textLeft, top + titleMetrics.height() + 2, width, footMetrics.height()),
            parts, fonts);
    painter->restore();
}

VoicemailDelegate::VoicemailDelegate(AppModel &model, VoicemailListModel *rows, QObject *parent)
    : ZoneDelegate(parent), m_model(model), m_rows(rows)
{}

QSize VoicemailDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), voicemailRowHeight};
}

QString VoicemailDelegate::playText(const VoicemailEntry &entry) const
{
    // Also determines the width of the play zone, so painting and hit testing have to take the
    // text from here.
    return m_model.localizer().text(entry.playing ? QStringLiteral("recents.pause")
                                                  : QStringLiteral("recents.play"));
}

// The one source of the button geometry, which paint reuses so that what is drawn and what reacts
// to a click cannot drift apart. Paint picks the zones by position, 0 for play and 1 for trash, so
// the order of the returned list matters as well as the ids.
QList<ZoneDelegate::Zone> VoicemailDelegate::zones(const QStyleOptionViewItem &option,
                                                   const QModelIndex &index) const
{
    const VoicemailEntry &entry = m_rows->at(index.row());
    const QRect rect = option.rect;
    // Adding 1 makes the last pixel column of the zone fall exactly on the side inset, since
    // QRect::right is left + width - 1. Vertically it evens out the rounded centre, as for the
    // symbol in a call row.
    const QRect trash(rect.right() - RowPaint::sideInset - 44 + 1, rect.center().y() - 22 + 1, 44,
                      44);
    // A label 50 wide gives a zone of 70, one 20 wide gets the minimum of 44. The zone grows to
    // the left from the trash, so switching between play and pause can change the room left for
    // the caller.
    const int playWidth =
        std::max(44, QFontMetrics(AppFont::body()).horizontalAdvance(playText(entry)) + 20);
    const QRect play(trash.left() - 4 - playWidth, trash.top(), playWidth, 44);
    return {{Play, play, QString(), true},
            {Trash, trash, m_model.localizer().text(QStringLiteral("common.delete")), true}};
}

void VoicemailDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    const VoicemailEntry &entry = m_rows->at(index.row());
    const QPalette &palette = option.palette;
    RowPaint::rowBackground(painter, option, false);
    const QList<Zone> zones = this->zones(option, index);
    const QRect play = zones.at(0).rect;
    const QRect trash = zones.at(1).rect;
    const int pressed = pressedZone(index);

    painter->save();
    const int left = option.rect.left() + RowPaint::sideInset + 6;
    // The caller, the mark and the duration end 8 pixels before the play button, whose left edge
    // depends on its label.
    const int width = play.left() - 8 - left;
    const QFontMetrics titleMetrics(AppFont::body());
    const QFontMetrics footMetrics(AppFont::footnote());
    const int block = titleMetrics.height() + 4 + footMetrics.height();
    const int top = option.rect.center().y() - block / 2 + 1;
    QStringList parts{PhoneFormat::display(entry.voicemail.caller)};
    QList<QFont> fonts{AppFont::body()};
    painter->setPen(Theme::label(palette));
    drawRun(painter, QRect(left, top, width, titleMetrics.height()), parts, fonts);
    if (!entry.voicemail.listened) {
        // The mark is drawn by a second drawRun because a run has one pen colour and the mark
        // needs another. Its start is found by eliding and measuring the caller again. With left
        // 20, width 200 and a caller 120 wide, x is 148 and 72 pixels remain. If the caller fills
        // the width, the remainder would be -8; it is raised to 0 and the mark is left out.
        const int x = left +
                      titleMetrics.horizontalAdvance(
                          TextLayout::elided(parts.first(), AppFont::body(), width)) +
                      8;
        painter->setPen(Theme::brand(palette));
        drawRun(painter, QRect(x, top, std::max(0, left + width - x), titleMetrics.height()),
                {m_model.localizer().text(QStringLiteral("recents.new"))}, {AppFont::caption()});
    }
    painter->setPen(Theme::secondaryLabel(palette));
    drawRun(painter, QRect(left, top + titleMetrics.height() + 4, width, footMetrics.height()),
            {DurationFormat::string(entry.voicemail.duration)},
            {withMonospacedDigits(AppFont::footnote())});
    // The pen and font set for the texts are undone here, before the buttons are painted with the
    // painter as it was handed in.
    painter->restore();

    RowPaint::textButton(painter, play, playText(entry), AppFont::body(), Theme::accent(palette),
                         pressed == Play);
    RowPaint::symbolButton(painter, trash, QStringLiteral("trash"), CallSurface::hangup(), 18,
                           pressed == Trash);
}

RecentsView::RecentsView(AppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("recentsView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = headerRow();
    m_picker = new SegmentTrack(this);
    m_picker->setObjectName(QStringLiteral("picker"));
    auto *segments = new QHBoxLayout(m_picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_segments = new QButtonGroup(this);
    // Exclusive, so checking one segment unchecks the other. The ids given below, 0 for calls and
    // 1 for voicemail, are what the click handler turns into the choice of list.
    m_segments->setExclusive(true);
    for (int i = 0; i < 2; ++i) {
        auto *segment = new Segment(m_picker);
        segments->addWidget(segment);
        m_segments->addButton(segment, i);
    }
    m_callsSegment = m_segments->button(0);
    m_voicemailSegment = m_segments->button(1);
    m_callsSegment->setChecked(true);
    header->addWidget(m_picker);
    header->addStretch(1);
    // The reload button and the banner get the same two statuses, so both follow the calls and the
    // voicemails whichever segment is chosen.
    const QList<const ListStatus *> lists{&model.directory().callsStatus(),
                                          &model.voicemail().voicemailsStatus()};
    m_reload = new ReloadButton(
        &model, lists,
        [this] {
            AppModel &model = m_model;
            // Read when the button is pressed, not when it is built, so the request follows the
            // segment chosen at that time. The task captures the model and not the view, so it
            // does not depend on this screen still existing.
            if (m_voicemail)
                startTask(&model,
                          [&model] { return model.voicemailController().reloadVoicemails(true); });
            else
                startTask(&model,
                          [&model] { return model.directoryController().reloadCalls(true); });
        },
        this);
    header->addWidget(m_reload);
    layout->addLayout(header);

    m_banner = listBanner(model, lists, this);
    layout->addWidget(m_banner);

    m_callList = rowList();
    m_calls = new CallListModel(model, this);
    m_callDelegate = new CallDelegate(model, m_calls, this);
    m_callList->setModel(m_calls);
    m_callList->setItemDelegate(m_callDelegate);
    m_callPages = new ListPages(m_callList);

    m_voicemailList = rowList();
    m_voicemails = new VoicemailListModel(model, this);
    m_voicemailDelegate = new VoicemailDelegate(model, m_voicemails, this);
    m_voicemailList->setModel(m_voicemails);
    m_voicemailList->setItemDelegate(m_voicemailDelegate);
    m_voicemailPages = new ListPages(m_voicemailList);

    m_lists = new QStackedWidget(this);
    m_lists->addWidget(m_callPages);
    m_lists->addWidget(m_voicemailPages);
    layout->addWidget(m_lists, 1);

    // idClicked is emitted for user clicks and not for setChecked, so setShowsVoicemail can check
    // a segment itself without coming back here.
    connect(m_segments, &QButtonGroup::idClicked, this,
            [this](int id) { setShowsVoicemail(id == 1); });
    connect(m_callDelegate, &ZoneDelegate::rowClicked, this, [this](const QModelIndex &index) {
        // The number is copied out of the row before the task starts, because a refresh may
        // replace the rows while the task is under way.
        const QString number = m_calls->at(index.row()).call.number;
        AppModel &model = m_model;
        startTask(&model, [&model, number] { return model.callController().placeCall(number); });
    });
    // From the keyboard: Return calls back the current call, and plays (or pauses) the current
    // voicemail.
    keyboardRows(
        m_callList, [](int) { return true; },
        [this](const QModelIndex &index) {
            const QString number = m_calls->at(index.row()).call.number;
            AppModel &model = m_model;
            startTask(&model,
                      [&model, number] { return model.callController().placeCall(number); });
        });
    keyboardRows(
        m_voicemailList, [](int) { return true; },
        [this](const QModelIndex &index) {
            const Voicemail voicemail = m_voicemails->at(index.row()).voicemail;
            AppModel &model = m_model;
            startTask(&model, [&model, voicemail] {
                return model.voicemailController().playVoicemail(voicemail);
            });
        });
    // Only the two zones are connected for voicemail rows: unlike in the call list, a click
    // elsewhere in the row starts nothing here.
    connect(m_voicemailDelegate, &ZoneDelegate::zoneClicked, this,
            [this](const QModelIndex &index, int zone) {
                const Voicemail voicemail = m_voicemails->at(index.row()).voicemail;
                if (zone == VoicemailDelegate::Play) {
                    AppModel &model = m_model;
                    startTask(&model, [&model, voicemail] {
                        return model.voicemailController().playVoicemail(voicemail);
                    });
                } else if (zone == VoicemailDelegate::Trash)
                    askDelete(voicemail);
            });

    connect(&model.directory(), &DirectoryState::callsHistoryChanged, this, &RecentsView::refresh);
    // The second signal matters although the list itself is unchanged: the play or pause label is
    // part of the row entries.
    for (auto signal :
         {&VoicemailState::voicemailsChanged, &VoicemailState::playingVoicemailChanged})
        connect(&model.voicemail(), signal, this, &RecentsView::refresh);
    connect(&model.session(), &SessionState::voicemailOnChanged, this, &RecentsView::refresh);
    // The loading state decides between the progress and the empty page while there are no calls,
    // so it needs a refresh even when the history does not change.
    connect(&model.directory().callsStatus(), &ListStatus::loadingChanged, this,
            &RecentsView::refresh);
    connect(&model, &AppModel::textsChanged, this, &RecentsView::refresh);
    connect(&model, &AppModel::textsChanged, this, &RecentsView::retext);

    // Paging: the last row may come into view by scrolling, by a resize or by new rows.
    connect(m_callList->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &RecentsView::scheduleLastRowCheck);
    connect(m_callList->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            &RecentsView::scheduleLastRowCheck);
    connect(m_calls, &QAbstractItemModel::rowsInserted, this, &RecentsView::scheduleLastRowCheck);
    connect(m_calls, &QAbstractItemModel::rowsRemoved, this, &RecentsView::scheduleLastRowCheck);
    connect(m_callPages, &QStackedWidget::currentChanged, this, &RecentsView::scheduleLastRowCheck);
    connect(m_lists, &QStackedWidget::currentChanged, this, &RecentsView::scheduleLastRowCheck);
    // Must stay last: it sets the first texts and then runs refresh, which uses the picker, both
    // models and all pages created above.
    retext();
}

// Members of this class are destroyed before the QWidget base deletes child widgets. A dialog left
// until then would emit destroyed when m_pendingDelete is already gone. With no dialog open the
// pointer is null and the delete does nothing.
RecentsView::~RecentsView()
{
    // The alert goes first, while the pending deletion it clears still exists.
    delete m_confirm;
}

void RecentsView::retext()
{
    const Localizer &texts = m_model.localizer();
    setWindowTitle(texts.text(QStringLiteral("recents.title")));
    // The texts must be set before the widths are taken, because the size hints are computed from
    // them. Hints of 120 and 140 make both segments 140 wide; the hint ignores the fixed width, so
    // a shorter language can narrow them again.
    m_callsSegment->setText(texts.text(QStringLiteral("recents.calls")));
    m_voicemailSegment->setText(texts.text(QStringLiteral("recents.voicemail")));
    // Both segments as wide as the wider one.
    const int segmentWidth =
        std::max(m_callsSegment->sizeHint().width(), m_voicemailSegment->sizeHint().width());
    m_callsSegment->setFixedWidth(segmentWidth);
    m_voicemailSegment->setFixedWidth(segmentWidth);
    m_callPages->setEmpty(QStringLiteral("clock"),
                          texts.text(QStringLiteral("recents.emptyCalls")));
    m_voicemailPages->setEmpty(QStringLiteral("recordingtape"),
                               texts.text(QStringLiteral("recents.emptyVoicemail")));
    refresh();
    // Status words, the "new" mark and the button labels are not stored in the entries, so rows
    // can compare equal after a language change. The explicit update makes both lists repaint them
    // anyway.
    m_callList->viewport()->update();
    m_voicemailList->viewport()->update();
}

void RecentsView::setShowsVoicemail(bool voicemail)
{
    // Makes repeated calls, such as a click on the segment already chosen, free of a rebuild.
    if (m_voicemail == voicemail)
        return;
    // Set before refresh, which reads it to choose the list. Checking the segment changes nothing
    // after a click, but moves the picker when the choice comes from code.
    m_voicemail = voicemail;
    (voicemail ? m_voicemailSegment : m_callsSegment)->setChecked(true);
    refresh();
}

void RecentsView::refresh()
{
    // Hiding the picker leaves m_voicemail alone: with voicemail off, the choice is kept but the
    // calls are shown, and the voicemails return if it is switched on again.
    m_picker->setVisible(m_model.session().voicemailOn());
    m_calls->refresh();
    m_voicemails->refresh();
    // Progress is shown only while there is nothing else to show. A reload with calls already
    // present keeps the rows on screen instead of replacing them with the indicator.
    if (m_model.directory().callsStatus().loading() && m_model.directory().callsHistory().isEmpty())
        m_callPages->showPage(ListPages::Progress);
    else if (m_model.directory().callsHistory().isEmpty())
        m_callPages->showPage(ListPages::Empty);
    else
        m_callPages->showPage(ListPages::List);
    // The voicemail list has no progress indicator: only its empty state or its rows.
    m_voicemailPages->showPage(m_model.voicemail().voicemails().isEmpty() ? ListPages::Empty
                                                                          : ListPages::List);
    m_lists->setCurrentWidget(m_voicemail && m_model.session().voicemailOn() ? m_voicemailPages
                                                                             : m_callPages);
}

QString RecentsView::deleteMessage(const Voicemail &voicemail) const
{
    // The caller and when the message was left, so the alert says which one goes.
    QStringList parts{PhoneFormat::display(voicemail.caller)};
    const QString date = voicemail.date.trimmed();
    // The service writes its voicemail times with a blank between the date and the time.
    std::optional<QDateTime> when = DateDisplay::parseISO(date);
    // Tried only if the text did not parse as it stands. In "YYYY-MM-DD hh:mm" the date takes
    // positions 0 to 9, so the blank is at 10 and is replaced by the T of the ISO form. The size
    // test keeps at(10) inside the string.
    if (!when && date.size() > 10 && date.at(10) == QLatin1Char(' '))
        when = DateDisplay::parseISO(date.left(10) + QLatin1Char('T') + date.mid(11));
    // An unreadable date is shown as received rather than hidden; an empty one leaves the message
    // with the caller alone.
    const QString shown =
        when ? DateDisplay::relative(*when, m_model.clock().now(), m_model.settings().language())
             : date;
    if (!shown.isEmpty())
        parts << shown;
    return parts.join(QStringLiteral(" \u00B7 "));
}

void RecentsView::askDelete(const Voicemail &voicemail)
{
    // One confirmation at a time: further requests are ignored while a dialog exists. The QPointer
    // turns null by itself when the dialog is destroyed, which allows the next one.
    if (m_confirm)
        return;
    m_pendingDelete = voicemail;
    const Localizer &texts = m_model.localizer();
    // The button callbacks test this pointer, which becomes null with the view, before they touch
    // its members.
    QPointer<RecentsView> self(this);
    const auto clear = [self] {
        if (self)
            self->m_pendingDelete.reset();
    };
    m_confirm = ConfirmDialog::open(
        this, texts.text(QStringLiteral("recents.deleteVoicemail")), deleteMessage(voicemail),
        {{texts.text(QStringLiteral("common.delete")), ConfirmDialog::Role::Destructive,
          [self, voicemail, clear] {
              if (!self)
                  return;
              // The pending deletion is forgotten before the task starts, which is possible
              // because the task carries its own copy of the voicemail and does not read the
              // member.
              clear();
              AppModel &model = self->m_model;
              startTask(&model, [&model, voicemail] {
                  return model.voicemailController().deleteVoicemail(voicemail);
              });
          }},
         {texts.text(QStringLiteral("common.cancel")), ConfirmDialog::Role::Cancel, clear}});
    // Closing the alert in any way forgets the pending deletion.
    connect(m_confirm, &QObject::destroyed, this, [this] { m_pendingDelete.reset(); });
}

// Folds a burst of signals into one check: new rows can report an insertion and a changed scroll
// range in turn, yet only the first queues a call. Running it from the event loop lets the change
// in progress finish before the row position is measured. With this view as its context, the call
// is dropped if the view is destroyed first.
void RecentsView::scheduleLastRowCheck()
{
    if (m_checkQueued)
        return;
    m_checkQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the check, so a signal raised during it can queue another one instead
            // of being lost.
            m_checkQueued = false;
            checkLastRow();
        },
        Qt::QueuedConnection);
}

void RecentsView::checkLastRow()
{
    const int count = m_calls->rowCount();
    bool inView = false;
    // The row counts as in view only if the user can really see it: the list is visible, the calls
    // are the chosen list, and the rows are shown rather than the progress or empty page.
    if (count > 0 && m_callList->isVisible() && m_lists->currentWidget() == m_callPages &&
        m_callPages->page() == ListPages::List) {
        const QRect last = m_callList->visualRect(m_calls->index(count - 1));
        // Touching the viewport is enough; the last row need not be fully visible.
        inView = last.isValid() && m_callList->viewport()->rect().intersects(last);
    }
    if (!inView) {
        // Forgetting the id when the row leaves the view lets its return ask again, which also
        // gives a new try after a request that brought no rows.
        m_pagedFor.clear();
        return;
    }
    const QString id = m_calls->at(count - 1).key();
    // While the same call stays last and in view, resizes and scroll signals do not repeat the
    // request. If 20 rows end in call A, one page is asked for; when 20 more arrive and end in
    // call B, B asks for another only if it is in view too. A short list thus keeps loading until
    // it fills the viewport or no new last row arrives.
    if (id == m_pagedFor)
        return;
    // Recorded before the task starts, so a check running while the page is still loading finds
    // the id and stops.
    m_pagedFor = id;
    AppModel &model = m_model;
    startTask(&model, [&model] { return model.directoryController().loadMoreCalls(); });
}
