// File objects over a memory buffer: CRMemRefIoObj references memory the
// caller owns and keeps alive for the object's lifetime; CRMemStoreIoObj
// holds its own copy. Neither changes size: reads and writes are cut to the
// memory by the common path, and a write never grows it. A read-only object
// refuses writes with 0x2B830000 (media write protected). The access mode
// is 1 also for a writable object. The definition is a type-17 record
// holding the memory's bytes.
#pragma once

#include <cstdint>

#include "engine/io/simple_io_obj.h"

class CRMemoryIoObj : public CRSimpleIoObj {
public:
    int64_t GetSize() noexcept override { return GetMemory().size; }
    uint32_t ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;
    uint32_t WriteImpl(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;
    bool ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept override;

    // Slot 11: the memory the object reads and writes.
    virtual CBufRef GetMemory() noexcept = 0;

    bool IsWritable() const noexcept { return m_writable; }

protected:
    explicit CRMemoryIoObj(bool writable) noexcept : m_writable(writable) {}
    ~CRMemoryIoObj() override = default;

private:
    const bool m_writable;
};

class CRMemRefIoObj final : public CRMemoryIoObj {
public:
    CRMemRefIoObj(CBufRef memory, bool writable) noexcept : CRMemoryIoObj(writable), m_memory(memory) {}
    ~CRMemRefIoObj() override { DestroyBase(); }

    CBufRef GetMemory() noexcept override { return m_memory; }

private:
    const CBufRef m_memory;
};

class CRMemStoreIoObj final : public CRMemoryIoObj {
public:
    // Copies the bytes; Constructed() tells whether the copy was made.
    CRMemStoreIoObj(CBufRef memory, bool writable) noexcept;
    ~CRMemStoreIoObj() override;

    CBufRef GetMemory() noexcept override { return m_memory; }
    bool Constructed() const noexcept { return m_constructed; }

private:
    CBufRef m_memory;
    bool m_constructed = false;
};

// The IRIO of a new object over the caller's memory (referenced, not
// copied), or null.
IRIO* CreateMemRefIo(CBufRef memory, bool writable) noexcept;
// The IRIO of a new object over a copy of the bytes (an empty record gives
// an object of size 0), or null when the copy cannot be allocated.
IRIO* CreateMemStoreIo(CBufRef memory, bool writable) noexcept;

class CRFileObjDefImporter;
// The reader of a type-17 record: a storing, writable object over the
// payload.
IRIO* ImportMemoryIoDef(CRFileObjDefImporter* importer, void* context) noexcept;
