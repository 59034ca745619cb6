/*
 * Paints one page of a file's check results into an image on a worker thread, cell by cell. The
 * setters and paging calls change shared settings under the state lock and then set the restart
 * event. On that event run() wipes the cells, and updatePass() draws from m_nextCell up to where
 * the check has got. updateView() announces new drawing and fetchPixmap() hands it out. Progress
 * and states come from the data object, whose mutex the checking task takes too. Nested locks go
 * in the order state, data, image.
 */
#include "engine/runtime/event.h"
#include "gui/filemanager/file_consistency_model.h"

#include <QMutexLocker>

#include <algorithm>
#include <cmath>

#include "engine/runtime/crash_handler.h"
#include "platform/win32/sync_api.h"

CFileConsistencyModel::CFileConsistencyModel() : m_events(std::make_unique<CAEventSet>(2, false, 0))
{
    m_pairs.reserve(12);
}

CFileConsistencyModel::~CFileConsistencyModel()
{
    // The thread sees the quit at its next cell or wait and ends; it is
    // joined, never killed, so no lock it holds is left taken.
    m_quit = true;
    // m_quit is raised before either event, so a pass that uses up the restart event still finds
    // the flag at its next test. wait() must return before the members go, since the thread uses
    // them up to its end.
    m_events->Set(kQuit);
    m_events->Set(kRestart);
    wait();
}

bool CFileConsistencyModel::setFile(int64_t fileId, bool running, bool showCells, const FileMapGeometry& geometry,
                                    const FileMapRegions& regions, const FileConsistencyDataPtr& data)
{
    QMutexLocker state(&m_stateLock);
    if (fileId == m_fileId && running == m_running && showCells == m_showCells && geometry == m_geometry) return false;
    m_fileId = fileId;
    m_running = running;
    m_showCells = showCells;
    m_geometry = geometry;
    m_data = data;
    if (fileId != -1) {
        m_regions = regions;
        if (m_data) {
            QMutexLocker lock(&m_data->mutex());
            // Copied so that pageStep() can work under the state lock alone; without data the
            // former size stays.
            m_sectorSize = int32_t(m_data->sectorSize);
            m_fileSize = m_data->fileSize;
        }
        QMutexLocker image(&m_imageLock);
        m_image.setGeometry(m_geometry, m_regions);
    }
    m_events->Set(kRestart);
    return true;
}

void CFileConsistencyModel::setGeometry(const FileMapGeometry& geometry)
{
    QMutexLocker state(&m_stateLock);
    if (!geometry.isValid() || m_fileId == -1) return;
    if (geometry == m_geometry) return;
    m_geometry = geometry;
    // The signal goes out with the state lock held but not the image lock. The state lock is
    // recursive, so a slot run directly in this thread may call back into the model.
    if (needsSectorDetailLocked()) emit needNewData();
    {
        QMutexLocker image(&m_imageLock);
        m_image.setGeometry(m_geometry, m_regions);
    }
    m_events->Set(kRestart);
}

bool CFileConsistencyModel::fetchPixmap(QPixmap* pixmap)
{
    QMutexLocker image(&m_imageLock);
    if (!m_image.isChanged()) return false;
    return m_image.takePixmap(pixmap);
}

bool CFileConsistencyModel::needsSectorDetail()
{
    QMutexLocker state(&m_stateLock);
    return needsSectorDetailLocked();
}

// Chooses between per-sector states and the coarser blocks. With 512-byte sectors a capacity of
// 65536 reaches 33554432 bytes: 1000 cells of 4096 bytes need 4096000, so sectors are used, while
// 1000 cells of 65536 bytes need 65536000 and take the blocks. The caller holds the state lock but
// not the data's mutex, which is taken here.
bool CFileConsistencyModel::needsSectorDetailLocked()
{
    if (!m_data) return false;
    QMutexLocker lock(&m_data->mutex());
    const int64_t sectorSize = m_data->sectorSize;
    if (sectorSize >= m_geometry.bytesPerCell()) return true;
    return int64_t(m_data->capacity) * sectorSize >= int64_t(m_geometry.cellCount()) * m_geometry.bytesPerCell();
}

int64_t CFileConsistencyModel::pageStep()
{
    QMutexLocker state(&m_stateLock);
    if (m_sectorSize <= 0) return 0;
    // 1000 cells of 4096 bytes show 8000 sectors of 512 bytes, so the step is 7999 and the next
    // page repeats one sector.
    return int64_t(m_geometry.cellCount()) * m_geometry.bytesPerCell() / m_sectorSize - 1;
}

int64_t CFileConsistencyModel::pageStart()
{
    QMutexLocker state(&m_stateLock);
    if (!m_data) return 0;
    QMutexLocker lock(&m_data->mutex());
    return m_data->pageStart;
}

bool CFileConsistencyModel::hasNextPage()
{
    QMutexLocker state(&m_stateLock);
    if (!m_data) return false;
    // pageStep() takes the recursive state lock again; calling it before the data's mutex is taken
    // keeps the lock order.
    const int64_t step = pageStep();
    QMutexLocker lock(&m_data->mutex());
    if (m_data->sectorSize <= 0) return false;
    return m_data->fileSize / m_data->sectorSize - m_data->pageStart - step > 0;
}

bool CFileConsistencyModel::hasPreviousPage()
{
    QMutexLocker state(&m_stateLock);
    if (!m_data) return false;
    QMutexLocker lock(&m_data->mutex());
    return m_data->pageStart > 0;
}

void CFileConsistencyModel::nextPage()
{
    QMutexLocker state(&m_stateLock);
    if (!m_data) return;
    const int64_t step = pageStep();
    {
        QMutexLocker lock(&m_data->mutex());
        if (m_data->sectorSize <= 0) return;
        const int64_t start = m_data->pageStart;
        // With 20000 sectors and a step of 7999 the page starts run 0, 7999, 15998; from there
        // 20000 - 15998 - 7999 is negative and the call does nothing.
        if (m_data->fileSize / m_data->sectorSize - start - step <= 0) return;
        m_data->pageStart = start + step;
    }
    pageChanged();
}

void CFileConsistencyModel::previousPage()
{
    QMutexLocker state(&m_stateLock);
    if (!m_data) return;
    const int64_t step = pageStep();
    {
        QMutexLocker lock(&m_data->mutex());
        m_data->pageStart = std::max<int64_t>(m_data->pageStart - step, 0);
    }
    pageChanged();
}

// Common end of both paging calls, entered with the state lock held and the data's mutex released,
// since the detail test takes it again. The cell counts are not cleared here but by the thread
// when it sees the restart.
void CFileConsistencyModel::pageChanged()
{
    if (needsSectorDetailLocked()) emit needNewData();
    {
        QMutexLocker image(&m_imageLock);
        m_image.repaint(m_regions);
    }
    m_events->Set(kRestart);
}

void CFileConsistencyModel::refresh()
{
    QMutexLocker state(&m_stateLock);
    if (m_fileId == -1) return;
    {
        QMutexLocker image(&m_imageLock);
        m_image.repaint(m_regions);
    }
    m_events->Set(kRestart);
}

bool CFileConsistencyModel::cellStates(int cell, SectorStatePairs* out)
{
    QMutexLocker state(&m_stateLock);
    QMutexLocker image(&m_imageLock);
    if (cell < 0 || size_t(cell) >= m_cells.size()) return false;
    // A local list is used because m_pairs belongs to the drawing thread. The result is appended,
    // so what *out already holds stays.
    SectorStatePairs pairs;
    m_cells[size_t(cell)].pairs(&pairs);
    out->insert(out->end(), pairs.begin(), pairs.end());
    return true;
}

bool CFileConsistencyModel::restartRequested()
{
    if (m_quit.load()) return true;
    // A poll with zero timeout that also uses up the event, so a true answer must lead to a
    // restart or the request is lost. updatePass() passes it on as false, and run() then sets its
    // own flag.
    return m_events->Wait(1u << kRestart, false, nullptr, 0) == kWaitSignalled;
}

void CFileConsistencyModel::run()
{
    CrashGuardThread();
    bool restart = true;
    try {
        for (;;) {
            if (m_quit.load()) return;
            bool hasFile = false, running = false, showCells = false;
            {
                QMutexLocker state(&m_stateLock);
                hasFile = m_fileId != -1;
                running = m_running;
                showCells = m_showCells;
            }
            bool changed = false;
            // Idle when there is no file, or when a file whose check is not running has had its
            // pass; here only an event ends the wait. A running check skips this and uses the
            // one-second wait below.
            if (!hasFile || (!restart && !running)) {
                DWORD which = 0;
                const int result = m_events->Wait((1u << kRestart) | (1u << kQuit), false, &which, INFINITE);
                if (result != kWaitSignalled) return;
                if (which == kQuit) return;
                restart = true;
                continue;
            }
            if (restart) {
                QMutexLocker state(&m_stateLock);
                QMutexLocker image(&m_imageLock);
                // Only this thread resizes m_cells, which is why updatePass() can read its size
                // without the image lock.
                m_cells.resize(size_t(std::max(m_geometry.cellCount(), 0)));
                for (SectorStateCounts& cell : m_cells) cell.clear();
                m_nextCell = 0;
                m_image.setGeometry(m_geometry, m_regions);
                restart = false;
            }
            emit updateStarted();
            if (showCells && !updatePass(&changed)) {
                // The poll in updatePass() has used up the event, so the flag carries the request
                // into the next round.
                restart = true;
                continue;
            }
            if (changed) emit updateView();
            if (!running) emit updateFinished();
            DWORD which = 0;
            const int result = m_events->Wait((1u << kRestart) | (1u << kQuit), false, &which, 1000);
            if (result == kWaitSignalled) {
                if (which == kQuit) return;
                restart = true;
            } else if (result != kWaitTimedOut) {
                return;
            }
        }
    } catch (...) {
        return;
    }
}

bool CFileConsistencyModel::updatePass(bool* changed)
{
    if (restartRequested()) return false;
    FileConsistencyDataPtr data;
    FileMapGeometry geometry;
    {
        QMutexLocker state(&m_stateLock);
        if (m_fileId == -1 || !m_data) return true;
        // Sharing the data and copying the geometry lets the pass go on without the state lock
        // while setFile() installs others; the next poll notices the change.
        data = m_data;
        geometry = m_geometry;
    }
    const bool detail = needsSectorDetail();
    const int64_t perCell = geometry.bytesPerCell();
    int64_t end = 0;
    {
        QMutexLocker lock(&data->mutex());
        const int64_t done = detail ? data->runChecked : data->fileChecked;
        if (data->capacity <= 0 || geometry.cellCount() <= 0 || perCell <= 0) return true;
        if (data->blocks.empty()) return true;
        // Rounds up so that a partly checked cell counts: 100 sectors of 512 bytes are 51200
        // bytes, or 12.5 cells of 4096, giving 13.
        const int64_t reach = (data->sectorSize * done + perCell - 1) / perCell;
        end = std::min<int64_t>(reach, geometry.cellCount());
    }
    for (int64_t c = m_nextCell; c < end; ++c) {
        {
            // Waits out a change under way: the setters set the restart event before they give up
            // this lock, so the poll sees it before another cell is drawn.
            QMutexLocker state(&m_stateLock);
            if (restartRequested()) return false;
        }
        bool incomplete = false;
        // The cell is computed apart and stored under the image lock, which
        // the tool-tip query takes as well.
        SectorStateCounts counts;
        SectorStateCounts* cell = &counts;
        {
            QMutexLocker lock(&data->mutex());
            if (c < 0 || uint64_t(c) >= m_cells.size()) break;
            if (detail) {
                // u is the number of sectors per cell. For u = 2.5, cells 0, 1 and 2 cover states
                // 0-1, 2-4 and 5-6, without gap or overlap; at 1 or less, cell c shows state c.
                const float u = data->sectorSize > 0 ? float(perCell) / float(data->sectorSize) : 1.0f;
                int64_t first = c, last = c;
                if (u > 1.0f) {
                    first = int64_t(u * float(c));
                    last = int64_t(u * float(c) + u - 1.0f);
                }
                const int64_t length = int64_t(data->sectorStates.size());
                if (last >= length)
                    last = length - 1;
                else if (last < first)
                    last = first;
                for (int64_t p = std::max<int64_t>(first, 0); p <= last && p < length; ++p)
                    cell->add(data->sectorStates[size_t(p)]);
            } else {
                // The cell's sectors name its blocks. A block holds the
                // ceiling of totalSectors / blocks consecutive sectors, so
                // spreading the blocks evenly over the cells would misplace
                // every state unless the sector count were a multiple of the
                // block count, and leave the cells past the last filled
                // block unpainted. The block count is the array's own: a
                // window check changes the capacity, not the blocks.
                const int64_t sector = std::max<int64_t>(data->sectorSize, 1);
                const int64_t blockCount = std::max<int64_t>(int64_t(data->blocks.size()), 1);
                const int64_t perBlock = std::max<int64_t>((data->totalSectors + blockCount - 1) / blockCount, 1);
                const int64_t lastSector = std::max<int64_t>(data->totalSectors - 1, 0);
                const int64_t firstSector = std::min(data->pageStart + c * perCell / sector, lastSector);
                const int64_t endSector = std::min(data->pageStart + ((c + 1) * perCell - 1) / sector, lastSector);
                // With 100000 sectors of 512 bytes in 65536 blocks, perBlock is 2; cell 3 of 4096
                // bytes on the first page covers sectors 24 to 31 and so blocks 12 to 15.
                const int64_t first = firstSector / perBlock;
                int64_t last = endSector / perBlock;
                const int64_t length = int64_t(data->blocks.size());
                if (last >= length)
                    last = length - 1;
                else if (last < first)
                    last = first;
                for (int64_t b = std::max<int64_t>(first, 0); b <= last && b < length; ++b) {
                    // An empty block ends the cell early. The cell is still drawn with what was
                    // merged before it, but m_nextCell stays, so the next pass computes it again.
                    if (data->blocks[size_t(b)].isEmpty()) {
                        incomplete = true;
                        break;
                    }
                    cell->merge(data->blocks[size_t(b)]);
                }
            }
            cell->pairs(&m_pairs);
        }
        {
            QMutexLocker image(&m_imageLock);
            if (uint64_t(c) < m_cells.size()) m_cells[size_t(c)] = counts;
            m_image.drawCell(int(c), m_pairs);
        }
        *changed = true;
        if (incomplete) return true;
        m_nextCell = c + 1;
    }
    return true;
}
