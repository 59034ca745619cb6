// CStreamSearcher: finds the occurrences of one pattern in a range of an
// object, one after another, while a CStreamReader reads the range in
// overlapping blocks on its worker thread. The range [from, to] includes
// both ends and runs backward when to < from. A match may start anywhere,
// or (with an offset) only at that offset within every unit.
#pragma once

#include <cstdint>
#include <memory>

#include "gui/hexview/pattern_search.h"
#include "gui/hexview/stream_reader.h"

class CStreamSearcher {
public:
    // Patterns longer than this (bytes, or units for UNICODE) are refused.
    static constexpr int32_t kLongestPattern = 27648;

    // Null when the pattern is missing, empty or too long, or its tables
    // cannot be made. offset -1: a match may start anywhere.
    static std::unique_ptr<CStreamSearcher> create(const uint8_t* pattern, int32_t length, int64_t offset);
    static std::unique_ptr<CStreamSearcher> createUnicode(const char16_t* units, int32_t count, int64_t offset);

    // The position of the first match, or -1. `match`, when given, points
    // to the match's first byte in the reader's buffer.
    int64_t start(IRIO* io, uint32_t unit, int64_t from, int64_t to, bool matchCase, const uint8_t** match);
    int64_t findNextAfter(const uint8_t** match);
    int64_t findNext(const uint8_t** match);
    void stop();
    // Cancels for good, also a search that has not started yet.
    void abandon() { m_reader.abandon(); }
    int32_t progress(int32_t scale) const;

    int64_t currentPosition() const { return m_current; }
    int32_t patternLength() const { return m_patternLength; }

private:
    CStreamSearcher() = default;
    int32_t search(const uint8_t* data, int32_t length, int64_t absolute);

    using BMRoutine = int32_t (CBMSearchContext::*)(const uint8_t*, int32_t);
    using StepRoutine = int32_t (CStepSearchContext::*)(int64_t, uint32_t, const uint8_t*, int32_t);

    BMRoutine m_bmRoutine = nullptr;
    StepRoutine m_stepRoutine = nullptr;
    CStreamReader m_reader;
    CBMSearchContext m_bm;
    CStepSearchContext m_step;
    bool m_backward = false;
    int32_t m_patternLength = 0;
    int64_t m_offset = -1;
    uint32_t m_unit = 0;
    std::atomic<int64_t> m_current{-1};
    std::atomic<int64_t> m_from{-1};
    std::atomic<int64_t> m_to{-1};
};
