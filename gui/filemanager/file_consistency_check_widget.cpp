/*
 * Shows the per-sector results of a file check as a grid of cells and lets the user zoom, page and
 * inspect it. setSource() takes in the data, computes the grid and hands both to a model that
 * renders on its own thread. The model's queued signals bring control back to the slots here,
 * which repaint, and paintEvent() copies the finished picture and draws frames over it. Zooming
 * and resizing both go through computeGeometry(), and the new grid must reach the model as well as
 * m_geometry. The data record is shared with the check, so its fields are read and written here
 * under its mutex.
 */
#include "gui/filemanager/file_consistency_check_widget.h"

#include <QEnterEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimerEvent>
#include <QToolTip>

#include <algorithm>

#include "gui/filemanager/file_consistency_model.h"
#include "gui/tasks/drive_task_launcher.h"

namespace {

constexpr int kBlinkMs = 500;

bool IsPowerOfTwo(uint64_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The smallest power of two not below `value`; 0 for 0.
uint64_t PowerOfTwoCeiling(uint64_t value)
{
    // Copies the highest set bit into all lower bits, so that adding 1 carries to the next power
    // of two: 5 becomes 4, then 7, then 8. Subtracting first keeps exact powers unchanged, and 0
    // wraps to all ones and back to 0.
    uint64_t v = value - 1;
    for (int shift = 1; shift < 64; shift <<= 1) v |= v >> shift;
    return v + 1;
}

}  // namespace

CFileConsistencyCheckWidget::CFileConsistencyCheckWidget(QWidget* parent) : QWidget(parent)
{
    // With this attribute Qt no longer erases the background, so paintEvent() has to fill the
    // exposed area itself before drawing.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Delivers move events with no button pressed, which the hover frame depends on.
    setMouseTracking(true);
    setFileMapBackground(palette().color(palette().currentColorGroup(), QPalette::Window));
}

// The model's destructor joins its thread before the members it paints
// from go.
CFileConsistencyCheckWidget::~CFileConsistencyCheckWidget() = default;

QString CFileConsistencyCheckWidget::stateName(SectorState state)
{
    switch (state) {
    case kSectorNotProcessed:
        return tr("Not Processed");
    case kSectorSkipped:
        return tr("Skipped");
    case kSectorOk:
        return tr("Ok", "Good sector");
    case kSectorOkWithRetries:
        return tr("Ok With Retries");
    case kSectorUnstable:
        return tr("Unstable");
    case kSectorBad:
        return tr("Bad");
    case kSectorBadIgnored:
        return tr("Bad Ignored");
    default:
        return tr("Unknown");
    }
}

// Switches the widget to another file, or to none when `fileId` is -1. The data must be stored
// before computeGeometry() runs, because that reads m_data.
void CFileConsistencyCheckWidget::setSource(int64_t fileId, const FileMapSource& source, bool force)
{
    // The check counts as running only if the source names the file shown: file 7 with source id 7
    // is running, with source id -1 it is a finished result. Testing for -1 first keeps "no file"
    // from matching "no check".
    const bool running = fileId != -1 && fileId == source.fileId;
    if (fileId == m_fileId && running == m_running && !force) return;
    m_fileId = fileId;
    m_data = source.data;
    m_running = running;
    // The model is created with the first real file and then kept, even when the source is cleared
    // later. Queued connections make the slots run in the widget's thread, and connecting before
    // start() means no early signal is missed.
    if (!m_model && fileId != -1) {
        m_model = std::make_unique<CFileConsistencyModel>();
        connect(m_model.get(), &CFileConsistencyModel::updateView, this, &CFileConsistencyCheckWidget::_onUpdateView,
                Qt::QueuedConnection);
        connect(m_model.get(), &CFileConsistencyModel::updateStarted, this,
                &CFileConsistencyCheckWidget::_onUpdateStarted, Qt::QueuedConnection);
        connect(m_model.get(), &CFileConsistencyModel::updateFinished, this,
                &CFileConsistencyCheckWidget::_onUpdateFinished, Qt::QueuedConnection);
        connect(m_model.get(), &CFileConsistencyModel::needNewData, this, &CFileConsistencyCheckWidget::restartTask,
                Qt::QueuedConnection);
        m_model->start(QThread::InheritPriority);
    }
    if (fileId != -1) {
        m_geometry = computeGeometry(size());
        emit geomChanged();
    }
    if (m_model) {
        m_regions = source.regions;
        // The model ignores a source whose id, state and grid it holds, but
        // a forced one may come with a new page start: paint it again.
        if (!m_model->setFile(m_fileId, m_running, true, m_geometry, m_regions, m_data) && force) m_model->refresh();
    }
    if (fileId != -1)
        startBlinking();
    else
        stopBlinking();
}

// Locks the record's mutex, which is not recursive, so callers must not already hold it. Yields 0
// without data and also for the record's initial size of -1.
int64_t CFileConsistencyCheckWidget::sectorSize() const
{
    if (!m_data) return 0;
    QMutexLocker lock(&m_data->mutex());
    return std::max<int64_t>(m_data->sectorSize, 0);
}

int64_t CFileConsistencyCheckWidget::sectorsPerCell() const
{
    const int64_t sector = sectorSize();
    if (sector <= 0) return 0;
    // Rounds up so that a partly covered sector counts: 5000 bytes per cell with 2048-byte sectors
    // gives 3.
    return (m_geometry.bytesPerCell() + sector - 1) / sector;
}

// Lays out the whole file first, then, above zoom level 1, lays out again with fewer bytes so that
// each cell covers fewer sectors. Without data or with an invalid base grid, the base is returned
// as it is.
FileMapGeometry CFileConsistencyCheckWidget::computeGeometry(const QSize& size) const
{
    FileMapGeometry base;
    if (!m_data) return base;
    int64_t total = 0, sector = 0;
    {
        QMutexLocker lock(&m_data->mutex());
        total = m_data->fileSize;
        sector = m_data->sectorSize;
    }
    base.compute(size, total, sector);
    if (m_zoomLevel == 1 || !base.isValid()) return base;
    const uint64_t perCell = uint64_t((base.bytesPerCell() + sector - 1) / sector);
    // Level 2 halves the sectors per cell, level 3 quarters them, and so on. The cap of 63 keeps
    // the shift defined for a 64-bit value.
    const int shift = int(std::min<int64_t>(m_zoomLevel - 1, 63));
    // Zoomed cells hold a power of two of sectors: at level 2, 8 per cell becomes 4, while 10
    // becomes 5 and is rounded up to 8. If the shift leaves 0, the next line still grants one
    // sector.
    const uint64_t sectors = IsPowerOfTwo(perCell) ? perCell >> shift : PowerOfTwoCeiling(perCell >> shift);
    const int64_t bytesPerCell = std::max<int64_t>(int64_t(sectors) * sector, sector);
    // One page is what the base grid's cells hold at the new scale, but no more than the file: 100
    // cells of 4 sectors make a page of 400 sectors.
    const int64_t pageBytes = std::min<int64_t>(bytesPerCell * base.cellCount(), total);
    FileMapGeometry zoomed;
    zoomed.compute(size, pageBytes, sector);
    return zoomed;
}

void CFileConsistencyCheckWidget::applyZoom(const QSize& size)
{
    m_geometry = computeGeometry(size);
    if (m_model) m_model->setGeometry(m_geometry);
    emit geomChanged();
}

bool CFileConsistencyCheckWidget::canZoomIn() const
{
    return m_geometry.isValid() && m_geometry.bytesPerCell() > sectorSize();
}

bool CFileConsistencyCheckWidget::hasNextPage() const { return m_model && m_model->hasNextPage(); }

bool CFileConsistencyCheckWidget::hasPreviousPage() const { return m_model && m_model->hasPreviousPage(); }

bool CFileConsistencyCheckWidget::canReset() const { return (m_model && m_model->pageStart() > 0) || m_zoomLevel != 1; }

bool CFileConsistencyCheckWidget::needsSectorDetail() const { return m_model && m_model->needsSectorDetail(); }

// Cells count from the page start: with 4 sectors per cell and a page starting at 100, cell 3
// covers 112 to 115. The outputs stay untouched when false is returned.
bool CFileConsistencyCheckWidget::cellSectorRange(int cell, int64_t* first, int64_t* last) const
{
    if (cell < 0 || cell >= m_geometry.cellCount()) return false;
    const int64_t perCell = sectorsPerCell();
    const int64_t page = m_model ? m_model->pageStart() : 0;
    *first = page + perCell * cell;
    *last = *first + perCell - 1;
    return true;
}

void CFileConsistencyCheckWidget::zoomIn()
{
    // Zooming ends once a cell covers no more than one sector, the same limit canZoomIn() reports.
    if (sectorSize() >= m_geometry.bytesPerCell()) return;
    ++m_zoomLevel;
    applyZoom(size());
}

void CFileConsistencyCheckWidget::zoomOut()
{
    if (m_zoomLevel < 2) return;
    --m_zoomLevel;
    applyZoom(size());
}

void CFileConsistencyCheckWidget::next()
{
    if (m_model) m_model->nextPage();
    emit pageChanged();
}

void CFileConsistencyCheckWidget::previous()
{
    if (m_model) m_model->previousPage();
    emit pageChanged();
}

void CFileConsistencyCheckWidget::reset()
{
    if (m_model && m_model->pageStart() > 0) {
        {
            // The lock covers only this write and is released before the model is called.
            QMutexLocker lock(&m_data->mutex());
            m_data->pageStart = 0;
        }
        m_model->refresh();
        emit pageChanged();
    }
    if (m_zoomLevel != 1) {
        m_zoomLevel = 1;
        applyZoom(size());
    }
}

void CFileConsistencyCheckWidget::_onUpdateView()
{
    // A queued signal can still arrive after the source was cleared, and is dropped here.
    if (m_fileId == -1) return;
    update();
    emit progress();
}

void CFileConsistencyCheckWidget::_onUpdateStarted()
{
    startBlinking();
    update();
}

void CFileConsistencyCheckWidget::_onUpdateFinished()
{
    stopBlinking();
    update();
}

void CFileConsistencyCheckWidget::startBlinking()
{
    // Both setSource() and _onUpdateStarted() come here, so a timer already running is kept; -1
    // means there is none.
    if (m_blinkTimer == -1) m_blinkTimer = startTimer(kBlinkMs);
}

void CFileConsistencyCheckWidget::stopBlinking()
{
    if (m_blinkTimer == -1) return;
    killTimer(m_blinkTimer);
    m_blinkTimer = -1;
}

void CFileConsistencyCheckWidget::drawFrame(QPainter* painter, int cell) const
{
    QRect rect;
    if (!m_geometry.cellRect(cell, &rect)) return;
    painter->setPen(QPen(fileMapBackground(), 2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect);
}

// Cheap overlays on the model's picture: blinking and hovering only redraw a frame and need no new
// rendering. The two frames exclude each other through m_running.
void CFileConsistencyCheckWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().window());
    if (m_fileId == -1 || !m_model) return;
    m_model->fetchPixmap(&m_pixmap);
    painter.drawPixmap(0, 0, m_pixmap);
    int64_t offset = 0;
    if (m_running && m_blinkPhase && CDriveTaskLauncher::instance().currentTaskResult(offset)) {
        // An offset at or past the end of the grid's bytes is shown on the last cell.
        const int cell = offset < m_geometry.total() ? m_geometry.cellOfOffset(offset) : m_geometry.cellCount() - 1;
        drawFrame(&painter, cell);
    }
    if (!m_running && m_mouseInside && m_hoveredCell >= 0 && m_hoveredCell < m_geometry.cellCount())
        drawFrame(&painter, m_hoveredCell);
}

void CFileConsistencyCheckWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize size = event->size();
    if (m_fileId == -1 || size.width() <= 0 || size.height() <= 0) return;
    if (m_geometry.size() == size) return;
    const FileMapGeometry geometry = computeGeometry(size);
    if (geometry == m_geometry) return;
    m_geometry = geometry;
    if (m_model) m_model->setGeometry(m_geometry);
    emit geomChanged();
}

void CFileConsistencyCheckWidget::timerEvent(QTimerEvent* event)
{
    // Timers other than the blink timer belong to the base class.
    if (event->timerId() != m_blinkTimer || m_blinkTimer == -1) {
        QWidget::timerEvent(event);
        return;
    }
    m_blinkPhase = !m_blinkPhase;
    update();
}

void CFileConsistencyCheckWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_fileId == -1) return;
    const QPoint at = event->position().toPoint();
    const int cell = m_geometry.cellAt(at.x(), at.y());
    if (cell == m_hoveredCell) return;
    m_hoveredCell = cell;
    // The hovered cell is tracked during a check too, but its frame is drawn only for a finished
    // result, so only then is a repaint needed.
    if (!m_running) update();
}

void CFileConsistencyCheckWidget::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    m_mouseInside = true;
    if (!m_running) update();
}

void CFileConsistencyCheckWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_mouseInside = false;
    if (!m_running) update();
}

void CFileConsistencyCheckWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    const int cell = m_fileId != -1 ? m_geometry.cellAt(at.x(), at.y()) : -1;
    if (cell < 0 || cell >= m_geometry.cellCount()) {
        // Outside the cells the event is left to the parent widget.
        event->ignore();
        return;
    }
    m_hoveredCell = cell;
    update();
    emit blockDoubleClicked(cell);
}

QString CFileConsistencyCheckWidget::cellToolTip(int cell) const
{
    if (m_fileId == -1 || !m_model || cell < 0 || cell >= m_geometry.cellCount()) return QString();
    SectorStatePairs pairs;
    QRect rect;
    if (!m_model->cellStates(cell, &pairs) || pairs.empty() || !m_geometry.cellRect(cell, &rect)) return QString();
    // Computed before the lock below, since sectorsPerCell() takes the same mutex.
    const int64_t perCell = sectorsPerCell();
    const int64_t page = m_model->pageStart();
    const int64_t from = perCell * cell;
    QString text;
    if (m_model->needsSectorDetail()) {
        text = tr("Sector - Result") + QLatin1Char('\n');
        QMutexLocker lock(&m_data->mutex());
        // States are indexed from the page start but printed with file-wide numbers: with 2
        // sectors per cell and a page at 100, cell 3 reads entries 6 and 7 and lists sectors 106
        // and 107. The list stops where the recorded states end.
        for (int64_t j = from; j < from + perCell; ++j) {
            if (j < 0 || j >= int64_t(m_data->sectorStates.size())) break;
            text += QLatin1Char('\n') + QString::number(page + j) + QLatin1Char(' ') +
                    stateName(m_data->sectorStates[size_t(j)]);
        }
    } else {
        text = tr("Sectors %1 - %2").arg(page + from).arg(page + from + perCell - 1) + QLatin1Char('\n');
        for (const auto& [state, count] : pairs)
            text += QLatin1Char('\n') + QString::number(count) + QLatin1Char(' ') + stateName(state);
    }
    return text;
}

bool CFileConsistencyCheckWidget::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && m_fileId != -1 && m_model) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int cell = m_geometry.cellAt(help->pos().x(), help->pos().y());
        const QString text = cellToolTip(cell);
        QRect rect;
        if (!text.isEmpty() && m_geometry.cellRect(cell, &rect)) {
            // Passing the cell's rectangle makes Qt hide the tip once the mouse leaves that cell.
            QToolTip::showText(help->globalPos(), text, this, rect);
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}
