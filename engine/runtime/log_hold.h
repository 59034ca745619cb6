// CLogHold: the text messages one thread logs, kept instead of delivered.
//
// While a hold is installed on a thread (ScopedLogHold), every text message
// that thread hands to a dispatcher (LogText, LogTextA, Deliver) is kept in
// the hold, with its type and sink lists, in the order it came; nothing
// reaches a sink. Deliver later hands the kept messages to their
// dispatchers, on the calling thread, in that order. Work shared out over
// several threads thus gives the log that one thread doing it all would
// give: each thread's messages are held, and delivered one hold after the
// other in the order of the work.
//
// A hold is cut into parts by MarkLogHold, called by the work itself where
// its phases meet, so that the holds of work split over threads can be
// delivered part by part: every hold's first part, then every hold's
// second part, and so on.
//
// A message the hold has no memory for is delivered at once. Unformatted
// data (LogData) is never held. A dispatcher must outlive the holds that
// kept messages for it. A hold is used by one thread at a time.
#pragma once

#include <cstdint>

#include "engine/runtime/dyn_array.h"

class CALogDispatcher;
struct LogMessageInfo;

class CLogHold {
public:
    CLogHold() noexcept = default;
    ~CLogHold();
    CLogHold(const CLogHold&) = delete;
    CLogHold& operator=(const CLogHold&) = delete;

    // Keeps the message; false when memory is short (nothing kept).
    bool Keep(CALogDispatcher* to, const LogMessageInfo& info, const char16_t* text) noexcept;
    // Ends the current part; the messages kept next form a new one.
    void Mark() noexcept;

    // The parts kept: one more than the marks (0 when nothing was kept and
    // nothing marked).
    uint32_t PartCount() const noexcept;
    // Delivers the messages of the part (none for a part beyond the last).
    void DeliverPart(uint32_t part) noexcept;
    // Delivers every part, then drops them all.
    void Deliver() noexcept;
    // Drops every message and mark.
    void Clear() noexcept;

private:
    struct Held {
        CALogDispatcher* to;
        uint32_t type;
        uint32_t textAt, textLength;
        // Offsets of the sink lists (each with its negative end) in
        // m_lists, or UINT32_MAX for none.
        uint32_t includeAt, excludeAt;
    };
    bool KeepList(const int32_t* list, uint32_t* at) noexcept;

    CADynArray<Held> m_held;
    CADynArray<char16_t> m_texts;
    CADynArray<int32_t> m_lists;
    // The held count at the end of each part but the last.
    CADynArray<uint32_t> m_marks;
};

// Installs the hold on the calling thread for the scope (null: none, so
// that messages are delivered again); the hold installed before comes back
// at its end.
class ScopedLogHold {
public:
    explicit ScopedLogHold(CLogHold* hold) noexcept;
    ~ScopedLogHold();
    ScopedLogHold(const ScopedLogHold&) = delete;
    ScopedLogHold& operator=(const ScopedLogHold&) = delete;

private:
    CLogHold* m_previous;
};

// The hold installed on the calling thread, or null.
CLogHold* CurrentLogHold() noexcept;
// Ends the part of the calling thread's hold; nothing without one.
void MarkLogHold() noexcept;
