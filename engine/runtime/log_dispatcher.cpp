/*
 * Hands each log message to the registered sinks that accept it, with one critical section
 * guarding the sink array and the category table. LogText and LogTextA wrap their text in a source
 * object and pass it to Deliver, which offers the message to the thread's hold or else walks the
 * array, asks Takes about each entry and fetches the text at the first one that accepts.
 * Registration fills free slots and removal leaves holes, so an index works as a stable handle.
 * Close raises the closed flag inside the section, so delivery and sink changes test that flag
 * again after entering it.
 */
#include "engine/runtime/log_dispatcher.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/runtime/log_hold.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/text_conversion.h"

namespace {

// The engine's category texts: category bit and message number.
struct CategoryText {
    uint32_t category;
    uint32_t messageNumber;
};

// RegisterLogCategories walks this table once. Each row must name a different bit, because
// SetLogCategoryText refuses a slot that already has a number and that refusal is not reported.
const CategoryText kEngineCategoryTexts[] = {
    {kLogCategoryDebug, 54273},       // "Debug"
    {kLogCategoryDisk, 45057},        // "Disk"
    {kLogCategoryNetwork, 45058},     // "Network"
    {kLogCategoryPartition, 45059},   // "Partition"
    {kLogCategoryFileSystem, 45060},  // "File system"
    {kLogCategoryFile, 45061},        // "File"
    {kLogCategoryRecover, 45062},     // "Recover"
    {kLogCategoryImaging, 45063},     // "Imaging"
    {kLogCategoryApplication, 45064}  // "Application"
};

// The category loops start at bit 8 because the lower bits carry severity and verbosity; slots 0
// to 7 of m_categoryTexts therefore stay 0.
constexpr int kFirstCategoryBit = 8;
constexpr int kLastCategoryBit = 31;

// A null list counts as empty. Any negative value ends the list, so {2, 5, -1} holds 2 and 5, and
// a list without such an end would be read past its last element.
bool InIndexList(const int32_t* list, int32_t index) noexcept
{
    if (list == nullptr) return false;
    for (; *list >= 0; ++list) {
        if (*list == index) return true;
    }
    return false;
}

// Narrow text in the ANSI code page, converted when the first sink takes it.
// Short texts use the stack array; longer ones get a heap copy.
class AnsiTextSource final : public LogTextSource {
public:
    explicit AnsiTextSource(const char* text) noexcept : m_text(text) {}
    ~AnsiTextSource() { std::free(m_heap); }

    AnsiTextSource(const AnsiTextSource&) = delete;
    AnsiTextSource& operator=(const AnsiTextSource&) = delete;

    const char16_t* Text() noexcept override
    {
        // Anything but a positive result sends the text on to the heap conversion. If that fails
        // as well, the sinks get an empty text and not a null pointer.
        if (NarrowToWide(m_text, -1, m_stack, kStackChars, kCodePageAnsi) > 0) return m_stack;
        m_heap = NarrowToNewWide(m_text, -1, kCodePageAnsi);
        if (m_heap != nullptr) return m_heap;
        m_stack[0] = 0;
        return m_stack;
    }

private:
    static constexpr int32_t kStackChars = 4096;
    const char* m_text;
    char16_t* m_heap = nullptr;
    // Left uninitialised, so it holds nothing usable until Text has run. It adds 8192 bytes to the
    // stack frame of LogTextA.
    char16_t m_stack[kStackChars];
};

// Wraps text that is already UTF-16. It keeps only the pointer, so the caller's text must stay
// alive until Deliver returns.
class ReadyTextSource final : public LogTextSource {
public:
    explicit ReadyTextSource(const char16_t* text) noexcept : m_text(text) {}
    const char16_t* Text() noexcept override { return m_text; }

private:
    const char16_t* m_text;
};

// Closes the engine's dispatcher when static objects are destroyed at exit.
class ExitCloser {
public:
    explicit ExitCloser(CALogDispatcher* log) noexcept : m_log(log) {}
    ~ExitCloser() { m_log->Close(); }

    ExitCloser(const ExitCloser&) = delete;
    ExitCloser& operator=(const ExitCloser&) = delete;

private:
    CALogDispatcher* m_log;
};

}  // namespace

CALogDispatcher::CALogDispatcher() noexcept = default;

CALogDispatcher::~CALogDispatcher() { Close(); }

// Shared by AddLogSink and AddLogHandler. The handler belongs to the dispatcher from the start, so
// every failing path after the first test deletes it, and the filter copy is freed wherever it has
// already been made.
int32_t CALogDispatcher::Register(LogSinkCallback callback, CALogHandler* handler, const LogSinkFilter* filters,
                                  int32_t enabled) noexcept
{
    if (callback == nullptr && handler == nullptr) return -1;
    uint32_t filterCount = 0;
    // The pair {0, 0} ends the list and so cannot serve as a filter. A sink that wants every type
    // passes null or an empty list; both give a filterCount of 0.
    if (filters != nullptr) {
        while (filters[filterCount].mask != 0 || filters[filterCount].value != 0) ++filterCount;
    }
    LogSinkFilter* copy = nullptr;
    if (filterCount != 0) {
        copy = static_cast<LogSinkFilter*>(std::malloc(sizeof(LogSinkFilter) * filterCount));
        if (copy == nullptr) {
            // Registering without the filters would let every type through.
            delete handler;
            return -1;
        }
        std::memcpy(copy, filters, sizeof(LogSinkFilter) * filterCount);
    }

    // The filters were counted and copied before this point, so deliveries on other threads are
    // not blocked meanwhile.
    ScopedCriticalSectionLock lock(m_section);
    if (IsClosed()) {
        std::free(copy);
        delete handler;
        return -1;
    }
    // A slot with neither callback nor handler is free. With sinks 0, 1 and 2, removing 1 and
    // adding another gives the new one index 1, while 2 keeps its own.
    uint32_t index = 0;
    while (index < m_sinks.Count() && (m_sinks[index].callback != nullptr || m_sinks[index].handler != nullptr))
        ++index;
    if (index == m_sinks.Count()) {
        // The index is returned as int32_t with negative values meaning failure, so it has to stay
        // below INT32_MAX.
        if (index >= static_cast<uint32_t>(INT32_MAX) || !m_sinks.MakeRoom(index, 1)) {
            std::free(copy);
            delete handler;
            return -1;
        }
    }
    // Every field is assigned, since a reused slot still carries the enabled flag of the sink that
    // had it before.
    SinkEntry& entry = m_sinks[index];
    entry.filters = copy;
    entry.filterCount = filterCount;
    entry.enabled = enabled != 0 ? 1 : 0;
    entry.callback = callback;
    entry.handler = handler;
    return static_cast<int32_t>(index);
}

int32_t CALogDispatcher::AddLogSink(LogSinkCallback callback, const LogSinkFilter* filters, int32_t enabled) noexcept
{
    if (IsClosed()) return -1;
    return Register(callback, nullptr, filters, enabled);
}

int32_t CALogDispatcher::AddLogHandler(CALogHandler* handler, const LogSinkFilter* filters, int32_t enabled) noexcept
{
    if (IsClosed()) {
        delete handler;
        return -1;
    }
    return Register(nullptr, handler, filters, enabled);
}

bool CALogDispatcher::RemoveLogSink(int32_t index) noexcept
{
    if (IsClosed()) return false;
    ScopedCriticalSectionLock lock(m_section);
    // Tested again because Close may have run between the first test and the entry into the
    // section.
    if (IsClosed() || index < 0 || static_cast<uint32_t>(index) >= m_sinks.Count()) return false;
    SinkEntry& entry = m_sinks[static_cast<uint32_t>(index)];
    if (entry.callback == nullptr && entry.handler == nullptr) return false;
    // The entry is cleared before the handler goes, so nothing its
    // destructor might set off reaches it again.
    CALogHandler* handler = entry.handler;
    std::free(entry.filters);
    entry.filters = nullptr;
    entry.filterCount = 0;
    entry.callback = nullptr;
    entry.handler = nullptr;
    // Only the last slot is trimmed; shifting a middle one would change indices that other callers
    // hold. One slot goes per call, so an older hole just before it stays for a later
    // registration.
    if (static_cast<uint32_t>(index) + 1 == m_sinks.Count()) m_sinks.RemoveItems(static_cast<uint32_t>(index), 1);
    // Runs inside the section, so no other thread can be in the middle of a delivery to this
    // handler.
    delete handler;
    return true;
}

bool CALogDispatcher::SetLogSinkEnabled(int32_t index, const bool* newFlag) noexcept
{
    if (IsClosed()) return false;
    ScopedCriticalSectionLock lock(m_section);
    if (IsClosed() || index < 0 || static_cast<uint32_t>(index) >= m_sinks.Count()) return false;
    SinkEntry& entry = m_sinks[static_cast<uint32_t>(index)];
    const bool former = entry.enabled != 0;
    // A null pointer makes the call a plain query.
    if (newFlag != nullptr) entry.enabled = *newFlag ? 1 : 0;
    return former;
}

bool CALogDispatcher::SetLogCategoryText(uint32_t type, uint32_t messageNumber) noexcept
{
    if (IsClosed()) return false;
    ScopedCriticalSectionLock lock(m_section);
    // Only the lowest category bit counts here: type 0x500 addresses bit 8, and if that slot is
    // taken the call returns false without trying bit 10.
    for (int bit = kFirstCategoryBit; bit <= kLastCategoryBit; ++bit) {
        if ((type & (1u << bit)) == 0) continue;
        if (m_categoryTexts[bit] != 0) return false;
        m_categoryTexts[bit] = messageNumber;
        return true;
    }
    return false;
}

uint32_t CALogDispatcher::GetLogCategoryTextId(uint32_t type) noexcept
{
    if (IsClosed()) return 0;
    ScopedCriticalSectionLock lock(m_section);
    // Unlike the setter, this goes on past bits that have no number. With just the engine's texts
    // stored, type 0x600 finds nothing at bit 9 and returns 45057 from bit 10.
    for (int bit = kFirstCategoryBit; bit <= kLastCategoryBit; ++bit) {
        if ((type & (1u << bit)) != 0 && m_categoryTexts[bit] != 0) return m_categoryTexts[bit];
    }
    return 0;
}

bool CALogDispatcher::RegisterLogCategories() noexcept
{
    if (IsClosed()) return false;
    ScopedCriticalSectionLock lock(m_section);
    if (m_categoriesRegistered) return true;
    m_categoriesRegistered = true;
    // SetLogCategoryText enters the section a second time, which works because it is re-entrant. A
    // slot filled earlier by another caller keeps its number.
    for (const CategoryText& text : kEngineCategoryTexts) SetLogCategoryText(text.category, text.messageNumber);
    return true;
}

const char16_t* CALogDispatcher::GetLogCategoryText(uint32_t type) noexcept
{
    // Number 0 is no message, so a type without a category gets the
    // provider chain's "Unknown resource".
    return GetEngineText(GetLogCategoryTextId(type));
}

// The order of the tests matters: a free slot never takes a message, an include list replaces the
// enabled flag, exclusion beats both, and the filters apply even to sinks named in the include
// list.
bool CALogDispatcher::Takes(const SinkEntry& entry, int32_t index, const LogMessageInfo& info) const noexcept
{
    if (entry.callback == nullptr && entry.handler == nullptr) return false;
    if (info.include != nullptr) {
        if (!InIndexList(info.include, index)) return false;
    } else if (entry.enabled == 0) {
        return false;
    }
    if (InIndexList(info.exclude, index)) return false;
    if (entry.filterCount == 0) return true;
    for (uint32_t f = 0; f < entry.filterCount; ++f) {
        // One match is enough. A filter {0x05, 0x04} accepts type 0x104, since 0x104 & 0x05 is
        // 0x04, and rejects 0x105, which gives 0x05.
        if ((info.type & entry.filters[f].mask) == entry.filters[f].value) return true;
    }
    return false;
}

void CALogDispatcher::Deliver(const LogMessageInfo& info, LogTextSource& source) noexcept
{
    if (IsClosed()) return;
    // A thread whose messages are held keeps them for later delivery.
    if (CLogHold* hold = CurrentLogHold()) {
        const char16_t* text = source.Text();
        // The hold is asked before the section is entered, so a holding thread does not wait for
        // sinks running on other threads. A false result from Keep sends the message on to normal
        // delivery.
        if (hold->Keep(this, info, text != nullptr ? text : u"")) return;
    }
    ScopedCriticalSectionLock lock(m_section);
    if (IsClosed()) return;
    const char16_t* text = nullptr;
    // The count and the entries are read afresh for every sink: the section
    // is re-entrant, so a sink on this thread may have changed the array.
    for (uint32_t i = 0; i < m_sinks.Count(); ++i) {
        if (!Takes(m_sinks[i], static_cast<int32_t>(i), info)) continue;
        if (text == nullptr) {
            text = source.Text();
            if (text == nullptr) text = u"";
        }
        if (LogSinkCallback callback = m_sinks[i].callback) callback(info.type, text);
        // The callback may have removed its own sink and shortened the array, so the index is
        // checked again and the handler is read only now.
        if (i < m_sinks.Count()) {
            if (CALogHandler* handler = m_sinks[i].handler) handler->Write(info.type, text);
        }
    }
}

void CALogDispatcher::LogText(const LogMessageInfo& info, const char16_t* text) noexcept
{
    if (text == nullptr || IsClosed()) return;
    ReadyTextSource source(text);
    Deliver(info, source);
}

void CALogDispatcher::LogTextA(const LogMessageInfo& info, const char* text) noexcept
{
    if (text == nullptr || IsClosed()) return;
    AnsiTextSource source(text);
    Deliver(info, source);
}

void CALogDispatcher::LogData(const LogMessageInfo& info, uint32_t code, uint64_t value, int32_t number,
                              void* pointer) noexcept
{
    if (IsClosed()) return;
    ScopedCriticalSectionLock lock(m_section);
    if (IsClosed()) return;
    for (uint32_t i = 0; i < m_sinks.Count(); ++i) {
        // Takes also accepts an entry that has only a callback, so the handler needs its own null
        // test.
        CALogHandler* handler = m_sinks[i].handler;
        if (handler != nullptr && Takes(m_sinks[i], static_cast<int32_t>(i), info))
            handler->WriteData(info.type, code, value, number, pointer);
    }
}

void CALogDispatcher::Close() noexcept
{
    // The section itself stays: a caller that read the flag just before it
    // was set still enters a valid section, sees the flag and returns.
    ScopedCriticalSectionLock lock(m_section);
    // The exchange lets only the first call do the work, as the destructor or the exit closer may
    // follow an explicit Close. With the flag set before the loop, anything a handler's destructor
    // logs here is dropped.
    if (m_closed.exchange(true, std::memory_order_acq_rel)) return;
    for (uint32_t i = 0; i < m_sinks.Count(); ++i) {
        SinkEntry& entry = m_sinks[i];
        CALogHandler* handler = entry.handler;
        std::free(entry.filters);
        entry.filters = nullptr;
        entry.callback = nullptr;
        entry.handler = nullptr;
        delete handler;
    }
    m_sinks.Free();
    std::memset(m_categoryTexts, 0, sizeof(m_categoryTexts));
}

CALogDispatcher* GetEngineLog() noexcept
{
    // The dispatcher lives in storage that is never destroyed, so a call
    // made after the exit-time close (from a later static destructor) still
    // finds a valid, closed object and returns at once.
    alignas(CALogDispatcher) static unsigned char storage[sizeof(CALogDispatcher)];
    // Initialising a function-local static is thread-safe in C++, so simultaneous first calls
    // still build a single object.
    static CALogDispatcher* const log = new (storage) CALogDispatcher();
    // Its destructor calls Close during static destruction, which deletes the handlers still
    // registered at that time.
    static ExitCloser closer(log);
    return log;
}

int32_t AddLogSink(LogSinkCallback callback, const LogSinkFilter* filters, int32_t enabled) noexcept
{
    return GetEngineLog()->AddLogSink(callback, filters, enabled);
}

int32_t AddLogHandler(CALogHandler* handler, const LogSinkFilter* filters, int32_t enabled) noexcept
{
    return GetEngineLog()->AddLogHandler(handler, filters, enabled);
}

bool RemoveLogSink(int32_t index) noexcept { return GetEngineLog()->RemoveLogSink(index); }

bool SetLogSinkEnabled(int32_t index, const bool* newFlag) noexcept
{
    return GetEngineLog()->SetLogSinkEnabled(index, newFlag);
}

bool SetLogCategoryText(uint32_t type, uint32_t messageNumber) noexcept
{
    return GetEngineLog()->SetLogCategoryText(type, messageNumber);
}

uint32_t GetLogCategoryTextId(uint32_t type) noexcept { return GetEngineLog()->GetLogCategoryTextId(type); }

bool RegisterLogCategories() noexcept { return GetEngineLog()->RegisterLogCategories(); }

const char16_t* GetLogCategoryText(uint32_t type) noexcept { return GetEngineLog()->GetLogCategoryText(type); }

void LogText(const LogMessageInfo& info, const char16_t* text) noexcept { GetEngineLog()->LogText(info, text); }

void LogTextA(const LogMessageInfo& info, const char* text) noexcept { GetEngineLog()->LogTextA(info, text); }

void LogData(const LogMessageInfo& info, uint32_t code, uint64_t value, int32_t number, void* pointer) noexcept
{
    GetEngineLog()->LogData(info, code, value, number, pointer);
}
