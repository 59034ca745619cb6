/*
 * Builds the scan map on a worker thread while other threads steer it and fetch the result.
 * setTarget and setGeometry store new parameters under m_paramLock and set the update event; run()
 * answers with a rebuild: it resizes the cell tables, repaints the regions and reads the scan
 * groups from their start. Without an update, a running scan gets a further pass after each wait
 * of a second, which continues where the last one ended. Code that needs both locks takes
 * m_paramLock before m_imageLock, and the reverse order could deadlock. The cell tables change
 * only with both locks held, so either one is enough to read them.
 */
#include "engine/runtime/event.h"
#include "gui/wizard/scan_progress_model.h"

#include <QMutexLocker>
#include <QPixmap>

#include <algorithm>
#include <cstring>

#include "engine/drives/simple_progress.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/crash_handler.h"
#include "engine/scan/scan_group.h"
#include "engine/scan/scan_interfaces.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_properties.h"

namespace scanview2 {

namespace {

constexpr uint32_t kFileTypeGroup = 0x46540003;
constexpr uint32_t kItemBufferBytes = 65535;
// Wait masks with one bit per event: bit 0 is eUpdate, bit 1 is eStop, so 0x3 waits for both.
constexpr DWORD kBothEvents = 0x3;
constexpr DWORD kUpdateOnly = 0x1;
constexpr DWORD kForever = 0xFFFFFFFF;

}  // namespace

CScanProgressModel::CScanProgressModel()
    : m_events(std::make_unique<CAEventSet>(2, false, 0)), m_buffer(kItemBufferBytes)
{
    m_scratch.reserve(12);
}

CScanProgressModel::~CScanProgressModel()
{
    // The flag is set before the events, so a thread woken by either of them already finds it
    // true.
    m_stopping.store(true);
    m_events->Set(eStop);
    m_events->Set(eUpdate);
    // The thread looks at the stop between items and in every wait, so it
    // ends well within the first bound; the join after it keeps the thread
    // from ever outliving its members.
    if (!wait(5000)) wait();
}

void CScanProgressModel::lookUpEngine()
{
    m_scanItems.reset();
    m_scanner.reset();
    m_scanProgress.reset();
    if (m_driveIndex == -1) return;
    QList<int> candidates{m_driveIndex};
    QList<int> equals;
    if (driveEquals(m_driveIndex, equals))
        for (int e : equals)
            if (e != m_driveIndex) candidates.append(e);
    // The drive itself comes first, then its equals. Each interface is taken from the first
    // candidate that has it, so the three can come from different drives of the list.
    for (int index : candidates) {
        const CDriveHandle drive(index);
        if (!m_scanItems) m_scanItems.attach(driveContainerOf(drive));
        if (!m_scanner) m_scanner.attach(driveRecognizer(drive));
        if (!m_scanProgress) m_scanProgress.attach(driveScanProgress(drive));
        if (m_scanItems && m_scanner && m_scanProgress) break;
    }
}

void CScanProgressModel::setTarget(int driveIndex, bool scanning, bool detailed, const CScanGeometry& geometry,
                                   const QList<ScanRegion>& regions)
{
    QMutexLocker lock(&m_paramLock);
    if (driveIndex == m_driveIndex && scanning == m_scanning && detailed == m_detailed && geometry == m_geometry)
        return;
    if (driveIndex != m_driveIndex) {
        m_driveIndex = driveIndex;
        lookUpEngine();
    }
    m_scanning = scanning;
    m_detailed = detailed;
    m_geometry = geometry;
    if (driveIndex != -1) {
        m_regions = regions;
        m_sectorSize = driveSectorSize(CDriveHandle(driveIndex));
    }
    // Set while m_paramLock is still held: a pass that gets the lock next finds the new values and
    // the event together.
    m_events->Set(eUpdate);
}

void CScanProgressModel::setGeometry(const CScanGeometry& geometry)
{
    QMutexLocker lock(&m_paramLock);
    if (!geometry.isValid() || m_driveIndex == -1 || geometry == m_geometry) return;
    m_geometry = geometry;
    m_events->Set(eUpdate);
}

void CScanProgressModel::copyImage(QPixmap& pixmap)
{
    QMutexLocker lock(&m_imageLock);
    if (m_image.isDirty()) m_image.copyTo(pixmap);
}

QImage CScanProgressModel::imageCopy()
{
    QMutexLocker lock(&m_imageLock);
    // QImage::copy makes a deep copy, so the caller can read it while the worker goes on painting.
    return m_image.image() != nullptr ? m_image.image()->copy() : QImage();
}

bool CScanProgressModel::cellGroups(int cell, QList<GroupCount>& groups)
{
    // m_paramLock alone keeps the tables still here. A cell outside them, as any is before the
    // first rebuild, gives false and leaves the caller's list untouched.
    QMutexLocker lock(&m_paramLock);
    if (cell < 0 || size_t(cell) >= m_cells.size()) return false;
    groups.clear();
    for (const GroupCount& g : m_cells[size_t(cell)]) groups.append(g);
    return true;
}

void CScanProgressModel::sizeCellTables()
{
    QMutexLocker params(&m_paramLock);
    QMutexLocker image(&m_imageLock);
    const size_t wanted = size_t(m_geometry.cellCount());
    // Spare tables wait in m_pool with their memory kept. Going from 100 cells to 60 moves 40
    // tables there, and growing to 80 takes 20 of them back before any new one is made.
    while (m_cells.size() < wanted) {
        if (m_pool.empty()) {
            m_cells.emplace_back();
        } else {
            m_cells.push_back(std::move(m_pool.back()));
            m_pool.pop_back();
        }
    }
    while (m_cells.size() > wanted) {
        m_pool.push_back(std::move(m_cells.back()));
        m_cells.pop_back();
    }
    for (CellTable& table : m_cells) table.clear();
    for (CellTable& table : m_pool) table.clear();
}

bool CScanProgressModel::updatePending()
{
    // The stop counts as pending too. Once this has answered true, the pass must end with false,
    // so that run() rebuilds or returns without waiting for the event again.
    if (m_stopping.load()) return true;
    DWORD which = 0;
    return m_events->Wait(kUpdateOnly, false, &which, 0) == kWaitSignalled;
}

bool CScanProgressModel::updatePass(bool& painted)
{
    if (updatePending()) return false;
    if_ptr<IRScanItems> items;
    {
        QMutexLocker lock(&m_paramLock);
        if (m_driveIndex == -1 || !m_scanItems) return true;
        // The pass holds its own reference because setTarget may reset m_scanItems while the
        // groups are read without m_paramLock.
        items.attach(static_cast<IRScanItems*>(m_scanItems->AddRefInterface(m_scanItems.get())));
    }
    if (!items) return true;
    const uint32_t groupCount = items->GetGroupCount();
    for (uint32_t g = 0; g < groupCount; ++g) {
        CScanGroup* group = items->GetGroup(g);
        if (group == nullptr) continue;
        const char16_t* name = group->GetName();
        if (name == nullptr || name[0] == 0) continue;
        const uint32_t id = group->GetId();
        uint32_t start = 0;
        bool reread = false;
        {
            QMutexLocker lock(&m_paramLock);
            const auto it = m_progress.find(id);
            if (it != m_progress.end() && it->second > 0) {
                // m_progress holds the number of items read, so 10 means that items 0 to 9 are
                // done and reading resumes at item 9, the one to be read again.
                start = it->second - 1;
                reread = true;
            }
        }
        const uint32_t infoSize = group->GetInfoSize();
        // A record is an 8-byte offset, an 8-byte length and the group's info. With 48 info bytes
        // the stride is 64 and a run holds 1023 records; a group whose single record exceeds the
        // buffer is skipped.
        const uint32_t stride = infoSize + 16;
        const uint32_t runLength = kItemBufferBytes / stride;
        if (runLength == 0) continue;
        while (start < group->GetCount()) {
            if (updatePending()) return false;
            const uint32_t copied =
                std::min(group->GetItems(start, runLength, CBufRef(m_buffer.data(), kItemBufferBytes)), runLength);
            // Ends the loop when the group reports more items than it hands out; start would not
            // advance otherwise.
            if (copied == 0) break;
            for (uint32_t r = 0; r < copied; ++r) {
                const uint8_t* record = m_buffer.data() + size_t(r) * stride;
                int64_t offset = 0, length = 0;
                std::memcpy(&offset, record, 8);
                std::memcpy(&length, record + 8, 8);
                // Locked per item, so setTarget waits for one item at most and not for the whole
                // pass.
                QMutexLocker lock(&m_paramLock);
                // Checked again under the lock: the geometry may have changed since the last item,
                // while m_cells still has the size for the old one.
                if (updatePending()) return false;
                if (id == kFileTypeGroup) {
                    uint16_t word = 0;
                    if (infoSize >= 8) std::memcpy(&word, record + 16 + 6, 2);
                    // Unless the low three bits of the word are 4, the item covers one sector.
                    // Info shorter than 8 bytes leaves the word 0 and ends up here as well.
                    if ((word & 0x7) != 4) length = m_sectorSize;
                }
                // The end is the last byte covered: offset 4096 with length 4096 ends at 8191, and
                // so does not touch a cell starting at 8192.
                const int64_t end = length <= 0 ? offset : offset + length - 1;
                const int first = m_geometry.cellOfOffset(offset);
                const int last = m_geometry.cellOfOffset(end);
                // An empty range, so that no cell is passed over unless this is the item read
                // again.
                std::pair<int, int> counted{0, -1};
                if (reread && r == 0) {
                    const auto it = m_lastSpan.find(id);
                    if (it != m_lastSpan.end()) counted = it->second;
                }
                m_lastSpan[id] = {first, last};
                {
                    QMutexLocker image(&m_imageLock);
                    for (int cell = first; cell <= last && size_t(cell) < m_cells.size(); ++cell) {
                        // If the item covered cells 5 to 6 before and now reaches 8, only cells 7
                        // and 8 count it.
                        if (cell >= counted.first && cell <= counted.second) continue;
                        CellTable& table = m_cells[size_t(cell)];
                        auto it = std::find_if(table.begin(), table.end(),
                                               [id](const GroupCount& c) { return c.groupId == id; });
                        if (it == table.end())
                            table.push_back({id, 1});
                        else
                            ++it->count;
                        m_scratch.clear();
                        for (const GroupCount& c : table) m_scratch.append(c);
                        m_image.paintCell(cell, m_scratch);
                        painted = true;
                    }
                }
                // The item read again is already in the count; adding it twice would make the next
                // pass skip an item.
                if (!(reread && r == 0)) ++m_progress[id];
                m_itemsRead.fetch_add(1);
            }
            reread = false;
            start += copied;
        }
    }
    return true;
}

void CScanProgressModel::paintScanAdvance(bool& painted)
{
    QMutexLocker params(&m_paramLock);
    if (!m_scanning || !m_scanProgress || m_scanStart < 0) return;
    uint64_t done = 0;
    if (!QueryInfoQword(m_scanProgress.get(), DI_SIZE, done)) return;
    // The region being read is the first chosen one not yet scanned; the
    // scan has read `done` bytes of it.
    int64_t regionEnd = m_scanStart;
    for (const ScanRegion& region : m_regions)
        if (region.selected && !region.scanned && region.start == m_scanStart) regionEnd = region.start + region.length;
    // With a region at 1000 of length 500, 200 bytes done reach 1200, and 900 stop at 1500. If no
    // region matches, regionEnd equals m_scanStart and nothing is painted.
    const int64_t reached =
        std::min<int64_t>(m_scanStart + int64_t(std::min<uint64_t>(done, INT64_MAX / 2)), regionEnd);
    if (reached <= m_paintedTo) return;
    QMutexLocker image(&m_imageLock);
    m_image.paintRegion({m_paintedTo, reached - m_paintedTo, true, true});
    // The items found there keep their colours.
    const int first = m_geometry.cellOfOffset(m_paintedTo);
    const int last = m_geometry.cellOfOffset(reached - 1);
    for (int cell = first; cell <= last && size_t(cell) < m_cells.size(); ++cell) {
        if (m_cells[size_t(cell)].empty()) continue;
        m_scratch.clear();
        for (const GroupCount& c : m_cells[size_t(cell)]) m_scratch.append(c);
        m_image.paintCell(cell, m_scratch);
    }
    m_paintedTo = reached;
    painted = true;
}

void CScanProgressModel::run()
{
    CrashGuardThread();
    bool rebuild = true;
    for (;;) {
        if (m_stopping.load()) return;
        bool valid, detailed, scanning;
        {
            QMutexLocker lock(&m_paramLock);
            valid = m_driveIndex != -1;
            detailed = m_detailed;
            scanning = m_scanning;
        }
        // Without a drive, or with a finished map and no scan running, the thread sleeps until an
        // event comes.
        if (!valid || (!rebuild && !scanning)) {
            DWORD which = 0;
            if (m_events->Wait(kBothEvents, false, &which, kForever) != kWaitSignalled || which == eStop) return;
            if (m_stopping.load()) return;
            rebuild = true;
            continue;
        }
        if (rebuild) {
            sizeCellTables();
            QMutexLocker params(&m_paramLock);
            QMutexLocker image(&m_imageLock);
            m_progress.clear();
            m_lastSpan.clear();
            m_image.paintRegions(m_geometry, m_regions);
            // The first chosen region not yet scanned is the one being read; -1 keeps
            // paintScanAdvance from painting.
            m_scanStart = -1;
            for (const ScanRegion& region : m_regions)
                if (region.selected && !region.scanned) {
                    m_scanStart = region.start;
                    break;
                }
            m_paintedTo = m_scanStart;
            m_rebuilds.fetch_add(1);
            rebuild = false;
        }
        emit updateStarted();
        bool painted = false;
        if (detailed && !updatePass(painted)) {
            if (m_stopping.load()) return;
            // updatePass has already taken note of the update, so the rebuild is requested here
            // directly.
            rebuild = true;
            continue;
        }
        if (scanning) paintScanAdvance(painted);
        if (painted) emit updateView();
        if (!scanning) emit updateFinished();
        DWORD which = 0;
        const int waited = m_events->Wait(kBothEvents, false, &which, 1000);
        // A timeout leaves rebuild false: a running scan gets its next pass, an idle map goes to
        // the endless wait above.
        if (waited == kWaitTimedOut) continue;
        if (waited != kWaitSignalled || which == eStop || m_stopping.load()) return;
        rebuild = true;
    }
}

}  // namespace scanview2
