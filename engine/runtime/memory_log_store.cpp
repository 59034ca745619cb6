#include "engine/runtime/memory_log_store.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/runtime/log_file_sink.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/time_calendar.h"

namespace {

// An owned copy of the text; null for an empty text or when memory runs out.
char16_t* CopyText(const char16_t* text) noexcept
{
    const uint32_t length = SafeWideLength(text);
    if (length == 0) return nullptr;
    char16_t* copy = static_cast<char16_t*>(std::malloc((size_t(length) + 1) * sizeof(char16_t)));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, (size_t(length) + 1) * sizeof(char16_t));
    return copy;
}

}  // namespace

void ReleaseStoredLogEntry(SStoredLogEntry* entry) noexcept
{
    if (entry == nullptr) return;
    std::free(entry->text);
    entry->text = nullptr;
}

CRStoringLogHandlerImp::CRStoringLogHandlerImp(int32_t capacity) noexcept : m_capacity(capacity) {}

CRStoringLogHandlerImp::~CRStoringLogHandlerImp() { FreeEntries(); }

void CRStoringLogHandlerImp::FreeEntries() noexcept
{
    for (SStoredLogEntry& entry : m_entries) std::free(entry.text);
    m_entries.RemoveAll();
}

void CRStoringLogHandlerImp::Write(uint32_t type, const char16_t* text) noexcept
{
    // The copy is made before the lock is taken: readers wait only for the
    // slot to be filled.
    SStoredLogEntry entry{type, CopyText(text), GetUtcFileTime()};
    char16_t* dropped = entry.text;
    {
        ScopedSpinLock guard(&m_lock);
        if (m_capacity <= 0) {
            ++m_first;
        } else if (m_entries.Count() < static_cast<uint32_t>(m_capacity)) {
            if (m_entries.Append(entry))
                dropped = nullptr;
            else
                ++m_first;  // no room could be had: the message is lost
        } else {
            SStoredLogEntry& slot = m_entries[m_ringPosition];
            dropped = slot.text;
            slot = entry;
            m_ringPosition = (m_ringPosition + 1) % static_cast<uint32_t>(m_capacity);
            ++m_first;
        }
    }
    std::free(dropped);
}

void CRStoringLogHandlerImp::WriteData(uint32_t, uint32_t, uint64_t, int32_t, void*) noexcept {}

void CRStoringLogHandlerImp::GetRange(uint32_t* first, uint32_t* count) noexcept
{
    ScopedSpinLock guard(&m_lock);
    if (first != nullptr) *first = m_first;
    if (count != nullptr) *count = m_entries.Count();
}

bool CRStoringLogHandlerImp::CopyEntry(uint32_t sequence, SStoredLogEntry* entry, bool* stored) noexcept
{
    ScopedSpinLock guard(&m_lock);
    const uint32_t count = m_entries.Count();
    *stored = sequence >= m_first && sequence - m_first < count;
    if (!*stored) return false;
    const SStoredLogEntry& source = m_entries[(m_ringPosition + (sequence - m_first)) % count];
    char16_t* text = nullptr;
    if (source.text != nullptr) {
        text = CopyText(source.text);
        if (text == nullptr) return false;
    }
    entry->type = source.type;
    entry->text = text;
    entry->time = source.time;
    return true;
}

bool CRStoringLogHandlerImp::GetEntry(uint32_t sequence, SStoredLogEntry* entry) noexcept
{
    if (entry == nullptr) return false;
    bool stored = false;
    return CopyEntry(sequence, entry, &stored);
}

void CRStoringLogHandlerImp::Clear() noexcept
{
    ScopedSpinLock guard(&m_lock);
    m_first += m_entries.Count();
    FreeEntries();
    m_ringPosition = 0;
}

template <class Use>
uint32_t CRStoringLogHandlerImp::EachEntry(uint32_t from, uint32_t to, Use use) noexcept
{
    uint32_t s = from;
    for (;;) {
        uint32_t first = 0;
        uint32_t count = 0;
        GetRange(&first, &count);
        if (s < first) s = first;
        if (s >= to || s - first >= count) break;
        SStoredLogEntry entry{};
        bool stored = false;
        if (!CopyEntry(s, &entry, &stored)) {
            if (stored) break;  // no memory for the copy
            continue;           // dropped meanwhile: start again from the oldest
        }
        const bool more = use(entry);
        ReleaseStoredLogEntry(&entry);
        if (!more) break;
        ++s;
    }
    return s;
}

uint32_t CRStoringLogHandlerImp::Replay(uint32_t from, uint32_t to, const LogMessageInfo* info) noexcept
{
    return EachEntry(from, to, [info](const SStoredLogEntry& entry) {
        LogMessageInfo message;
        message.type = entry.type;
        if (info != nullptr) {
            message.include = info->include;
            message.exclude = info->exclude;
        }
        LogText(message, entry.text != nullptr ? entry.text : u"");
        return true;
    });
}

uint32_t CRStoringLogHandlerImp::Export(uint32_t from, uint32_t to, CADynArray<uint8_t>* bytes, uint32_t flags) noexcept
{
    if (bytes == nullptr) return from;
    return EachEntry(from, to, [bytes, flags](const SStoredLogEntry& entry) {
        uint8_t local[8192];
        uint32_t length = 0;
        void* record = FormatLogRecord(flags, entry.type, entry.text, 0, nullptr, local, sizeof local, &length);
        if (record == nullptr) return false;
        const bool appended = bytes->InsertItems(static_cast<const uint8_t*>(record), bytes->Count(), length);
        if (record != local) std::free(record);
        return appended;
    });
}

CRStoringLogHandler* CreateStoringLogHandler(int32_t capacity) noexcept
{
    return new (std::nothrow) CRStoringLogHandlerImp(capacity);
}
