// CUnitCache: up to 16 consecutive units of the viewed object in memory, so
// the screen, which asks for a few bytes at a time, does not read the data
// source for each of them. It holds the bytes as stored; the data buffer
// lays its changes over them. No lock of its own: it is used under the data
// buffer's lock.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace HEXView {
namespace screenbuffer {
class IDataFile;
}
}  // namespace HEXView

class CUnitCache {
public:
    static constexpr int32_t kMaxUnits = 16;

    explicit CUnitCache(HEXView::screenbuffer::IDataFile* dataSource);

    HEXView::screenbuffer::IDataFile* dataSource() const { return m_dataSource; }
    // 0 outside the object.
    uint8_t byteAt(int64_t position);
    // The bytes delivered: the length cut at the object's end; bytes the
    // source does not deliver are 0.
    int32_t read(int64_t position, int32_t length, void* out);
    // What the data source's write answers; the cached units are read again.
    int32_t write(int64_t position, int32_t length, const void* data);

    uint32_t unitSize() const { return m_unitSize; }
    int64_t firstUnit() const { return m_first; }
    int32_t cachedCount() const { return m_count; }

private:
    bool ensureCached(int64_t a, int64_t b);
    void loadUnit(std::vector<uint8_t>& buffer, int64_t unit);
    bool copyCached(int64_t position, int32_t length, uint8_t* out);
    int64_t objectSize();

    HEXView::screenbuffer::IDataFile* m_dataSource;
    uint32_t m_unitSize;
    int64_t m_first = 0;
    int32_t m_count = 0;
    std::deque<std::vector<uint8_t>> m_units;
};
