#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QLabel>

#include "kit/tone_label.h"

class QVBoxLayout;
class QWidget;

// The pieces of the settings' grouped forms.
namespace SettingsForm {

// The settings use the kit's tone label.
using ::ToneLabel;

// A group of rows on a rounded fill (radius 10), rows separated by thin lines.
class FormGroup : public QFrame
{
    Q_OBJECT
public:
    explicit FormGroup(QWidget *parent = nullptr);
    // Adds a row (owned from then on).
    void addRow(QWidget *row);
    // A row of a title at the leading side and a value at the trailing side.
    QWidget *addValueRow(QLabel *title, QWidget *value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_rows; // Owned (layout of this).
};

// One section: an upper-cased header (optional), the group, and a footer (optional).
class FormSection : public QWidget
{
    Q_OBJECT
public:
    explicit FormSection(bool header, bool footer, QWidget *parent = nullptr);
    FormGroup *group() const { return m_group; }
    void setHeader(const QString &text);
    void setFooter(const QString &text);
    QLabel *header() const { return m_header; }
    QLabel *footer() const { return m_footer; }

private:
    QLabel *m_header = nullptr; // Owned (child), may be null.
    FormGroup *m_group;         // Owned (child).
    QLabel *m_footer = nullptr; // Owned (child), may be null.
};

// An on/off switch: a 38 by 22 rounded track, tinted when on, with a white knob.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);
    // The on colour; the palette's accent when not set.
    void setTint(const QColor &tint) { m_tint = tint; }
    QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_tint;
};

// A flat button whose text sits at the leading side, in the accent colour (or red when
// destructive), filling the row.
class RowButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit RowButton(bool destructive = false, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // A symbol drawn at the trailing side ("checkmark"); none when empty.
    void setTrailingSymbol(const QString &symbol);
    QString trailingSymbol() const { return m_symbol; }
    // Plain text colour instead of the accent.
    void setPlainStyle(bool plain) { m_plain = plain; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_destructive;
    bool m_plain = false;
    QString m_symbol;
};

// The frame of a list sheet: a column with 16 margins and 12 spacing, opening with the title
// (title 3 font). Returns the column; `title` is set to the title label (child of `sheet`).
QVBoxLayout *sheetColumn(QWidget *sheet, QLabel *&title);

// Adds a scrolled list of rows named `name` to `column`, taking the rest of the height. `rows`
// is set to the widget the rows go into; returns its column, which ends with a stretch.
QVBoxLayout *addRowList(QWidget *sheet, QVBoxLayout *column, const QString &name, int spacing,
                        QWidget *&rows);

// Removes every row of a list made by addRowList, keeping its closing stretch. The rows go
// later, never inside one of their own handlers.
void clearRows(QVBoxLayout *rows);

} // namespace SettingsForm
