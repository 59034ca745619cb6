/*
 * Runs a read check over one file and keeps a map, row numbers, offset editor and buttons in step
 * with it. run() stores the file and a fresh data object, startCheck() hands that object to both
 * the task and the map, and the end slots reload the map and let the task go. The page start in
 * that data, counted in sectors and guarded by its mutex, carries offset jumps and double clicks
 * over to the map. Paging and zoom buttons go straight to the map, whose signals then bring the
 * dialog's own controls up to date.
 */
#include "gui/filemanager/file_map_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "engine/io/irio.h"
#include "gui/app/product_texts.h"
#include "gui/app/visual_style.h"
#include "gui/filemanager/file_consistency_check_widget.h"
#include "gui/filemanager/file_consistency_side_widget.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/task_wiring.h"
#include "gui/widgets/drive_size_widget.h"
#include "gui/widgets/title_widgets.h"

namespace {

// The offset editor: sector size 512, unit set 7, bytes in kilobytes first.
constexpr int kOffsetUnitFlags = 7;
constexpr int kOffsetUnitKind = 2;

// Push buttons in a QDialog are auto-default unless told otherwise, so Return typed in the offset
// editor could click one of them. Both flags are cleared to prevent that.
QPushButton* Button(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setDefault(false);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

CFileMapDialog::CFileMapDialog(QWidget* parent)
    : QDialog(parent, dialogWindowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)
{
    setModal(true);
    setSizeGripEnabled(true);
    setMinimumSize(600, 400);
    setWindowTitle(tr("File Map"));

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Sectors:"), this), 0, 0, Qt::Alignment(Qt::AlignLeft | Qt::AlignHCenter));
    m_title = new CFileTitleWidget(this);
    grid->addWidget(m_title, 0, 1);
    m_rowNumbers = new CFileConsistencySideWidget(this);
    grid->addWidget(m_rowNumbers, 1, 0, Qt::AlignRight);
    m_map = new CFileConsistencyCheckWidget(this);
    grid->addWidget(m_map, 1, 1);
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(tr("Offset"), this));
    m_offset = new CDriveSizeWidget(512, kOffsetUnitFlags, kOffsetUnitKind, this);
    m_offset->setCommitOnReturn(true);
    bar->addWidget(m_offset);
    m_previous = Button(tr("< Previous"), this);
    m_next = Button(tr("Next >"), this);
    m_reset = Button(tr("Reset"), this);
    bar->addWidget(m_previous);
    bar->addWidget(m_next);
    bar->addWidget(m_reset);
    bar->addSpacing(10);
    m_zoomIn = Button(tr("+"), this);
    m_zoomOut = Button(tr("-"), this);
    bar->addWidget(m_zoomIn);
    bar->addWidget(m_zoomOut);
    m_zoomLabel = new QLabel(this);
    m_zoomLabel->hide();
    bar->addWidget(m_zoomLabel);
    bar->addStretch();
    m_closeButton = Button(tr("Close"), this);
    bar->addWidget(m_closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addLayout(bar);

    // Connected only after every widget exists, because the slots use the title, zoom label,
    // offset editor and buttons without null checks.
    connect(m_map, &CFileConsistencyCheckWidget::geomChanged, this, &CFileMapDialog::_onGeomChanged);
    connect(m_map, &CFileConsistencyCheckWidget::pageChanged, this, &CFileMapDialog::_onPageChanged);
    connect(m_map, &CFileConsistencyCheckWidget::restartTask, this, &CFileMapDialog::_onRestartTask);
    connect(m_map, &CFileConsistencyCheckWidget::blockDoubleClicked, this, &CFileMapDialog::_onBlockDoubleClicked);
    connect(m_offset, &CDriveSizeWidget::numberEdited, this, &CFileMapDialog::_onOffsetChanged);
    connect(m_zoomIn, &QPushButton::clicked, m_map, &CFileConsistencyCheckWidget::zoomIn);
    connect(m_zoomOut, &QPushButton::clicked, m_map, &CFileConsistencyCheckWidget::zoomOut);
    connect(m_next, &QPushButton::clicked, m_map, &CFileConsistencyCheckWidget::next);
    connect(m_previous, &QPushButton::clicked, m_map, &CFileConsistencyCheckWidget::previous);
    connect(m_reset, &QPushButton::clicked, m_map, &CFileConsistencyCheckWidget::reset);
    connect(m_closeButton, &QPushButton::clicked, this, &CFileMapDialog::_onDoneBtn);
    m_rowNumbers->setCheckWidget(m_map);
    updateButtons();
}

CFileMapDialog::~CFileMapDialog()
{
    // A cancelled check may still be finishing: its thread keeps its own
    // references to the I/O and the data.
    releaseIo();
}

void CFileMapDialog::releaseIo()
{
    if (m_io != nullptr) m_io->Release();
    m_io = nullptr;
}

// Takes the data lock itself, so the callers here call it with the lock released. Without data the
// size counts as 0.
int64_t CFileMapDialog::fileSize() const
{
    if (!m_data) return 0;
    QMutexLocker lock(&m_data->mutex());
    return m_data->fileSize;
}

// A null I/O object drops the one held from an earlier run but leaves the other fields as they
// were.
bool CFileMapDialog::run(uint32_t sectorSize, IRIO* io, int64_t fileId, const QString& fileName)
{
    setWindowTitle(tr("File Map - %1").arg(fileName));
    if (io == nullptr) {
        releaseIo();
        return false;
    }
    // The new reference is taken before the old one is released, so passing the same I/O object
    // again cannot destroy it in between.
    IRIO* held = static_cast<IRIO*>(io->AddRefInterface(io));
    releaseIo();
    m_io = held;
    m_fileId = fileId;
    m_fileName = fileName;
    m_sectorSize = sectorSize;
    // Each run gets its own data object; a cancelled check that is still finishing keeps writing
    // to the old one and cannot disturb the new map.
    m_data = std::make_shared<CFileConsistencyData>();
    const int64_t size = m_io->GetSize();
    {
        QMutexLocker lock(&m_data->mutex());
        m_data->sectorSize = sectorSize;
        m_data->fileSize = size;
    }
    startCheck();
    m_title->update(m_fileName, size, m_sectorSize, -1);
    m_closeButton->setText(tr("Stop"));
    m_offset->setSectorSize(int(m_sectorSize));
    m_offset->setRange(0, size);
    int64_t pageStart = 0;
    {
        QMutexLocker lock(&m_data->mutex());
        pageStart = m_data->pageStart;
    }
    m_offset->setNumber(pageStart * m_sectorSize);
    // Accepted comes only from _onDoneBtn() with no check running; reject() makes this false.
    return exec() == QDialog::Accepted;
}

// Replaces the current task. Once m_task holds the new one, a late end signal from the old task
// fails the sender() test in the end slots. The map's needsSectorDetail() decides whether the
// check covers just the window or the whole file.
void CFileMapDialog::startCheck()
{
    const bool windowMode = m_map->needsSectorDetail();
    m_task.release();
    m_task.adopt(new CFileConsistencyTask(0, m_sectorSize, m_io, m_fileName, m_data, this, windowMode));
    launchTaskFor(m_task, this,
                  {.done = &CFileMapDialog::_onTaskDone,
                   .canceled = &CFileMapDialog::_onTaskCanceled,
                   .failed = &CFileMapDialog::_onTaskFailed});
    FileMapSource source;
    source.fileId = m_fileId;
    source.regions = {{0, fileSize(), 0, 1}};
    source.data = m_data;
    m_map->setSource(m_fileId, source, true);
    m_rowNumbers->setData(m_data);
    updateButtons();
    relayoutRowNumbers();
}

// Loads the map again from the same data, with -1 in the source's fileId where startCheck() puts
// the real id.
void CFileMapDialog::showFinishedResult()
{
    FileMapSource source;
    source.fileId = -1;
    source.regions = {{0, fileSize(), 0, 1}};
    source.data = m_data;
    m_map->setSource(m_fileId, source, true);
}

// The zoom buttons are set before the busy test and so stay usable during a check. Paging, reset
// and the offset editor are locked while the launcher is busy with any task, not just this
// dialog's.
void CFileMapDialog::updateButtons()
{
    m_zoomIn->setEnabled(m_map->canZoomIn());
    m_zoomOut->setEnabled(m_map->isZoomed());
    if (CDriveTaskLauncher::instance().isBusy()) {
        m_next->setEnabled(false);
        m_previous->setEnabled(false);
        m_reset->setEnabled(false);
        m_offset->setEnabled(false);
        return;
    }
    m_next->setEnabled(m_map->hasNextPage());
    m_previous->setEnabled(m_map->hasPreviousPage());
    m_reset->setEnabled(m_map->canReset());
    m_offset->setEnabled(true);
}

void CFileMapDialog::updateOffset()
{
    if (!m_data) return;
    QMutexLocker lock(&m_data->mutex());
    // The page start is a sector index and the editor takes bytes: page start 8 with 512-byte
    // sectors shows 4096.
    m_offset->setNumber(m_data->pageStart * int64_t(m_sectorSize));
}

void CFileMapDialog::relayoutRowNumbers() { m_rowNumbers->relayout(); }

bool CFileMapDialog::taskRuns() const { return m_task && m_task->isRunning(); }

// Common to the three end slots. It needs m_task still set, so each slot releases the task only
// after this call.
void CFileMapDialog::endCheck()
{
    // The end signal is the thread's last act: once it has returned, the
    // launcher no longer counts the task as busy for updateButtons.
    m_task->wait(5000);
    showFinishedResult();
    m_closeButton->setText(tr("Close"));
}

void CFileMapDialog::_onTaskDone()
{
    // A check replaced by a newer one ends unheard.
    if (sender() != m_task.get()) return;
    // Read now because m_task is empty after the release below. A window check ends without a
    // message box, since paging and jumping can start one repeatedly.
    const bool wholeFile = !m_task || !m_task->windowMode();
    endCheck();
    // Let go of the ended check before the box: while it shows, the map may
    // start its window's check (a resize lands), which is then the dialog's
    // own and is followed to its end.
    m_task.release();
    if (wholeFile)
        QMessageBox::information(this, productNameWithVersion(2, true), tr("File map check has finished."),
                                 QMessageBox::Ok);
    updateButtons();
    m_offset->focusEditor();
}

void CFileMapDialog::_onTaskCanceled()
{
    if (sender() != m_task.get()) return;
    endCheck();
    m_task.release();
    updateButtons();
    m_offset->focusEditor();
}

void CFileMapDialog::_onTaskFailed()
{
    if (sender() != m_task.get()) return;
    endCheck();
    // Released before the box for the same reason as in _onTaskDone(): the box runs an event loop
    // in which the map can start another check.
    m_task.release();
    QMessageBox::critical(this, productNameWithVersion(2, true), tr("File map check has failed."), QMessageBox::Ok);
    updateButtons();
    m_offset->focusEditor();
}

// Tells the caller whether it may go on: true at once when no check runs, false when the user
// declines. No is the default answer, so a stray Return keeps the check going.
bool CFileMapDialog::confirmStop()
{
    if (!taskRuns()) return true;
    if (QMessageBox::question(this, productNameWithVersion(2, true), tr("Stop file map check?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return false;
    m_task->cancel();
    return true;
}

void CFileMapDialog::_onDoneBtn()
{
    // The running task decides, not the button's text. During a check the click only asks to stop,
    // and the dialog stays open whatever the answer; closing takes another click once the check
    // has ended.
    if (taskRuns()) {
        confirmStop();
        return;
    }
    accept();
}

// Escape and the window's close button both arrive here. Unlike the Stop button, a confirmed stop
// also closes the dialog, without waiting for the task's end signal.
void CFileMapDialog::reject()
{
    if (confirmStop()) QDialog::reject();
}

void CFileMapDialog::keyPressEvent(QKeyEvent* event)
{
    // Kept from QDialog, which would look for a default button to click. Escape still passes to
    // the base class and so reaches reject().
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CFileMapDialog::_onGeomChanged()
{
    m_title->update(m_fileName, fileSize(), m_sectorSize, m_map->mapGeometry().bytesPerCell());
    relayoutRowNumbers();
    const int64_t level = m_map->zoomLevel();
    if (level >= 2) {
        // Each level doubles the factor: level 2 shows @2X, level 3 @4X, level 4 @8X. The cap of
        // 62 keeps the shift inside a signed 64-bit value.
        m_zoomLabel->setText(tr("@%1X").arg(qint64(1) << std::min<int64_t>(level - 1, 62)));
        m_zoomLabel->show();
    } else {
        m_zoomLabel->hide();
    }
    updateButtons();
    updateOffset();
}

void CFileMapDialog::_onPageChanged()
{
    updateButtons();
    updateOffset();
    relayoutRowNumbers();
}

void CFileMapDialog::_onRestartTask()
{
    // A request that arrives while any task is busy is dropped, not queued.
    if (CDriveTaskLauncher::instance().isBusy()) return;
    startCheck();
    updateOffset();
    relayoutRowNumbers();
}

void CFileMapDialog::_onOffsetChanged(qint64 offset)
{
    // Offsets at or past the end are ignored, and the zero test protects the division below.
    if (!m_data || m_sectorSize == 0 || offset >= fileSize()) return;
    // Rounds down to the sector holding the byte: offset 1000 with 512-byte sectors gives sector
    // 1, and an offset inside the current first sector changes nothing.
    const int64_t sector = offset / int64_t(m_sectorSize);
    {
        QMutexLocker lock(&m_data->mutex());
        if (sector == m_data->pageStart) return;
        m_data->pageStart = sector;
    }
    // The new page start is already stored at this point. A map that needs sector detail gets a
    // new check; otherwise the data at hand is just loaded again.
    if (m_map->needsSectorDetail())
        _onRestartTask();
    else if (!CDriveTaskLauncher::instance().isBusy())
        showFinishedResult();
    relayoutRowNumbers();
}

void CFileMapDialog::_onBlockDoubleClicked(int block)
{
    int64_t first = 0, last = 0;
    if (!m_map->canZoomIn() || !m_map->cellSectorRange(block, &first, &last)) return;
    {
        // The page moves to the first sector of the clicked cell before zooming. The lock ends
        // with this block because the slots for the map's signals take it too.
        QMutexLocker lock(&m_data->mutex());
        m_data->pageStart = first;
    }
    m_map->zoomIn();
}
