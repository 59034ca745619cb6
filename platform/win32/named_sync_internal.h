// Shared between sync_api.cpp and named_sync_api.cpp: the events SetEvent,
// ResetEvent and PulseEvent work on (in-process or named), and the maker of
// named events.
#pragma once

#include "platform/win32/handle.h"

class EventBase : public WaitableObject {
public:
    virtual void Set() noexcept = 0;
    virtual void Reset() noexcept = 0;
    virtual void Pulse() noexcept = 0;
};

// A named event of this user's shared memory (see sync_api.h); the name is
// UTF-8.
HANDLE CreateNamedEvent(bool manualReset, bool initialState, const char* utf8Name) noexcept;
