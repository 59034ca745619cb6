// A byte source for the viewer's tests: an IRIO with its own infos over
// bytes in memory, or over a sparse object of any size whose unset bytes
// are 0. It counts what is read, can cut reads short from a given offset
// and can hand a byte-for-byte parent mapping to a parent object.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/io/irio.h"
#include "engine/objects/info_id.h"
#include "engine/objects/infos.h"
#include "engine/objects/interface_ids.h"

namespace hexview_test {

class CTestIo final : public IRIO, public IRInfos {
public:
    // A new object holding one reference for the caller.
    static CTestIo* make(int64_t size, bool writable)
    {
        auto* io = new CTestIo();
        io->m_size = size;
        io->m_writable = writable;
        return io;
    }

    IRInterface* QueryInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRIO) {
            ++m_refs;
            return static_cast<IRIO*>(this);
        }
        if (id == IID_IRInfos && m_hasInfos) {
            ++m_refs;
            return static_cast<IRInfos*>(this);
        }
        return nullptr;
    }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override
    {
        ++m_refs;
        return part;
    }
    void Release() noexcept override
    {
        if (--m_refs == 0) delete this;
    }

    // An object whose bytes are those of another IRIO (a file on disk),
    // with this object's infos; it keeps its own reference.
    static CTestIo* over(IRIO* inner)
    {
        auto* io = new CTestIo();
        inner->AddRefInterface(inner);
        io->m_inner = inner;
        io->m_size = inner->GetSize();
        io->m_writable = (inner->GetAccessMode() & kIoAccessWrite) != 0;
        return io;
    }

    uint32_t Read(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        ++readCalls;
        // A read that hangs like a failing disk until its request is
        // cancelled.
        while (blockReads && !CRIoStatus::IsCancelRequested(status))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (blockReads) {
            ++cancelledReads;
            return 0;
        }
        if (m_inner != nullptr) return m_inner->Read(buffer, offset, length, status);
        if (offset < 0 || offset >= m_size) return 0;
        int64_t n = std::min<int64_t>(length, m_size - offset);
        if (shortFrom >= 0 && offset + n > shortFrom) n = std::max<int64_t>(0, shortFrom - offset);
        // A short read leaves the rest of the buffer untouched: stale bytes
        // of an earlier read stay there.
        for (int64_t i = 0; i < n; ++i) static_cast<uint8_t*>(buffer)[i] = byteAt(offset + i);
        bytesRead += n;
        return static_cast<uint32_t>(n);
    }
    uint32_t Write(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        ++writeCalls;
        if (m_inner != nullptr) {
            const uint32_t done = m_inner->Write(buffer, offset, length, status);
            bytesWritten += done;
            return done;
        }
        if (!m_writable || offset < 0 || offset >= m_size) return 0;
        const int64_t n = std::min<int64_t>(length, m_size - offset);
        for (int64_t i = 0; i < n; ++i) setByte(offset + i, static_cast<const uint8_t*>(buffer)[i]);
        bytesWritten += n;
        return static_cast<uint32_t>(n);
    }
    uint32_t GetAccessMode() noexcept override { return kIoAccessRead | (m_writable ? kIoAccessWrite : 0); }
    int64_t GetSize() noexcept override { return m_size; }
    uint32_t GetUid() noexcept override { return 1; }
    IRIO* MapRegion(void*, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept override
    {
        if (m_parent == nullptr) return nullptr;
        mapping->kind = kIoMapByteForByte;
        mapping->parentOffset = m_parentOffset + offset;
        mapping->parentLength = length;
        mapping->length = length;
        m_parent->AddRefInterface(static_cast<IRIO*>(m_parent));
        return m_parent;
    }
    int64_t CollectRegions(uint32_t, int64_t, int64_t, CRIoStatus*) noexcept override { return 0; }

    uint32_t GetInfoSize(InfoId id) noexcept override
    {
        auto found = m_infos.find(id);
        return found == m_infos.end() ? kInfoSizeAbsent : static_cast<uint32_t>(found->second.size());
    }
    bool GetInfo(InfoId id, CBufRef buffer) noexcept override
    {
        auto found = m_infos.find(id);
        if (found == m_infos.end()) return false;
        if (buffer.data == nullptr) return true;
        std::memcpy(buffer.data, found->second.data(), std::min<size_t>(buffer.size, found->second.size()));
        return true;
    }

    // Setting up.
    void setDword(InfoId id, uint32_t value)
    {
        m_hasInfos = true;
        std::string bytes(4, '\0');
        std::memcpy(bytes.data(), &value, 4);
        m_infos[id] = bytes;
    }
    void setName(const std::u16string& name)
    {
        m_hasInfos = true;
        std::string bytes((name.size() + 1) * 2, '\0');
        std::memcpy(bytes.data(), name.c_str(), bytes.size());
        m_infos[DI_NAME] = bytes;
    }
    void setInfosPresent() { m_hasInfos = true; }
    // The parent holds this object's bytes from `offset` on; it keeps its
    // own reference.
    void setParent(CTestIo* parent, int64_t offset)
    {
        parent->AddRefInterface(static_cast<IRIO*>(parent));
        if (m_parent != nullptr) m_parent->Release();
        m_parent = parent;
        m_parentOffset = offset;
    }
    void fill(int64_t offset, const std::vector<uint8_t>& bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i) setByte(offset + static_cast<int64_t>(i), bytes[i]);
    }
    uint8_t byteAt(int64_t offset) const
    {
        if (offset < static_cast<int64_t>(m_dense.size())) return m_dense[static_cast<size_t>(offset)];
        auto found = m_sparse.find(offset);
        return found == m_sparse.end() ? 0 : found->second;
    }
    // Bytes up to this size are kept densely.
    void makeDense(size_t bytes) { m_dense = std::vector<uint8_t>(bytes, 0); }

    std::atomic<int64_t> bytesRead{0};
    std::atomic<int64_t> readCalls{0};
    std::atomic<int64_t> bytesWritten{0};
    std::atomic<int64_t> writeCalls{0};
    int64_t shortFrom = -1;  // reads deliver nothing at or past this offset
    std::atomic<bool> blockReads{false};
    std::atomic<int> cancelledReads{0};

private:
    CTestIo() = default;
    ~CTestIo()
    {
        if (m_parent != nullptr) m_parent->Release();
        if (m_inner != nullptr) m_inner->Release();
    }
    void setByte(int64_t offset, uint8_t value)
    {
        if (offset < static_cast<int64_t>(m_dense.size()))
            m_dense[static_cast<size_t>(offset)] = value;
        else
            m_sparse[offset] = value;
    }

    std::atomic<int> m_refs{1};
    int64_t m_size = 0;
    bool m_writable = false;
    bool m_hasInfos = false;
    std::map<InfoId, std::string> m_infos;
    std::vector<uint8_t> m_dense;
    std::map<int64_t, uint8_t> m_sparse;
    CTestIo* m_parent = nullptr;
    int64_t m_parentOffset = 0;
    IRIO* m_inner = nullptr;
};

}  // namespace hexview_test
