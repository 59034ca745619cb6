// The engine's log dispatcher: every message for the user or for diagnosis
// is a 32-bit type word and a UTF-16 text, handed to every registered sink
// whose filters accept the type. A sink is a plain callback, a sink object
// derived from CALogHandler (owned by the dispatcher), or both.
//
// One critical section (spin count 4000) serialises registration, removal
// and every delivery, so each sink is called by one thread at a time and all
// sinks see messages in the same order. Sinks run while it is held: a sink
// must not log itself and should return quickly.
//
// The process-wide dispatcher (GetEngineLog) is closed at process exit: its
// handlers are deleted and every later call returns at once, dropping the
// message. The free functions below act on it.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/runtime/critical_section.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/log_handler.h"

// ---- Message type word -------------------------------------------------------

constexpr uint32_t kLogInformation = 0x01;
constexpr uint32_t kLogWarning = 0x02;
constexpr uint32_t kLogError = 0x04;
constexpr uint32_t kLogVerbose = 0x10;
constexpr uint32_t kLogDebugDetail = 0x20;  // a debug-detail message

// Categories, one bit each in bits 8 to 31; at most one per message.
constexpr uint32_t kLogCategoryDebug = 0x100;
constexpr uint32_t kLogCategoryDisk = 0x400;
constexpr uint32_t kLogCategoryNetwork = 0x800;
constexpr uint32_t kLogCategoryPartition = 0x1000;
constexpr uint32_t kLogCategoryFileSystem = 0x2000;
constexpr uint32_t kLogCategoryFile = 0x4000;
constexpr uint32_t kLogCategoryRecover = 0x8000;
constexpr uint32_t kLogCategoryImaging = 0x10000;
constexpr uint32_t kLogCategoryApplication = 0x20000;

// ---- Records -----------------------------------------------------------------

// Passed with every message. The lists hold sink indices and end with a
// negative value. With an include list only the listed sinks receive the
// message, and they receive it even when disabled; sinks on the exclude list
// never receive it.
struct LogMessageInfo {
    uint32_t type = 0;
    const int32_t* include = nullptr;
    const int32_t* exclude = nullptr;
};

// A sink accepts a type when it has no filters, or when (type & mask) ==
// value for at least one of them. Lists given at registration end with
// {0, 0}.
struct LogSinkFilter {
    uint32_t mask;
    uint32_t value;
};

// A plain sink; the text is valid only during the call.
using LogSinkCallback = void (*)(uint32_t type, const char16_t* text) noexcept;

// The text of one message, produced at most once, at the first sink that
// takes the message, and valid until the source is destroyed.
class LogTextSource {
public:
    // Never null: a text that cannot be produced is an empty text.
    virtual const char16_t* Text() noexcept = 0;

protected:
    ~LogTextSource() = default;
};

// ---- The dispatcher ------------------------------------------------------------

class CALogDispatcher {
public:
    CALogDispatcher() noexcept;
    // Closes the dispatcher (see Close); it must not be in use.
    ~CALogDispatcher();

    CALogDispatcher(const CALogDispatcher&) = delete;
    CALogDispatcher& operator=(const CALogDispatcher&) = delete;

    // Register a callback or a sink object; `filters` may be null (every
    // type). The index returned stays valid until the sink is removed; a free
    // entry left by a removal is reused first. -1 when both callback and
    // handler are null, when the dispatcher is closed or memory runs out.
    // The dispatcher takes ownership of the handler at the call: one it
    // cannot register is deleted at once.
    int32_t AddLogSink(LogSinkCallback callback, const LogSinkFilter* filters, int32_t enabled) noexcept;
    int32_t AddLogHandler(CALogHandler* handler, const LogSinkFilter* filters, int32_t enabled) noexcept;

    // Deletes the handler of a sink in use and frees the entry; the entry
    // leaves the array only when it is the last one, so other indices stay
    // valid. False when nothing was removed.
    bool RemoveLogSink(int32_t index) noexcept;

    // Answers the former enabled flag and stores *newFlag when given; false
    // for an index out of range.
    bool SetLogSinkEnabled(int32_t index, const bool* newFlag) noexcept;

    // Category texts (engine message numbers) by category bit.
    // Stores the number for the lowest category bit of `type` when that slot
    // is empty; false when it is taken or the type has no category bit.
    bool SetLogCategoryText(uint32_t type, uint32_t messageNumber) noexcept;
    // The number of the first category bit of `type`, from bit 8 upward,
    // that has one; 0 when none has.
    uint32_t GetLogCategoryTextId(uint32_t type) noexcept;
    // Stores the engine's nine category texts, once (later calls do nothing).
    bool RegisterLogCategories() noexcept;
    // The text of GetLogCategoryTextId; "Unknown resource" when there is none.
    const char16_t* GetLogCategoryText(uint32_t type) noexcept;

    // Delivers a ready text (nothing for null); LogTextA converts an ANSI
    // text first, only when some sink takes the message.
    void LogText(const LogMessageInfo& info, const char16_t* text) noexcept;
    void LogTextA(const LogMessageInfo& info, const char* text) noexcept;

    // On a thread with a log hold installed (log_hold.h) these three keep
    // the message in the hold instead.
    // Delivers the text of `source` to every sink that takes the message,
    // asking the source for it only when the first one does.
    void Deliver(const LogMessageInfo& info, LogTextSource& source) noexcept;

    // Passes the values, unformatted, to WriteData of every taking sink that
    // has a handler; callbacks are skipped.
    void LogData(const LogMessageInfo& info, uint32_t code, uint64_t value, int32_t number, void* pointer) noexcept;

    // Deletes every handler, frees the tables and drops every later call.
    void Close() noexcept;
    bool IsClosed() const noexcept { return m_closed.load(std::memory_order_acquire); }

private:
    struct SinkEntry {
        LogSinkFilter* filters;  // malloc block of filterCount filters, or null
        uint32_t filterCount;
        uint8_t enabled;
        LogSinkCallback callback;
        CALogHandler* handler;
    };

    int32_t Register(LogSinkCallback callback, CALogHandler* handler, const LogSinkFilter* filters,
                     int32_t enabled) noexcept;
    bool Takes(const SinkEntry& entry, int32_t index, const LogMessageInfo& info) const noexcept;

    CriticalSection m_section;
    std::atomic<bool> m_closed{false};  // read before the section is entered
    bool m_categoriesRegistered = false;
    CADynArray<SinkEntry> m_sinks;
    uint32_t m_categoryTexts[32] = {};
};

// The process-wide dispatcher, created on first use; never null.
CALogDispatcher* GetEngineLog() noexcept;

// ---- The same operations on the engine's dispatcher ------------------------------

int32_t AddLogSink(LogSinkCallback callback, const LogSinkFilter* filters, int32_t enabled) noexcept;
int32_t AddLogHandler(CALogHandler* handler, const LogSinkFilter* filters, int32_t enabled) noexcept;
bool RemoveLogSink(int32_t index) noexcept;
bool SetLogSinkEnabled(int32_t index, const bool* newFlag) noexcept;
bool SetLogCategoryText(uint32_t type, uint32_t messageNumber) noexcept;
uint32_t GetLogCategoryTextId(uint32_t type) noexcept;
bool RegisterLogCategories() noexcept;
const char16_t* GetLogCategoryText(uint32_t type) noexcept;
void LogText(const LogMessageInfo& info, const char16_t* text) noexcept;
void LogTextA(const LogMessageInfo& info, const char* text) noexcept;
void LogData(const LogMessageInfo& info, uint32_t code, uint64_t value, int32_t number, void* pointer) noexcept;
