/*
 * Asks a file's I/O object which result it holds for each sector and records the answers in the
 * shared data. execute() works in chunks: it turns the regions reported for a chunk into one state
 * per sector, stores them under the data's mutex and then moves the progress counts. The map
 * painter reads the same data, so the counts move only after the states are in place. The task's
 * own counters are atomic, which lets updateProgress() read them while execute() runs.
 */
#include "gui/filemanager/file_consistency_task.h"

#include <QMutexLocker>

#include <algorithm>
#include <unordered_map>

#include "engine/io/irio.h"
#include "engine/runtime/io_status.h"
#include "engine/runtime/region_list.h"

CFileConsistencyTask::CFileConsistencyTask(int drive, int64_t sectorSize, IRIO* file, const QString& fileName,
                                           const FileConsistencyDataPtr& data, QWidget* parentWidget, bool windowMode)
    : CDriveTask(parentWidget), m_fileName(fileName), m_sectorSize(sectorSize), m_windowMode(windowMode)
{
    Q_UNUSED(drive);
    // Without a file neither m_io nor m_data is set, and execute() then returns false at once. The
    // reference taken here is given back in the destructor.
    if (file != nullptr) {
        m_io = static_cast<IRIO*>(file->AddRefInterface(file));
        m_data = data;
    }
}

CFileConsistencyTask::~CFileConsistencyTask()
{
    if (m_io != nullptr) m_io->Release();
}

void CFileConsistencyTask::updateProgress()
{
    const int64_t done = m_done.load();
    const int64_t total = m_total.load();
    setProgressMessage(tr("%1/%2 sectors checked").arg(done).arg(total));
    if (total == 0) {
        setProgress(0);
        return;
    }
    const int64_t scale = progressScale();
    setProgress(int(std::min<int64_t>(scale * done / std::max<int64_t>(total, 1), scale)));
}

bool CFileConsistencyTask::execute()
{
    if (m_io == nullptr || !m_data) return false;
    const int64_t size = m_io->GetSize();
    if (m_sectorSize <= 0) return false;
    // A trailing partial sector is left out: 1300 bytes in 512-byte sectors count as 2. A file
    // shorter than one sector fails.
    const int64_t sectors = size / m_sectorSize;
    if (sectors <= 0) return false;
    int64_t total = sectors;
    {
        QMutexLocker lock(&m_data->mutex());
        m_data->sectorSize = m_sectorSize;
        m_data->fileSize = size;
        if (m_windowMode) {
            m_data->init(CFileConsistencyData::kWindowCapacity, sectors);
            m_data->resetWindow();
            total = m_data->capacity;
        } else {
            m_data->init(CFileConsistencyData::kWholeFileCapacity, sectors);
            m_data->resetWindow();
            m_data->resetBlocks();
        }
    }
    m_total = total;
    m_done = 0;
    int64_t done = 0;
    std::unordered_map<int64_t, uint32_t> kinds;
    while (done < total) {
        if (isCanceled()) break;
        const int64_t n = std::min<int64_t>(kChunkSectors, total - done);
        if (n <= 0) break;
        int64_t first = done;
        if (m_windowMode) {
            QMutexLocker lock(&m_data->mutex());
            first = m_data->pageStart + done;
        }
        IoRegionsByKind tracker;
        CRIoStatus status;
        status.tracker = &tracker;
        const int64_t covered = m_io->CollectRegions(1, first * m_sectorSize, n * m_sectorSize, &status);
        // No coverage ends the loop, yet execute() still returns true with the states gathered so
        // far; cancelling does the same.
        if (covered < 1) break;
        kinds.clear();
        for (uint32_t k = 0; k < tracker.Count(); ++k) {
            const RegionList& list = tracker.ListAt(k);
            for (uint32_t r = 0; r < list.Count(); ++r) {
                const IoRegion& region = list.At(r);
                const int64_t start = region.start / m_sectorSize;
                const int64_t count = region.length / m_sectorSize;
                // Only the sectors of this chunk matter.
                const int64_t from = std::max(start, first);
                // Clips a region to the chunk: with first and n both 1024, a region of sectors
                // 1000 to 1099 gives 1024 to 1099. A sector listed under several kinds keeps the
                // last one.
                const int64_t to = std::min(start + count, first + n);
                for (int64_t s = from; s < to; ++s) kinds[s] = tracker.KindAt(k);
            }
        }
        const int64_t coveredSectors = std::min(covered / m_sectorSize, n);
        {
            QMutexLocker lock(&m_data->mutex());
            // Every sector of the chunk gets a state, also those the engine
            // did not cover (0, not processed): the positions of the later
            // chunks and the blocks stay where they belong.
            for (int64_t i = 0; i < n; ++i) {
                if (isCanceled()) break;
                SectorState state = kSectorNotProcessed;
                if (i < coveredSectors) {
                    auto it = kinds.find(first + i);
                    if (it != kinds.end()) state = it->second;
                }
                // States are stored by position in the run, not in the file; in window mode
                // position 0 is the page start.
                m_data->setSectorState(done + i, state);
                if (!m_windowMode) m_data->addBlockState(done + i, state);
            }
            done += n;
            m_bytesDone = done * m_sectorSize;
            if (!m_windowMode) m_data->fileChecked = done;
            m_data->runChecked = done;
        }
        m_done = done;
    }
    return true;
}
