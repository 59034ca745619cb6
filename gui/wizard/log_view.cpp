/*
 * Provides two log panes, each a table over its own CLogModel. Records come in through
 * addLogRecord and go to the model, whose modelChanged signal later makes the pane scroll if its
 * end was in sight. CLogView also writes them to a log file, which applyLogSettings opens or
 * closes according to the stored settings and the command line. Its file state is guarded by
 * m_fileMutex, because records and settings may come from different threads. CSimpleLogView has
 * the table and the clear command alone.
 */
#include "gui/wizard/log_view.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QVBoxLayout>

#include "gui/app/command_line_options.h"
#include "gui/app/file_icon_provider.h"
#include "gui/app/log_front_end.h"
#include "gui/app/param_store.h"
#include "gui/app/product_texts.h"
#include "gui/vfs/program_settings.h"
#include "gui/settings/settings_dialog.h"
#include "gui/vfs/target_file_choosers.h"
#include "gui/app/double_action.h"
#include "gui/widgets/styled_views.h"
#include "gui/widgets/tab_box_widget.h"
#include "gui/vfs/data_provider_path.h"
#include "gui/wizard/log_model.h"

namespace {

// Also the lower limit for the capacity that applyLogSettings takes from the settings.
constexpr int kPaneCapacity = 3000;
// This and the next number are the keys under which applyLogSettings reads the logging switch and
// the message limit.
constexpr int kLogEventsParam = 40;
constexpr int kMaxMessageNumParam = 42;
constexpr int kProgramLogKind = 3;
constexpr int kUserLogKind = 4;
constexpr int kLogSettingsPage = 1;

// The table both panes show their model in.
CStyledTableView* makeLogTable(QWidget* pane, CLogModel* model)
{
    auto* table = new CStyledTableView(pane);
    table->setFrameStyle(0);
    table->setModel(model);
    QHeaderView* vertical = table->verticalHeader();
    vertical->hide();
    // Sets the rows to the smallest height the style allows, so that more records fit in the pane.
    vertical->setDefaultSectionSize(vertical->minimumSectionSize());
    // The message is the last column and takes the width the others leave.
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setHighlightSections(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Becomes the pane's layout. A widget can have just one, so this function is called once per
    // pane.
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table);
    return table;
}

// The pane is the action's parent and deletes it; the caller sets the text.
CDoubleAction* makeAction(QWidget* pane, const char* icon)
{
    return new CDoubleAction(CFileIconProvider::instance().actionIcon(QString::fromLatin1(icon)), pane);
}

// The pane follows new records while the last row before the change was in
// sight: the row now at the bottom edge is that row or a later one, or no
// row reaches the bottom edge. (Asking only for that row at the bottom edge
// would stop the following as soon as a batch of rows first overflows the
// pane.)
bool lastRowWasInSight(QTableView* table, u32 oldCount)
{
    QHeaderView* header = table->verticalHeader();
    if (header == nullptr) return false;
    const QRect area = header->contentsRect();
    // The 2 pixels keep the point inside the header's edges. With 10 old rows, row 9 or a later
    // one at the bottom means follow, while row 5 means that the user has scrolled up. With 0 old
    // rows the limit is -1 and the pane follows in any case.
    const int row = header->logicalIndexAt(QPoint(area.left() + 2, area.bottom() - 2));
    return row == -1 || row >= int(oldCount) - 1;
}

// The table's scroll range follows inserted rows only once the event loop
// has laid it out again, so the scroll to the new bottom is queued.
void scrollToBottomSoon(QTableView* table)
{
    QMetaObject::invokeMethod(table, &QAbstractItemView::scrollToBottom, Qt::QueuedConnection);
}

// May be null, which openLogFile and _onLogFilter both check for.
VirtualPathPtr storedProgramLogPath() { return settings::ProgramSettings::shared()->path(kProgramLogKind); }

}  // namespace

CLogView::CLogView(QWidget* parent) : QWidget(parent)
{
    registerLogPictures();
    m_model = new CLogModel(kPaneCapacity, this);
    m_table = makeLogTable(this, m_model);
    m_filterAction = makeAction(this, "logfilter");
    m_clearAction = makeAction(this, "clearlog");
    m_saveAction = makeAction(this, "savelog");
    connect(m_filterAction, &QAction::triggered, this, &CLogView::_onLogFilter);
    connect(m_clearAction, &QAction::triggered, this, &CLogView::_onLogClear);
    connect(m_saveAction, &QAction::triggered, this, &CLogView::_onLogSave);
    // Sets the texts of the three actions, so it has to come after they are created.
    retranslate();
    connect(m_model, &CLogModel::modelChanged, this, &CLogView::_onModelChanged);
}

CLogView::~CLogView()
{
    // Its owner unregisters the pane before it goes; should it not have,
    // the dispatch thread must not reach a pane being destroyed.
    detachLogView(this);
    // Waits for a record that is just being written before the file is closed.
    QMutexLocker lock(&m_fileMutex);
    if (m_file.isOpen()) {
        m_file.flush();
        m_file.close();
    }
}

QTableView* CLogView::table() const { return m_table; }

void CLogView::retranslate()
{
    m_filterAction->setText(tr("&Log Filter ..."));
    m_filterAction->setStatusTip(tr("Set filter for log messages"));
    m_clearAction->setText(tr("&Clear Log"));
    m_clearAction->setStatusTip(tr("Clear log window"));
    m_saveAction->setText(tr("Save Log to &File..."));
    m_saveAction->setStatusTip(tr("Save log messages to file"));
}

void CLogView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

void CLogView::contextMenuEvent(QContextMenuEvent* event)
{
    // Worked out each time the menu opens, since nothing else keeps the two actions' state up to
    // date.
    const bool rows = !m_model->isEmpty();
    m_clearAction->setEnabled(rows);
    m_saveAction->setEnabled(rows);
    QMenu menu(this);
    menu.addAction(m_filterAction);
    menu.addAction(m_clearAction);
    menu.addAction(m_saveAction);
    menu.exec(event->globalPos());
}

// The model's lock is released before the file's mutex is taken, so a slow disk does not hold up
// the views while they read rows.
void CLogView::addLogRecord(uint32_t flags, uint32_t time, const QString& text)
{
    m_model->addRecord(flags, time, text);
    QMutexLocker lock(&m_fileMutex);
    if (m_file.isOpen()) {
        m_file.writeRecord(flags, time, text);
        // Costs a flush per record but leaves none waiting in a buffer should the program end
        // suddenly.
        if (m_flush) m_file.flush();
    }
}

bool CLogView::isLogFileOpen()
{
    QMutexLocker lock(&m_fileMutex);
    return m_file.isOpen();
}

VirtualPathPtr CLogView::logFilePath()
{
    QMutexLocker lock(&m_fileMutex);
    return m_file.path();
}

// Returns false in one case: logging was wanted and its file could not be opened. It is called
// again after the settings dialog, so it has to cope with a file that is already open.
bool CLogView::applyLogSettings(bool force)
{
    CParamStore& params = CParamStore::instance();
    const bool logEvents = params.getBool(kLogEventsParam);
    const int maxMessages = params.getInt(kMaxMessageNumParam);
    const CCommandLineOptions& options = CCommandLineOptions::instance();
    const bool logOption = options.has(CCommandLineOptions::Log);
    // The setting can raise the capacity but not take it below the pane's own: 500 gives 3000, and
    // 5000 gives 5000.
    m_model->setCapacity(std::max(maxMessages, kPaneCapacity));

    // closeLogFile and openLogFile lock the same mutex again while it is held here, so it has to
    // be a recursive one.
    QMutexLocker lock(&m_fileMutex);
    m_flush = options.has(CCommandLineOptions::Flush);
    // Either the stored setting or the command line option is enough to turn the file on.
    if (!logEvents && !logOption) {
        closeLogFile();
        return true;
    }
    // An open file is left alone unless the caller knows that its path has changed.
    if (m_file.isOpen() && !force) return true;
    closeLogFile();
    // Appending keeps what earlier runs, or the file closed just above, have written.
    m_append = true;
    // The path given on the command line goes before the stored one.
    const VirtualPathPtr path =
        logOption ? VirtualPath::make(options.value(CCommandLineOptions::Log).toString()) : storedProgramLogPath();
    if (openLogFile(path, m_append)) return true;
    closeLogFile();
    // Turning the setting off keeps the next call from trying the same file again, unless the
    // command line asks for it.
    params.setBool(kLogEventsParam, false);
    logMessage(0x2, tr("Auto logging is turned off"));
    return false;
}

bool CLogView::openLogFile(const VirtualPathPtr& path, bool append)
{
    // A missing path fails without a message of its own; a file that cannot be opened is reported
    // as an error.
    if (!path || path->path().isEmpty()) return false;
    QMutexLocker lock(&m_fileMutex);
    if (m_file.open(path, append)) return true;
    logMessage(0x4, tr("Can't open log file: %1").arg(dataProviderPath(path)));
    return false;
}

void CLogView::closeLogFile()
{
    QMutexLocker lock(&m_fileMutex);
    if (m_file.isOpen()) {
        m_file.flush();
        m_file.close();
    }
}

void CLogView::_onLogFilter()
{
    // Read before the dialog runs, since the dialog may change the stored path and the two are
    // compared afterwards.
    const VirtualPathPtr before = storedProgramLogPath();
    {
        settings::CSettingsDialog dialog(this, kLogSettingsPage);
        dialog.exec();
    }
    const VirtualPathPtr after = storedProgramLogPath();
    // With a path missing on either side there is nothing to compare, so an open file stays open.
    // Otherwise a changed path forces the file to be reopened.
    if (!before || !after)
        applyLogSettings(false);
    else
        applyLogSettings(!before->equals(after));
}

// Empties the pane; the log file keeps its records.
void CLogView::_onLogClear() { m_model->clear(); }

void CLogView::_onLogSave()
{
    const VirtualPathPtr path = selectTargetFileToSave(kUserLogKind, this, ProvidersListPtr(), VirtualPathPtr());
    // No path means that no file was chosen, and nothing is saved.
    if (path) saveLog(path);
}

void CLogView::saveLog(const VirtualPathPtr& path)
{
    // A separate file object, so the running log in m_file goes on undisturbed. Opening it writes
    // the heading if the file is empty, and the rows follow.
    CLogFile file;
    if (file.open(path, false)) {
        m_model->saveTo(file);
        file.close();
        return;
    }
    const QString text = tr("Failed to save log to file %1.").arg(dataProviderPath(path));
    // Logged as well as shown, so the failure stays on record after the message box is closed.
    logMessage(0x4, text);
    QMessageBox::critical(this, productNameWithVersion(2, true), text, QMessageBox::Ok);
}

void CLogView::onScrollToTheLast() { m_table->scrollToBottom(); }

// The count from before the change is the one needed: the new rows are already in the table, and
// the question is whether the former last row could be seen.
void CLogView::_onModelChanged(u32 uOldMessagesCount, u32)
{
    if (lastRowWasInSight(m_table, uOldMessagesCount)) scrollToBottomSoon(m_table);
}

CSimpleLogView::CSimpleLogView(QWidget* parent) : QFrame(parent)
{
    registerLogPictures();
    QPalette colours = palette();
    // A plain frame is drawn in the WindowText colour, so changing it in the pane's palette
    // colours the box around the table.
    colours.setColor(QPalette::WindowText, inactiveHighlightColor());
    setPalette(colours);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    m_model = new CLogModel(kPaneCapacity, this);
    m_table = makeLogTable(this, m_model);
    m_clearAction = makeAction(this, "clearlog");
    m_clearAction->setText(tr("&Clear Log"));
    m_clearAction->setStatusTip(tr("Clear log window"));
    connect(m_clearAction, &QAction::triggered, this, &CSimpleLogView::clearLog);
    connect(m_model, &CLogModel::modelChanged, this, &CSimpleLogView::_onModelChanged);
}

// Detached first, while the model still exists; the model is a child object and is deleted later,
// by the base class.
CSimpleLogView::~CSimpleLogView() { detachLogView(this); }

QTableView* CSimpleLogView::table() const { return m_table; }

void CSimpleLogView::contextMenuEvent(QContextMenuEvent* event)
{
    // With no known rows there is nothing to clear, so the command is greyed out.
    m_clearAction->setEnabled(!m_model->isEmpty());
    QMenu menu(this);
    menu.addAction(m_clearAction);
    menu.exec(event->globalPos());
}

// The record goes to the model alone; this pane has no file and therefore needs no mutex.
void CSimpleLogView::addLogRecord(uint32_t flags, uint32_t time, const QString& text)
{
    m_model->addRecord(flags, time, text);
}

void CSimpleLogView::clearLog() { m_model->clear(); }

void CSimpleLogView::onScrollToTheLast() { m_table->scrollToBottom(); }

// Follows new records by the same rule as CLogView.
void CSimpleLogView::_onModelChanged(u32 uOldMessagesCount, u32)
{
    if (lastRowWasInSight(m_table, uOldMessagesCount)) scrollToBottomSoon(m_table);
}
