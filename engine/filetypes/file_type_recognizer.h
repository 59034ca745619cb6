// The recognisers: which registered file type, if any, begins in a block of
// data. Two per process, the general one (kind 0) and the raw-scan one
// (kind 1, without NO_SCAN types), each filled from the registry's commits.
// Four bitmaps over the first four 16-bit words of the data select the
// candidates, so most blocks are compared with few types; Recognize only
// reads and allocates nothing, so any number of threads may call it.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"
#include "engine/runtime/dyn_array.h"

class CRFileTypesRecognizer {
public:
    virtual bool NextType(uint32_t* id, uint64_t* cursor) const noexcept = 0;
    virtual bool AddType(uint32_t id) noexcept = 0;
    virtual void Clear() noexcept = 0;
    virtual uint32_t GetMaxWindowEnd() const noexcept = 0;
    virtual uint32_t GetWindowStartCount() const noexcept = 0;
    virtual uint32_t GetWindowStartAt(uint32_t index) const noexcept = 0;
    virtual const CRFileType* Recognize(CBufRef span, FileTypeMatch* result) const noexcept = 0;
    virtual ~CRFileTypesRecognizer() = default;
    virtual uint32_t GetKind() const noexcept = 0;
};

class CRFileTypesRecognizerImp : public CRFileTypesRecognizer {
public:
    explicit CRFileTypesRecognizerImp(uint32_t kind) noexcept;
    ~CRFileTypesRecognizerImp() override = default;

    bool NextType(uint32_t* id, uint64_t* cursor) const noexcept override;
    bool AddType(uint32_t id) noexcept override;
    void Clear() noexcept override;
    uint32_t GetMaxWindowEnd() const noexcept override { return m_maxWindowEnd; }
    uint32_t GetWindowStartCount() const noexcept override { return m_windowStarts.Count(); }
    uint32_t GetWindowStartAt(uint32_t index) const noexcept override;
    const CRFileType* Recognize(CBufRef span, FileTypeMatch* result) const noexcept override;
    uint32_t GetKind() const noexcept override { return m_kind; }

    // The cut of the type array, for tests and tools.
    uint32_t LevelEnd(uint32_t level) const noexcept { return m_levelEnds[level]; }
    uint32_t ByteEnd(uint32_t byte) const noexcept { return m_byteEnds[byte]; }
    uint32_t TypeCount() const noexcept { return m_types.Count(); }
    const CRFileType* TypeAt(uint32_t index) const noexcept { return m_types[index]; }
    bool WordBit(uint32_t bitmap, uint16_t word) const noexcept
    {
        return (m_bitmaps[bitmap][word >> 6] >> (word & 63) & 1) != 0;
    }

    // The word test run before a type's Match: when the span holds the
    // word at `offset`, Match can only succeed if it is one of `words`.
    // A count of 0 tests nothing.
    struct WordFilter {
        uint32_t offset = 0;
        uint32_t count = 0;
        uint16_t words[4] = {};
    };

private:
    bool InsertType(const CRFileTypeDescriptor* type, uint32_t position) noexcept;

    uint64_t m_bitmaps[4][1024];
    uint32_t m_levelEnds[4];
    uint32_t m_byteEnds[256];
    CADynArray<const CRFileType*> m_types;
    CADynArray<WordFilter> m_filters;  // one per type, in the same order
    uint32_t m_kind;
    uint32_t m_maxWindowEnd = 0;
    CADynArray<uint32_t> m_windowStarts;
};

// Kind 1: the raw-scan recogniser; any other value: the general one. Both
// are built, and given every type already registered, on the first call.
CRFileTypesRecognizer* GetFileTypesRecognizer(uint32_t kind) noexcept;
