#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QLabel;
class QListView;
class QProgressBar;
class QWidget;

// Small pieces shared by the chat sheets.
namespace SheetParts {
// A plain-text error line in `color`, hidden until set.
QLabel *errorLine(QWidget *parent, const QColor &color);
// Shows `text` in the error line, or hides it when there is none.
void setError(QLabel *label, const std::optional<QString> &text);
// A list of colleagues with the peer delegate.
QListView *peerList(QWidget *parent);
// The indeterminate progress line shown under a list while it loads.
QProgressBar *progressLine(QWidget *parent);
} // namespace SheetParts
