// HEXView::screenbuffer::CDataBuffer: the bytes of one data source as the
// user sees them. It keeps the changes typed into the views in memory (a
// stack of bytes per offset, the order in which they were set and a redo
// list), lays them over every read, reads the object through a unit cache
// and carries the current offset, selection and highlight state the views
// share. Undo, redo, write-back, reset and the direct write take changes
// back or write them to the object, each unit only after its volumes were
// locked.
//
// One reentrant critical section serialises the changes, the cache and the
// listener calls; a listener called during a change may read the buffer.
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVector>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "engine/runtime/critical_section.h"
#include "gui/hexview/unit_cache.h"

namespace Drive {
namespace Image {
class CDriveLocker;
}
}  // namespace Drive

namespace HEXView {
namespace screenbuffer {

class IDataFile;

class CDataBuffer {
public:
    class IEvents {
    public:
        virtual void byteChanged(int64_t offset, uint8_t oldValue) = 0;
        virtual void dataChanged() = 0;

    protected:
        ~IEvents() = default;
    };

    struct Range {
        int64_t first = -1;
        int64_t last = -1;
    };

    explicit CDataBuffer(IDataFile* dataFile);
    ~CDataBuffer();
    CDataBuffer(const CDataBuffer&) = delete;
    CDataBuffer& operator=(const CDataBuffer&) = delete;

    IDataFile* dataFile() const { return m_dataFile; }
    int64_t size();
    uint32_t unitSize() const;
    QString unitName() const;
    int64_t unitCount();

    uint8_t readByte(int64_t offset);
    int32_t read(int64_t offset, int32_t count, QByteArray& bytes);
    int32_t read(int64_t offset, int32_t count, void* destination);
    int32_t readUnicode(int64_t offset, int32_t count, QVector<char16_t>& units);
    void setByte(int64_t offset, uint8_t value);
    // Offsets of the changes from `first` to `last`, ascending.
    QList<int64_t> changedOffsets(int64_t first, int64_t last);

    int64_t currentOffset() const { return m_current; }
    void setCurrentOffset(int64_t offset) { m_current = offset; }
    Range selection() const { return m_selection; }
    void setSelection(int64_t a, int64_t b);

    const Range& highlight() const { return m_highlight; }
    const QList<Range>& highlightList() const { return m_highlightList; }
    const QMap<int64_t, QPair<int64_t, int>>& highlightMap() const { return m_highlightMap; }

    void registerListener(IEvents* listener);
    void unregisterListener(IEvents* listener);

    bool levelName(int64_t offset, QString& text, int level);
    bool levelKind(int64_t offset, int& kind, int level);
    int64_t levelSector(int64_t offset, int level);
    int64_t levelRecord(int64_t offset, int level);
    int levelRecordSize(int64_t offset, int level);

    // Taking changes back and writing them.
    bool undo();
    bool redo();
    bool canUndo();
    bool canRedo();
    // Bytes written.
    int64_t writeBack();
    void reset();
    // Only while there are no changes: writes through the cache and tells
    // every listener; 0 when refused.
    int32_t directWrite(int64_t offset, int32_t count, const void* bytes);
    int changeCount();

    // The locker write-back locks each unit with; owned. Tests give their
    // own.
    void setDriveLocker(Drive::Image::CDriveLocker* locker);
    CUnitCache& cache() { return m_cache; }

private:
    int32_t readLocked(int64_t offset, int32_t count, uint8_t* destination);
    uint8_t readByteLocked(int64_t offset);

    IDataFile* m_dataFile;
    std::map<int64_t, std::vector<uint8_t>> m_changes;
    std::vector<int64_t> m_changeList;
    std::vector<std::pair<int64_t, uint8_t>> m_redoList;
    int64_t m_current = 0;
    Range m_selection;
    Range m_highlight;
    QList<Range> m_highlightList;
    QMap<int64_t, QPair<int64_t, int>> m_highlightMap;
    CUnitCache m_cache;
    CriticalSection m_lock;
    std::set<IEvents*> m_listeners;
    Drive::Image::CDriveLocker* m_locker = nullptr;
};

}  // namespace screenbuffer
}  // namespace HEXView
