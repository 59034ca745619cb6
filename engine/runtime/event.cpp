#include "engine/runtime/event.h"

#include <new>

#include "platform/win32/handle.h"
#include "platform/win32/sync_api.h"

int WaitResultOf(DWORD waitResult) noexcept
{
    if (waitResult == WAIT_OBJECT_0) return kWaitSignalled;
    if (waitResult == WAIT_TIMEOUT) return kWaitTimedOut;
    return kWaitOther;
}

// ---------------------------------------------------------------------------

CAEvent::~CAEvent() { Close(); }

bool CAEvent::Create(bool manualReset, bool initiallySignalled) noexcept
{
    Close();
    m_handle = CreateEventA(nullptr, manualReset ? TRUE : FALSE, initiallySignalled ? TRUE : FALSE, nullptr);
    return m_handle != nullptr;
}

void CAEvent::Close() noexcept
{
    if (m_handle) {
        CloseHandle(m_handle);
        m_handle = nullptr;
    }
}

bool CAEvent::Set() noexcept { return m_handle && SetEvent(m_handle); }

bool CAEvent::Reset() noexcept { return m_handle && ResetEvent(m_handle); }

bool CAEvent::Pulse() noexcept { return m_handle && PulseEvent(m_handle); }

int CAEvent::Wait(DWORD milliseconds) const noexcept
{
    return WaitResultOf(WaitForSingleObject(m_handle, milliseconds));
}

// ---------------------------------------------------------------------------

CAEventSet::CAEventSet(DWORD count, bool manualReset, DWORD initialBits) noexcept
{
    m_block = new (std::nothrow) Block{};
    if (!m_block) return;
    m_block->manualReset = manualReset;
    AddEvents(count, initialBits);
}

CAEventSet::~CAEventSet()
{
    if (!m_block) return;
    const DWORD count = GetCount();
    for (DWORD i = 0; i < count; ++i) {
        if (m_block->events[i]) CloseHandle(m_block->events[i]);
    }
    delete m_block;
}

DWORD CAEventSet::AddEvents(DWORD number, DWORD initialBits) noexcept
{
    const DWORD count = GetCount();
    if (!m_block) return count;
    const DWORD end = number < kMaxEvents - count ? count + number : kMaxEvents;
    for (DWORD i = count; i < end; ++i) {
        const BOOL signalled = ((initialBits >> i) & 1) != 0 ? TRUE : FALSE;
        m_block->events[i] = CreateEventA(nullptr, m_block->manualReset ? TRUE : FALSE, signalled, nullptr);
    }
    m_count.store(end, std::memory_order_release);
    return end;
}

HANDLE CAEventSet::Slot(DWORD number) const noexcept
{
    if (!m_block || number >= GetCount()) return nullptr;
    return m_block->events[number];
}

bool CAEventSet::Set(DWORD number) noexcept
{
    HANDLE event = Slot(number);
    return event && SetEvent(event);
}

bool CAEventSet::Reset(DWORD number) noexcept
{
    HANDLE event = Slot(number);
    return event && ResetEvent(event);
}

bool CAEventSet::Pulse(DWORD number) noexcept
{
    HANDLE event = Slot(number);
    return event && PulseEvent(event);
}

int CAEventSet::Wait(DWORD mask, bool waitAll, DWORD* eventNumber, DWORD milliseconds) noexcept
{
    HANDLE handles[kMaxEvents];
    DWORD numbers[kMaxEvents];
    DWORD selected = 0;
    const DWORD count = m_block ? GetCount() : 0;
    for (DWORD i = 0; i < count; ++i) {
        if (((mask >> i) & 1) == 0) continue;
        handles[selected] = m_block->events[i];
        numbers[selected] = i;
        ++selected;
    }
    if (selected == 0) return kWaitOther;
    const DWORD result = WaitForMultipleObjects(selected, handles, waitAll ? TRUE : FALSE, milliseconds);
    if (result < WAIT_OBJECT_0 + selected) {
        if (eventNumber) *eventNumber = numbers[result - WAIT_OBJECT_0];
        return kWaitSignalled;
    }
    if (result == WAIT_TIMEOUT) return kWaitTimedOut;
    return kWaitOther;
}
