// Before any Qt header (see the header).
#include "engine/runtime/event.h"
#include "platform/win32/sync_api.h"

#include "gui/tasks/wait_for_any_event.h"

namespace {
constexpr qsizetype kMaxEvents = 32;
}

uint32_t waitForAnyEvent(const QList<CAEvent*>& events, int& index, uint32_t milliseconds)
{
    // The handles are gathered into a fixed array; a longer list would
    // overflow it, so it is refused without waiting.
    if (events.size() > kMaxEvents) return 3;
    HANDLE handles[kMaxEvents] = {};
    DWORD count = 0;
    for (CAEvent* event : events) handles[count++] = event != nullptr ? event->GetHandle() : nullptr;
    const DWORD result = WaitForMultipleObjects(count, handles, FALSE, milliseconds);
    if (result < WAIT_OBJECT_0 + count) {
        index = static_cast<int>(result - WAIT_OBJECT_0);
        return 0;
    }
    if (result == WAIT_TIMEOUT) return 1;
    return 3;
}
