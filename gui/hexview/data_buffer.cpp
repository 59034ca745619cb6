/*
 * Lays unsaved byte edits over a cached data file. Each edited offset keeps a stack of values
 * whose top is what reads return, while two lists remember the order for undo and redo. Edits stay
 * in memory until writeBack merges them unit by unit into the file's bytes, under a drive lock.
 * One lock guards the edits, and public methods call each other while holding it, so
 * CriticalSection must let the same thread enter again. Listeners are called with that lock held.
 */
#include "gui/hexview/data_buffer.h"

#include <cstring>
#include <mutex>

#include "gui/hexview/data_file.h"
#include "gui/tasks/disk_locker.h"

namespace HEXView {
namespace screenbuffer {

CDataBuffer::CDataBuffer(IDataFile* dataFile)
    : m_dataFile(dataFile), m_cache(dataFile), m_locker(new CQTDriveLockerST(1, nullptr))
{
}

CDataBuffer::~CDataBuffer() { delete m_locker; }

// Takes ownership of the locker and deletes the previous one. With null, writeBack stops before
// its first write.
void CDataBuffer::setDriveLocker(Drive::Image::CDriveLocker* locker)
{
    std::lock_guard<CriticalSection> hold(m_lock);
    delete m_locker;
    m_locker = locker;
}

int64_t CDataBuffer::size() { return m_dataFile == nullptr ? 0 : m_dataFile->refreshSize(); }

uint32_t CDataBuffer::unitSize() const { return unitSizeOf(m_dataFile); }

QString CDataBuffer::unitName() const { return unitNameOf(m_dataFile); }

// A partial last unit counts as a whole one: 1025 bytes in units of 512 make 3. Empty data still
// counts as one unit.
int64_t CDataBuffer::unitCount()
{
    const int64_t unit = unitSize();
    const int64_t s = size();
    const int64_t count = s / unit + (s % unit != 0 ? 1 : 0);
    return count < 1 ? 1 : count;
}

// The caller must hold m_lock. The newest edit wins over the cached byte.
uint8_t CDataBuffer::readByteLocked(int64_t offset)
{
    auto found = m_changes.find(offset);
    if (found != m_changes.end() && !found->second.empty()) return found->second.back();
    return m_cache.byteAt(offset);
}

uint8_t CDataBuffer::readByte(int64_t offset)
{
    std::lock_guard<CriticalSection> hold(m_lock);
    return readByteLocked(offset);
}

// Reads the stored bytes, then puts the newest edits on top, limited to the part that was really
// read. A result of zero or less from the cache is returned unchanged.
int32_t CDataBuffer::readLocked(int64_t offset, int32_t count, uint8_t* destination)
{
    if (count < 1) return 0;
    const int32_t done = m_cache.read(offset, count, destination);
    if (done <= 0) return done;
    for (auto it = m_changes.lower_bound(offset); it != m_changes.end() && it->first < offset + done; ++it)
        if (!it->second.empty()) destination[it->first - offset] = it->second.back();
    return done;
}

int32_t CDataBuffer::read(int64_t offset, int32_t count, QByteArray& bytes)
{
    if (count < 1) return 0;
    std::lock_guard<CriticalSection> hold(m_lock);
    // The array keeps the full requested size after a short read, with zeros behind the bytes
    // read; the return value tells how many are real. A count below 1 leaves the array as it was.
    bytes.resize(count);
    std::memset(bytes.data(), 0, static_cast<size_t>(count));
    return readLocked(offset, count, reinterpret_cast<uint8_t*>(bytes.data()));
}

int32_t CDataBuffer::read(int64_t offset, int32_t count, void* destination)
{
    if (count < 1 || destination == nullptr) return 0;
    std::lock_guard<CriticalSection> hold(m_lock);
    return readLocked(offset, count, static_cast<uint8_t*>(destination));
}

// The count is in bytes, and pairs are joined low byte first: 0x41 0x00 gives 0x0041. An odd count
// rounds up, so 5 bytes give 3 units, the last with a high byte of 0. The result is the number of
// bytes read, not of units.
int32_t CDataBuffer::readUnicode(int64_t offset, int32_t count, QVector<char16_t>& units)
{
    std::lock_guard<CriticalSection> hold(m_lock);
    QByteArray bytes;
    const int32_t done = read(offset, count, bytes);
    units.resize(count < 1 ? 0 : count / 2 + (count % 2));
    for (int i = 0; i < units.size(); ++i) {
        const uint8_t low = 2 * i < bytes.size() ? static_cast<uint8_t>(bytes[2 * i]) : 0;
        const uint8_t high = 2 * i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[2 * i + 1]) : 0;
        units[i] = static_cast<char16_t>(low | (high << 8));
    }
    return done;
}

// Offsets outside the data are ignored, so an edit cannot make the data longer.
void CDataBuffer::setByte(int64_t offset, uint8_t value)
{
    std::lock_guard<CriticalSection> hold(m_lock);
    if (offset < 0 || offset >= size()) return;
    const uint8_t before = readByteLocked(offset);
    m_changes[offset].push_back(value);
    m_changeList.push_back(offset);
    // Goes through a copy of the set, so a listener may register or unregister during the call
    // without upsetting the loop.
    for (IEvents* listener : std::set<IEvents*>(m_listeners)) listener->byteChanged(offset, before);
}

// Both ends are included, and the map yields the offsets in ascending order.
QList<int64_t> CDataBuffer::changedOffsets(int64_t first, int64_t last)
{
    std::lock_guard<CriticalSection> hold(m_lock);
    QList<int64_t> offsets;
    for (auto it = m_changes.lower_bound(first); it != m_changes.end() && it->first <= last; ++it)
        offsets.append(it->first);
    return offsets;
}

// Accepts the ends in either order and stores the smaller one first.
void CDataBuffer::setSelection(int64_t a, int64_t b)
{
    m_selection.first = a < b ? a : b;
    m_selection.last = a < b ? b : a;
}

void CDataBuffer::registerListener(IEvents* listener)
{
    std::lock_guard<CriticalSection> hold(m_lock);
    if (listener != nullptr) m_listeners.insert(listener);
}

void CDataBuffer::unregisterListener(IEvents* listener)
{
    std::lock_guard<CriticalSection> hold(m_lock);
    m_listeners.erase(listener);
}

bool CDataBuffer::levelName(int64_t offset, QString& text, int level)
{
    return m_dataFile != nullptr && m_dataFile->levelName(offset, text, level);
}

bool CDataBuffer::levelKind(int64_t offset, int& kind, int level)
{
    return m_dataFile != nullptr && m_dataFile->levelKind(offset, kind, level);
}

int64_t CDataBuffer::levelSector(int64_t offset, int level)
{
    return m_dataFile == nullptr ? 0 : m_dataFile->levelSector(offset, level);
}

int64_t CDataBuffer::levelRecord(int64_t offset, int level)
{
    return m_dataFile == nullptr ? 0 : m_dataFile->levelRecord(offset, level);
}

int CDataBuffer::levelRecordSize(int64_t offset, int level)
{
    return m_dataFile == nullptr ? 0 : m_dataFile->levelRecordSize(offset, level);
}

// ---------------------------------------------------------------------------

bool CDataBuffer::undo()
{
    std::lock_guard<CriticalSection> hold(m_lock);
    if (m_changeList.empty()) return false;
    const int64_t offset = m_changeList.back();
    // Read before the step is taken back, because listeners are told the value shown until now.
    const uint8_t shown = readByteLocked(offset);
    auto found = m_changes.find(offset);
    if (found != m_changes.end() && !found->second.empty()) {
        m_redoList.emplace_back(offset, found->second.back());
        found->second.pop_back();
        // An offset without values is removed, so that changedOffsets and changeCount no longer
        // report it. After edits to 0x20 and 0x30, one undo shows 0x20 and the second shows the
        // stored byte again.
        if (found->second.empty()) m_changes.erase(found);
    }
    m_changeList.pop_back();
    for (IEvents* listener : std::set<IEvents*>(m_listeners)) listener->byteChanged(offset, shown);
    return true;
}

bool CDataBuffer::redo()
{
    std::lock_guard<CriticalSection> hold(m_lock);
    if (m_redoList.empty()) return false;
    const std::pair<int64_t, uint8_t> last = m_redoList.back();
    m_redoList.pop_back();
    // Going through setByte puts the step back on the undo list and notifies the listeners.
    setByte(last.first, last.second);
    return true;
}

bool CDataBuffer::canUndo()
{
    std::lock_guard<CriticalSection> hold(m_lock);
    return !m_changeList.empty();
}

bool CDataBuffer::canRedo()
{
    std::lock_guard<CriticalSection> hold(m_lock);
    return !m_redoList.empty();
}

// Counts edited offsets, not edits: two edits of the same byte count once.
int CDataBuffer::changeCount()
{
    std::lock_guard<CriticalSection> hold(m_lock);
    return static_cast<int>(m_changes.size());
}

// Drops the edits and both histories without notifying the listeners.
void CDataBuffer::reset()
{
    std::lock_guard<CriticalSection> hold(m_lock);
    m_changes.clear();
    m_changeList.clear();
    m_redoList.clear();
}

// Writes whole units, so the edits are merged into the unit's stored bytes first. With 512-byte
// units an edit at 1030 belongs to unit 2, which starts at 1024, and lands at index 6. The result
// is the number of bytes written, which includes the unedited bytes of those units.
int64_t CDataBuffer::writeBack()
{
    std::lock_guard<CriticalSection> hold(m_lock);
    const int64_t unit = unitSize();
    if (unit <= 0 || m_dataFile == nullptr) return 0;
    int64_t written = 0;
    // A short read can leave edits behind the bytes it got. Remembering the unit keeps the loop
    // from choosing it again for ever.
    std::set<int64_t> handled;
    std::vector<uint8_t> block(static_cast<size_t>(unit));
    for (;;) {
        auto next = m_changes.begin();
        while (next != m_changes.end() && handled.count(next->first / unit) != 0) ++next;
        if (next == m_changes.end()) break;
        const int64_t index = next->first / unit;
        handled.insert(index);
        const int64_t start = index * unit;
        const int32_t got = m_cache.read(start, static_cast<int32_t>(unit), block.data());
        if (got <= 0) break;
        const auto end = m_changes.lower_bound(start + got);
        for (auto it = m_changes.lower_bound(start); it != end; ++it)
            if (!it->second.empty()) block[static_cast<size_t>(it->first - start)] = it->second.back();
        // The unit is written only once its volumes are locked: a refused
        // lock (or an object with no place on a drive) stops here and keeps
        // this unit's changes and every later one.
        int drive = -1;
        int64_t driveOffset = 0;
        if (!m_dataFile->driveLocation(drive, driveOffset) || m_locker == nullptr ||
            !m_locker->lockRange(drive, driveOffset + start, unit))
            break;
        const int32_t put = m_cache.write(start, got, block.data());
        if (put != got) break;
        // Edits are dropped once their unit is completely written; a failed or partial write keeps
        // them.
        m_changes.erase(m_changes.lower_bound(start), end);
        written += put;
    }
    // Reached from every exit of the loop, so the locks taken for the units are released after a
    // failure too.
    if (m_locker != nullptr) m_locker->unlockAll();
    if (m_changes.empty()) {
        m_changes.clear();
        m_changeList.clear();
        m_redoList.clear();
    } else {
        // The histories may name edits that are now written and gone from the map, so they are
        // emptied even when some edits remain.
        m_changeList.clear();
        m_redoList.clear();
    }
    return written;
}

// Bypasses the edit layer and is refused with 0 while edits are pending. Listeners hear
// dataChanged after the attempt, whatever number of bytes was written.
int32_t CDataBuffer::directWrite(int64_t offset, int32_t count, const void* bytes)
{
    std::lock_guard<CriticalSection> hold(m_lock);
    if (!m_changes.empty() || count <= 0 || bytes == nullptr) return 0;
    const int32_t done = m_cache.write(offset, count, bytes);
    for (IEvents* listener : std::set<IEvents*>(m_listeners)) listener->dataChanged();
    return done;
}

}  // namespace screenbuffer
}  // namespace HEXView
