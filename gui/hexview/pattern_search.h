// The innermost layer of the viewer's search: one byte pattern inside one
// block held in memory.
//
// CBMSearchContext finds a match that may start at any byte (Boyer-Moore
// with bad-character and good-suffix tables, prepared once per pattern for
// exact and case-insensitive search in both directions). CStepSearchContext
// finds a match only where its absolute position lies at a given offset
// within every unit of N bytes. Forward routines answer the leftmost match
// of the block, backward routines the rightmost; -1 when there is none.
// Both compare raw bytes: a UNICODE pattern is the byte sequence of its
// little-endian UTF-16 units, and case folding changes only ASCII letters.
#pragma once

#include <cstddef>
#include <cstdint>

class CBMSearchContext {
public:
    CBMSearchContext() = default;
    ~CBMSearchContext();
    CBMSearchContext(const CBMSearchContext&) = delete;
    CBMSearchContext& operator=(const CBMSearchContext&) = delete;

    // False for an empty pattern or when the storage cannot be had.
    bool init(const uint8_t* pattern, int32_t n);
    bool initUnicode(const char16_t* units, int32_t count);

    int32_t findForward(const uint8_t* text, int32_t length);
    int32_t findForwardNoCase(const uint8_t* text, int32_t length);
    int32_t findBackward(const uint8_t* text, int32_t length);
    int32_t findBackwardNoCase(const uint8_t* text, int32_t length);

    bool ready() const { return m_ready; }
    int32_t patternLength() const { return m_n; }
    const void* storage() const { return m_storage; }
    size_t storageSize() const { return m_storageSize; }

private:
    bool layOut(int32_t n);
    void buildTables();
    template <class Differs>
    void buildGoodSuffix(int32_t* g, Differs differs);
    template <bool NoCase, bool Backward>
    int32_t scan(const uint8_t* text, int32_t length, const int32_t* bc, const int32_t* g);

    bool m_ready = false;
    int32_t m_position = 0;
    int32_t m_textLength = 0;
    bool m_backward = false;
    uint8_t* m_storage = nullptr;
    size_t m_storageSize = 0;
    int32_t m_capacity = -1;
    int32_t m_n = -1;
    uint8_t* m_pattern = nullptr;
    uint8_t* m_upper = nullptr;
    uint8_t* m_lower = nullptr;
    int32_t* m_gsNoCaseForward = nullptr;
    int32_t* m_gsForward = nullptr;
    int32_t* m_gsBackward = nullptr;
    int32_t* m_gsNoCaseBackward = nullptr;
    int32_t* m_work = nullptr;
    int32_t* m_bcNoCaseForward = nullptr;
    int32_t* m_bcForward = nullptr;
    int32_t* m_bcBackward = nullptr;
    int32_t* m_bcNoCaseBackward = nullptr;
};

class CStepSearchContext {
public:
    CStepSearchContext() = default;
    ~CStepSearchContext();
    CStepSearchContext(const CStepSearchContext&) = delete;
    CStepSearchContext& operator=(const CStepSearchContext&) = delete;

    // `offset` is where in each unit a match must begin (0 <= offset < N).
    bool init(const uint8_t* pattern, uint64_t n, int64_t offset);
    bool initUnicode(const char16_t* units, uint64_t count, int64_t offset);

    // `position` is the absolute offset of the block's first byte (forward)
    // or of its last byte (backward); `unit` is N (0 is taken as 1).
    int32_t findForward(int64_t position, uint32_t unit, const uint8_t* text, int32_t length);
    int32_t findForwardNoCase(int64_t position, uint32_t unit, const uint8_t* text, int32_t length);
    int32_t findBackward(int64_t position, uint32_t unit, const uint8_t* text, int32_t length);
    int32_t findBackwardNoCase(int64_t position, uint32_t unit, const uint8_t* text, int32_t length);

    uint64_t patternLength() const { return m_n; }
    const void* storage() const { return m_storage; }
    size_t storageSize() const { return m_storageSize; }

private:
    bool layOut(uint64_t n);
    bool matches(const uint8_t* window, bool noCase) const;
    int32_t forward(int64_t position, uint32_t unit, const uint8_t* text, int32_t length, bool noCase) const;
    int32_t backward(int64_t position, uint32_t unit, const uint8_t* text, int32_t length, bool noCase) const;

    uint8_t* m_pattern = nullptr;
    uint8_t* m_upper = nullptr;
    uint8_t* m_lower = nullptr;
    uint8_t* m_storage = nullptr;
    size_t m_storageSize = 0;
    uint64_t m_capacity = UINT64_MAX;
    uint64_t m_n = UINT64_MAX;
    int64_t m_offset = -1;
};
