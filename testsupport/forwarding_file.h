// A file of the target that hands every call to the file it wraps, for
// tests and fuzz targets that watch or bound what a recovery writes: they
// derive from it and replace the calls they look at (WriteNext, mostly).
// It holds the wrapped file's reference and releases it with its own last
// one.
#pragma once

#include <cstdint>

#include "engine/io/irio_sequential.h"
#include "testsupport/counted_part.h"

namespace testsupport {

class ForwardingFile : public CountedPart<IRIOSequential, IID_IRIOSequential> {
public:
    explicit ForwardingFile(IRIOSequential* inner) noexcept : m_inner(inner) {}
    ForwardingFile(const ForwardingFile&) = delete;
    ForwardingFile& operator=(const ForwardingFile&) = delete;

    void Release() noexcept override
    {
        if (--refs == 0) {
            m_inner->Release();
            delete this;
        }
    }
    int64_t Seek(int64_t offset, uint32_t origin) noexcept override { return m_inner->Seek(offset, origin); }
    int64_t Tell() noexcept override { return m_inner->Tell(); }
    int64_t GetSize() noexcept override { return m_inner->GetSize(); }
    uint32_t ReadNext(void* buffer, uint32_t length, IoErrorTriple* error) noexcept override
    {
        return m_inner->ReadNext(buffer, length, error);
    }
    uint32_t WriteNext(const void* buffer, uint32_t length, IoErrorTriple* error) noexcept override
    {
        return m_inner->WriteNext(buffer, length, error);
    }
    uint32_t GetOpenFlags() noexcept override { return m_inner->GetOpenFlags(); }
    bool Flush() noexcept override { return m_inner->Flush(); }

protected:
    virtual ~ForwardingFile() = default;

private:
    IRIOSequential* m_inner;
};

}  // namespace testsupport
