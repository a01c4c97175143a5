/*
 * Shows file dialogs for opening and saving without blocking, and hands the chosen paths to a
 * callback once the user is done. Each call creates a dialog that deletes itself on closing, sets
 * its mode, start folder and filter, and returns as soon as it is open. Where the dialog is Qt's
 * own, a helper object attached to it widens the detail columns whenever the list, language or
 * font changes. Cancelling differs: the pick functions report an empty result, while saveAs makes
 * no call.
 */
#include "dialog_file_picker.h"

#include "rules/directory_rules.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace PickerSetup {

QString filter(const QSet<QString> &extensions)
{
    // A QSet has no fixed order, so the patterns are sorted to give the same text each time: png
    // and jpg become "(*.jpg *.png)".
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    patterns.sort();
    return QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
}

QString startFolder(bool images)
{
    const QString folder = QStandardPaths::writableLocation(
        images ? QStandardPaths::PicturesLocation : QStandardPaths::DocumentsLocation);
    // The system may name a folder that was never created, so it is checked before use.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void prepare(QFileDialog *dialog, const QSet<QString> &extensions, bool images)
{
    // Attached before the folder is set, so that the changes setDirectory makes to the list are
    // already watched.
    fitColumns(dialog);
    dialog->setDirectory(startFolder(images));
    // An empty set means every file; filter would turn it into "()", which holds no pattern.
    if (!extensions.isEmpty())
        dialog->setNameFilter(filter(extensions));
}

} // namespace PickerSetup

namespace {

// Widens the detail columns of a file dialog (size, kind, date) to their headers and to what they
// list, in the language and formats of the moment, and the dialog with them as far as its screen
// allows. Qt sizes them once for short English texts. Lives as long as the dialog.
class ColumnFit : public QObject
{
public:
    ColumnFit(QFileDialog *dialog, QTreeView *tree)
        : QObject(dialog), m_dialog(dialog), m_tree(tree)
    {
        m_later.setSingleShot(true);
        // A zero timer runs once control is back in the event loop, so a burst of model changes
        // leads to one fit, after the event that caused it has been handled.
        m_later.setInterval(0);
        connect(&m_later, &QTimer::timeout, this, &ColumnFit::fit);
        dialog->installEventFilter(this);
        watch(tree->model());
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_dialog &&
            (event->type() == QEvent::Show || event->type() == QEvent::LanguageChange ||
             event->type() == QEvent::FontChange))
            m_later.start();
        // The events are only observed; returning true would keep them from the dialog.
        return false;
    }

    void fit()
    {
        if (!m_tree || !m_dialog)
            return;
        // The dialog can give its view another model, and the signals must then come from the new
        // one.
        if (m_tree->model() != m_model)
            watch(m_tree->model());
        QHeaderView *header = m_tree->header();
        // Column 0, the name, keeps its width; the others are only ever widened, so a column the
        // user made wider stays so.
        for (int column = 1; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            // sizeHintForColumn is protected in QTreeView but public in its base class, hence the
            // cast; the call is virtual and still reaches the tree's version.
            const int wanted = std::max(
                header->sectionSizeHint(column),
                static_cast<QAbstractItemView *>(m_tree.data())->sizeHintForColumn(column));
            if (header->sectionSize(column) < wanted)
                header->resizeSection(column, wanted);
        }
        // The whole row in view: the dialog grows by what the columns lack, within its screen.
        const int lacking = header->length() - m_tree->viewport()->width();
        // A hidden dialog is not resized here: its Show event starts another fit.
        if (lacking <= 0 || !m_dialog->isVisible())
            return;
        const QScreen *screen = m_dialog->screen();
        const int room =
            screen ? screen->availableGeometry().width() - m_dialog->frameGeometry().width()
                   : lacking;
        // Columns 100 pixels short with 40 left on the screen grow the dialog by 40. A dialog
        // already wider than the screen has negative room, which counts as 0, so it never shrinks.
        const int grow = std::min(lacking, std::max(0, room));
        if (grow > 0)
            m_dialog->resize(m_dialog->width() + grow, m_dialog->height());
    }

private:
    void watch(QAbstractItemModel *model)
    {
        // Without this, a model no longer shown would go on starting fits.
        if (m_model)
            disconnect(m_model, nullptr, this, nullptr);
        m_model = model;
        if (!model)
            return;
        const auto later = [this] { m_later.start(); };
        connect(model, &QAbstractItemModel::rowsInserted, this, later);
        connect(model, &QAbstractItemModel::dataChanged, this, later);
        connect(model, &QAbstractItemModel::layoutChanged, this, later);
        connect(model, &QAbstractItemModel::modelReset, this, later);
        connect(model, &QAbstractItemModel::headerDataChanged, this, later);
    }

    // These become null when their object is destroyed, which fit and watch test for before use.
    QPointer<QFileDialog> m_dialog;
    QPointer<QTreeView> m_tree;
    QPointer<QAbstractItemModel> m_model;
    QTimer m_later;
};

// An open dialog over `parent` for `kind`, deleted when closed; `done` gets the chosen paths
// (none on cancel) unless `parent` is gone by then.
void openDialog(QWidget *parent, FilePicker::Kind kind, QFileDialog::FileMode mode,
                std::function<void(const QStringList &)> done)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(mode);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const bool images = kind == FilePicker::Kind::Image;
    // A kind that is neither image nor document passes an empty set, so no filter is applied.
    PickerSetup::prepare(dialog,
                         images ? AttachmentRules::imageExtensions()
                         : kind == FilePicker::Kind::Document
                             ? AttachmentRules::documentExtensions()
                             : QSet<QString>(),
                         images);
    // A null parent counts as gone too, so callers must pass a real widget to get an answer.
    QPointer<QWidget> owner(parent);
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, owner, done = std::move(done)](int result) {
                         if (!owner)
                             return;
                         // The dialog can still be read here, because closing only schedules its
                         // deletion.
                         done(result == QDialog::Accepted ? dialog->selectedFiles()
                                                          : QStringList());
                     });
    dialog->open();
}

} // namespace

void DialogFilePicker::pickFile(QWidget *parent, Kind kind, std::function<void(QString)> done)
{
    openDialog(parent, kind, QFileDialog::ExistingFile,
               [done = std::move(done)](const QStringList &files) {
                   // A cancelled dialog gives an empty path, so the caller is always told that the
                   // choice is over while its parent lives.
                   done(files.isEmpty() ? QString() : files.first());
               });
}

void DialogFilePicker::pickFiles(QWidget *parent, Kind kind, std::function<void(QStringList)> done)
{
    openDialog(parent, kind, QFileDialog::ExistingFiles,
               [done = std::move(done)](const QStringList &files) { done(files); });
}

void DialogFilePicker::saveAs(QWidget *parent, const QString &suggestedName,
                              std::function<void(const QString &path)> done)
{
    auto *dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The full path sets the folder as well as the name, so saving starts in the home folder.
    dialog->selectFile(QDir::home().filePath(suggestedName));
    PickerSetup::fitColumns(dialog);
    // fileSelected comes only when the dialog is accepted, so a cancel ends without calling done.
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [done = std::move(done)](const QString &path) {
                         if (done && !path.isEmpty())
                             done(path);
                     });
    dialog->open();
}

void PickerSetup::fitColumns(QFileDialog *dialog)
{
    // Qt's own dialog only: a desktop's dialog has no such columns and sizes itself.
    auto *tree = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    // The name marks a dialog that already has its helper, so calling this again adds no second
    // one. ColumnFit has no Q_OBJECT macro and could not be told apart by type.
    const QString name = QStringLiteral("columnFit");
    if (tree && !dialog->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        (new ColumnFit(dialog, tree))->setObjectName(name);
}
