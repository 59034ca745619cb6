// Buffer references through which engine interfaces pass memory.
//
// CBufRef is a non-owning {pointer, size in bytes} passed by value; the
// interface it is given to reads the bytes, or fills them where its contract
// says so. A reference to a single UTF-16 unit has size 2.
//
// CABuf owns its heap block {pointer, size in bytes} and frees it when it is
// freed, replaced or destroyed.
#pragma once

#include <cstdint>

struct CBufRef {
    void* data = nullptr;
    uint32_t size = 0;

    CBufRef() noexcept = default;
    CBufRef(void* pointer, uint32_t bytes) noexcept : data(pointer), size(bytes) {}
    // For memory the receiver only reads; the pointer is stored as given.
    CBufRef(const void* pointer, uint32_t bytes) noexcept : data(const_cast<void*>(pointer)), size(bytes) {}

    void Set(void* pointer, uint32_t bytes) noexcept
    {
        data = pointer;
        size = bytes;
    }
};

class CABuf {
public:
    CABuf() noexcept = default;
    // Takes a block of `bytes` bytes (none for 0); on failure the buffer is
    // empty (null, size 0).
    explicit CABuf(uint32_t bytes) noexcept;
    ~CABuf();

    CABuf(const CABuf&) = delete;
    CABuf& operator=(const CABuf&) = delete;

    // Frees the old block first (its contents are not kept), then takes a new
    // one of `bytes` bytes; answers whether the size obtained equals the size
    // asked for (so 0 answers true, a failed allocation false with the buffer
    // empty).
    bool Alloc(uint32_t bytes) noexcept;

    // Frees the block; the buffer is then null with size 0.
    void Free() noexcept;

    void* Data() const noexcept { return m_data; }
    uint32_t Size() const noexcept { return m_size; }

private:
    void* m_data = nullptr;
    uint32_t m_size = 0;
};
