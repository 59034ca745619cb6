#include "gui/hexview/unit_cache.h"

#include <cstring>

#include "gui/hexview/data_file.h"

using HEXView::screenbuffer::IDataFile;

CUnitCache::CUnitCache(IDataFile* dataSource)
    : m_dataSource(dataSource), m_unitSize(HEXView::screenbuffer::unitSizeOf(dataSource))
{
    if (m_unitSize == 0) m_unitSize = 1;
}

int64_t CUnitCache::objectSize() { return m_dataSource == nullptr ? 0 : m_dataSource->refreshSize(); }

void CUnitCache::loadUnit(std::vector<uint8_t>& buffer, int64_t unit)
{
    buffer.assign(m_unitSize, 0);
    const int64_t start = unit * static_cast<int64_t>(m_unitSize);
    const int64_t size = objectSize();
    int64_t length = static_cast<int64_t>(m_unitSize);
    if (start + length > size) length = size - start;
    if (length <= 0 || m_dataSource == nullptr) return;
    const uint32_t done = m_dataSource->read(start, buffer.data(), static_cast<int32_t>(length));
    if (done < static_cast<uint64_t>(length)) std::memset(buffer.data() + done, 0, static_cast<size_t>(length - done));
}

bool CUnitCache::ensureCached(int64_t a, int64_t b)
{
    const int64_t n = b - a + 1;
    if (n > kMaxUnits || n < 1) return false;
    if (a < m_first) {
        const int64_t d = m_first - a;
        int64_t k;
        if (d >= kMaxUnits) {
            m_count = 0;
            while (static_cast<int64_t>(m_units.size()) < n) m_units.emplace_back();
            k = n;
        } else {
            k = d;
            if (k + m_count > kMaxUnits) m_count = static_cast<int32_t>(kMaxUnits - k);
            for (int64_t i = 0; i < k; ++i) {
                // A spare buffer at the back gives its storage to the new front.
                std::vector<uint8_t> storage;
                if (static_cast<int64_t>(m_units.size()) > i + m_count) {
                    storage.swap(m_units.back());
                    m_units.pop_back();
                }
                m_units.push_front(std::move(storage));
            }
        }
        for (int64_t i = 0; i < k; ++i) loadUnit(m_units[static_cast<size_t>(i)], a + i);
        m_count = static_cast<int32_t>(m_count + k);
        m_first = a;
    }
    if (b >= m_first + m_count) {
        const int64_t excess = b - (kMaxUnits - 1) - m_first;
        if (excess < m_count) {
            for (int64_t i = 0; i < excess; ++i) {
                std::vector<uint8_t> storage;
                storage.swap(m_units.front());
                m_units.pop_front();
                m_units.push_back(std::move(storage));
                --m_count;
                ++m_first;
            }
        } else {
            m_count = 0;
            m_first = a;
        }
        for (int64_t k = m_first + m_count; k <= b; ++k) {
            if (static_cast<int64_t>(m_units.size()) <= m_count) m_units.emplace_back();
            loadUnit(m_units[static_cast<size_t>(m_count)], k);
            ++m_count;
        }
    }
    return true;
}

bool CUnitCache::copyCached(int64_t position, int32_t length, uint8_t* out)
{
    const int64_t u = static_cast<int64_t>(m_unitSize);
    const int64_t i = position / u;
    const int64_t e = (position + length - 1) / u;
    if (!ensureCached(i, e)) return false;
    const int64_t o = position % u;
    const int64_t t = (u - (position + length) % u) % u;
    auto unit = [this](int64_t index) { return m_units[static_cast<size_t>(index - m_first)].data(); };
    if (i == e) {
        std::memcpy(out, unit(i) + o, static_cast<size_t>(u - o - t));
        return true;
    }
    std::memcpy(out, unit(i) + o, static_cast<size_t>(u - o));
    out += u - o;
    for (int64_t k = i + 1; k < e; ++k) {
        std::memcpy(out, unit(k), static_cast<size_t>(u));
        out += u;
    }
    std::memcpy(out, unit(e), static_cast<size_t>(u - t));
    return true;
}

uint8_t CUnitCache::byteAt(int64_t position)
{
    uint8_t value = 0;
    return read(position, 1, &value) == 1 ? value : 0;
}

int32_t CUnitCache::read(int64_t position, int32_t length, void* out)
{
    if (position < 0 || out == nullptr) return 0;
    const int64_t size = objectSize();
    int64_t l = length;
    if (position + l > size) {
        if (position >= size) return 0;
        l = size - position;
    }
    if (l <= 0) return 0;
    auto* bytes = static_cast<uint8_t*>(out);
    if (copyCached(position, static_cast<int32_t>(l), bytes)) return static_cast<int32_t>(l);
    // More than 16 units: straight from the data source.
    const uint32_t done = m_dataSource->read(position, bytes, static_cast<int32_t>(l));
    if (done < static_cast<uint64_t>(l)) std::memset(bytes + done, 0, static_cast<size_t>(l - done));
    return static_cast<int32_t>(l);
}

int32_t CUnitCache::write(int64_t position, int32_t length, const void* data)
{
    if (length <= 0 || m_dataSource == nullptr) return 0;
    const uint32_t done = m_dataSource->write(position, data, length);
    for (int32_t i = 0; i < m_count; ++i) loadUnit(m_units[static_cast<size_t>(i)], m_first + i);
    return static_cast<int32_t>(done);
}
