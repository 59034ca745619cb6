/*
 * Runs the life of one result list and turns commands on its rows into signals. A search calls
 * beginFind, then addFoundItem for each match, setLimitReached if it was cut short, and endFind,
 * in that order, because the footer is built from the tallies gathered since beginFind. Commands
 * go the other way: a table row gives a model index, the model gives its key, and the key leaves
 * in a signal with the drive index that beginFind stored. The row arithmetic for selecting and
 * enabling takes row 0 as the header and the last row as the footer.
 */
#include "gui/filemanager/find_view.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

#include "gui/app/file_icon_provider.h"
#include "gui/filemanager/find_result_model.h"
#include "gui/tasks/drive_task_launcher.h"

using file_system::CItemKey;

CFindViewTable::CFindViewTable(QWidget* parent) : CStyledTableView(parent) {}

// Ctrl+A is caught before the base class sees it, since a Qt item view answers that key with
// selectAll(), which does not know that the first and last rows are no items. The modifier is
// tested as a bit, so Ctrl+Shift+A lands here too.
void CFindViewTable::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_A && (event->modifiers() & Qt::ControlModifier) != 0) {
        onSelectAll();
        event->accept();
        return;
    }
    CStyledTableView::keyPressEvent(event);
}

void CFindViewTable::onSelectAll()
{
    QItemSelectionModel* selection = selectionModel();
    if (selection == nullptr || model() == nullptr) return;
    // With a header, three keys and a footer rowCount() is 5, so last is 3 and rows 1 to 3 are
    // selected. With two rows or fewer last is below 1 and the selection stays as it was.
    const int last = model()->rowCount() - 2;
    if (last < 1) return;
    // Select without Clear adds to what is already selected.
    selection->select(QItemSelection(model()->index(1, 0), model()->index(last, 0)),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

CFindView::CFindView(QWidget* parent) : QWidget(parent)
{
    // Has to happen before the first signal is emitted through a queued connection, which can only
    // carry argument types the meta-type system knows by name.
    registerFindSignalTypes();
    // Model, table and actions are children of the pane, so Qt deletes them with it and the
    // destructor has nothing to do.
    m_model = new CFindResultModel(this);
    m_table = new CFindViewTable(this);

    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setModel(m_model);
    m_table->verticalHeader()->hide();
    // Rows are as low as the style allows, to fit many paths into the pane.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->verticalHeader()->minimumSectionSize());
    m_table->horizontalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The column fits its contents, but Qt measures only a limited range of rows around the
    // visible ones, so scrolling has to trigger a new measurement.
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, &CFindView::updateOnScroll);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setShowGrid(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    connect(m_table, &QAbstractItemView::doubleClicked, this, &CFindView::_onItemDoubleClicked);

    const CFileIconProvider& icons = CFileIconProvider::instance();
    // The actions start without text; retranslate() at the end of the constructor names them. It
    // dereferences all nine, so it must not be called before the last of them exists.
    m_copy = new CDoubleAction(this);
    m_clearAll = new CDoubleAction(this);
    m_selectAll = new CDoubleAction(this);
    m_goto = new CDoubleAction(this);
    m_gotoNext = new CDoubleAction(this);
    m_gotoPrev = new CDoubleAction(this);
    m_preview = new CDoubleAction(icons.actionIcon(QStringLiteral("preview")), this);
    m_mark = new CDoubleAction(icons.actionIcon(QStringLiteral("mark")), this);
    m_unmark = new CDoubleAction(icons.actionIcon(QStringLiteral("unmark")), this);
    connect(m_copy, &QAction::triggered, this, &CFindView::copyFileName);
    connect(m_clearAll, &QAction::triggered, this, &CFindView::clear);
    connect(m_selectAll, &QAction::triggered, m_table.data(), &CFindViewTable::onSelectAll);
    connect(m_goto, &QAction::triggered, this, &CFindView::gotoLocation);
    connect(m_gotoNext, &QAction::triggered, this, &CFindView::gotoNextLocation);
    connect(m_gotoPrev, &QAction::triggered, this, &CFindView::gotoPrevLocation);
    connect(m_preview, &QAction::triggered, this, &CFindView::_onPreview);
    connect(m_mark, &QAction::triggered, this, &CFindView::_onMark);
    connect(m_unmark, &QAction::triggered, this, &CFindView::_onUnmark);
    retranslate();
}

CFindView::~CFindView() = default;

// Rebuilds the table of texts on each call, so that tr() looks them up in the language installed
// at that moment.
void CFindView::retranslate()
{
    struct Texts {
        CDoubleAction* action;
        QString text;
        QString tip;
    };
    const Texts texts[] = {
        {m_copy, tr("Copy"), tr("Copy file name to Clipboard")},
        {m_clearAll, tr("Clear All"), tr("Clear find results")},
        {m_selectAll, tr("Select All"), tr("Select All")},
        {m_goto, tr("Go to Location"), tr("Go to file location")},
        {m_gotoNext, tr("Go to Next Location"), tr("Go to next file location")},
        {m_gotoPrev, tr("Go to Previous Location"), tr("Go to previous file location")},
        {m_preview, tr("Preview..."), tr("Preview")},
        {m_mark, tr("Mark"), tr("Mark")},
        {m_unmark, tr("Unmark"), tr("Unmark")},
    };
    for (const Texts& t : texts) {
        t.action->setText(t.text);
        t.action->setStatusTip(t.tip);
    }
}

void CFindView::changeEvent(QEvent* event)
{
    // Only the action texts follow a change of language. The header and footer are finished
    // strings in the model and keep the language they were written in until they are next set.
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

// Starts a new result list: tallies, limit flag and drive index are replaced together, so that
// later signals and the footer refer to this search. For kind 0x200 and the mask *.txt the header
// reads: Find All "File Mask: *.txt", followed by the quoted scope.
void CFindView::beginFind(u32 driveIndex, const CFileFilterCriteria& criteria, const QString& scopeText)
{
    m_matchedFiles = 0;
    m_matchedFolders = 0;
    m_limitReached = false;
    m_driveIndex = driveIndex;
    m_model->clear();
    // The flags word holds other criteria as well; only the bits under the mask tell how the mask
    // text is to be read. A value of 0 means no mask, so the text is not appended below.
    const u32 kind = criteria.flags & kCriteriaMaskModeMask;
    QString label;
    switch (kind) {
    case 0x100:
        label = tr("Regular Expression:");
        break;
    case 0x200:
        label = tr("File Mask:");
        break;
    case 0x300:
        label = tr("File Extensions:");
        break;
    default:
        label = tr("All Files:");
        break;
    }
    if (kind != 0) label += QLatin1Char(' ') + criteria.mask;
    // The two-argument arg() fills both places in one pass. Chained calls would take a %1 or %2
    // typed into the mask for a placeholder.
    m_model->setHeader(tr("Find All \"%1\", \"%2\"").arg(label, scopeText));
}

void CFindView::setView(const file_system::ViewPtr& view) { m_model->setView(view); }

// The tallies grow at once, while the views hear of the row only at the model's next tick; the
// footer therefore counts from the tallies and not from the rows shown.
void CFindView::addFoundItem(const CItemKey& key)
{
    m_model->append(key);
    if (key.isFolderKey())
        ++m_matchedFolders;
    else
        ++m_matchedFiles;
}

void CFindView::setLimitReached() { m_limitReached = true; }

// The order of the tests matters: a reached limit replaces the totals altogether, and a count of
// -1 must be caught before the last branch would print it as a number. With 12 matching files, 500
// files searched and -1 for folders, the footer gives 12 matching files out of 500 and does not
// mention folders.
void CFindView::endFind(qint64 filesSearched, qint64 foldersSearched)
{
    QString text;
    if (m_limitReached)
        text = tr("Found more then %1 matching fragments. Find stopped.").arg(kMatchLimit);
    else if (foldersSearched == -1)
        text = tr("=== Matching files: %1    Total files searched: %2 ===").arg(m_matchedFiles).arg(filesSearched);
    else if (filesSearched == -1)
        text =
            tr("=== Matching folders: %1    Total folders searched: %2 ===").arg(m_matchedFolders).arg(foldersSearched);
    else
        text = tr("=== Matched %1 files and %2 folders out of total %3 files and %4 folders searched ===")
                   .arg(m_matchedFiles)
                   .arg(m_matchedFolders)
                   .arg(filesSearched)
                   .arg(foldersSearched);
    m_model->setFooter(text);
    m_table->scrollToBottom();
}

int CFindView::viewKind() const
{
    const file_system::ViewPtr view = m_model->view();
    return view ? view->viewKind() : -1;
}

// Empties the list only. The tallies and the drive index stay until the next beginFind, so
// clearing during a search does not lower the totals in its footer.
void CFindView::clear() { m_model->clear(); }

// Copies the display text of the selected rows, one per line, in the order the selection model
// returns them, which need not be the order on screen. An empty result leaves the clipboard's
// present contents alone.
void CFindView::copyFileName()
{
    QItemSelectionModel* selection = m_table->selectionModel();
    if (selection == nullptr) return;
    QStringList paths;
    for (const QModelIndex& index : selection->selectedRows(0)) paths.append(index.data(Qt::DisplayRole).toString());
    const QString text = paths.join(QLatin1Char('\n'));
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void CFindView::emitSelected(const QModelIndex& index)
{
    const CItemKey key = m_model->keyAt(index);
    emit vlFindFileSelected(m_driveIndex, u64(key.id), key.isFolderKey());
}

// Reduces the selection to the current row before emitting, so the row the user sees selected is
// the one the signal is about.
void CFindView::gotoLocation()
{
    const QModelIndex current = m_table->currentIndex();
    if (QItemSelectionModel* selection = m_table->selectionModel())
        selection->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    emitSelected(current);
}

// An out-of-range row does not move the current index, but gotoLocation() still runs, so stepping
// past either end announces the current row again.
void CFindView::stepTo(int row)
{
    if (row >= 0 && row < m_model->rowCount()) m_table->setCurrentIndex(m_model->index(row, 0));
    gotoLocation();
}

void CFindView::gotoNextLocation() { stepTo(m_table->currentIndex().row() + 1); }

void CFindView::gotoPrevLocation()
{
    const QModelIndex current = m_table->currentIndex();
    // Without a current row the step passes -1, which stepTo() rejects.
    stepTo(current.isValid() ? current.row() - 1 : -1);
}

void CFindView::updateOnScroll(int)
{
    // Setting the same mode again makes the header recompute the section width, now for the rows
    // scrolled into view.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

void CFindView::_onItemDoubleClicked(QModelIndex idx) { emitSelected(idx); }

void CFindView::_onPreview() { emit findFilePreview(m_driveIndex, m_model->keyAt(m_table->currentIndex())); }

// Rows that yield no valid key are left out of the list. The signal is emitted even if nothing
// remains, so a receiver has to cope with an empty list.
void CFindView::emitMark(bool mark)
{
    recovery::TFileList keys;
    if (QItemSelectionModel* selection = m_table->selectionModel()) {
        for (const QModelIndex& index : selection->selectedIndexes()) {
            const CItemKey key = m_model->keyAt(index);
            if (key.isValid()) keys.append(key);
        }
    }
    emit findFileMark(m_driveIndex, keys, mark);
}

void CFindView::_onMark() { emitMark(true); }

void CFindView::_onUnmark() { emitMark(false); }

// Decides in two parts: the commands on a single place depend on the row under the pointer,
// marking depends on the whole selection. Both are off while a drive task is running; only
// clearing stays available then.
void CFindView::updateActions(const QPoint& pos)
{
    const bool busy = CDriveTaskLauncher::instance().isBusy();
    const int n = m_model->rowCount();
    const QModelIndexList selected =
        m_table->selectionModel() != nullptr ? m_table->selectionModel()->selectedIndexes() : QModelIndexList();
    // The model has one column, so the number of selected indexes equals the number of selected
    // rows.
    const int s = int(selected.size());
    // indexAt() expects viewport coordinates, while pos is relative to the pane.
    const QModelIndex under = m_table->indexAt(m_table->viewport()->mapFrom(this, pos));
    const CItemKey k = m_model->keyAt(under);

    m_clearAll->setEnabled(n > 0);
    if (under.isValid() && k.isValid()) {
        m_copy->setEnabled(!busy);
        m_goto->setEnabled(!busy);
        // n counts the header and footer, so n - 2 is the number of items. With three items n is
        // 5: going to the next is possible from rows 1 and 2 but not from 3, and going back from
        // rows 2 and 3 but not from 1, whose neighbour is the header.
        m_selectAll->setEnabled(!busy && s < n - 2);
        m_preview->setEnabled(!busy && k.isFileKey() && s == 1);
        m_gotoNext->setEnabled(!busy && under.row() < n - 2);
        m_gotoPrev->setEnabled(!busy && under.row() >= 2);
    } else {
        for (CDoubleAction* a : {m_copy, m_goto, m_selectAll, m_preview, m_gotoNext, m_gotoPrev}) a->setEnabled(false);
    }

    bool candidate = !busy && s > 0;
    // A lone row without a valid key has nothing to mark. The size test comes first because
    // first() must not be called on an empty list.
    if (s == 1 && !m_model->keyAt(selected.first()).isValid()) candidate = false;
    m_mark->setEnabled(candidate);
    m_unmark->setEnabled(candidate);
    // Past this point the selection has at least one row, which the first() below relies on.
    if (!candidate) return;
    using file_system::kStateMarked, file_system::kStatePartlyMarked;
    // Folds the states of all selected rows into one. Equal states keep their value and any
    // mixture becomes partly marked, which no later row can undo: marked followed by 0 gives
    // partly marked, and another marked row leaves it so.
    uint32_t combined = m_model->markStateAt(selected.first());
    for (qsizetype i = 1; i < selected.size(); ++i) {
        const uint32_t u = m_model->markStateAt(selected[i]);
        if (u == kStatePartlyMarked)
            combined = kStatePartlyMarked;
        else if (u == kStateMarked && combined != kStateMarked)
            combined = kStatePartlyMarked;
        else if (u == 0 && combined != 0)
            combined = kStatePartlyMarked;
    }
    // A mixed selection leaves both actions enabled; a uniform one disables the action that would
    // change nothing.
    m_mark->setEnabled(combined != kStateMarked);
    m_unmark->setEnabled(combined != 0);
}

void CFindView::contextMenuEvent(QContextMenuEvent* event)
{
    // The enabled states are worked out only here, so they must be refreshed before the menu is
    // shown.
    updateActions(event->pos());
    QMenu menu(this);
    // addAction() does not take ownership, so the menu on the stack can go while the actions live
    // on with the pane.
    menu.addAction(m_copy);
    menu.addAction(m_clearAll);
    menu.addAction(m_selectAll);
    menu.addSeparator();
    menu.addAction(m_goto);
    menu.addAction(m_gotoNext);
    menu.addAction(m_gotoPrev);
    menu.addSeparator();
    menu.addAction(m_preview);
    menu.addAction(m_mark);
    menu.addAction(m_unmark);
    menu.exec(event->globalPos());
}
