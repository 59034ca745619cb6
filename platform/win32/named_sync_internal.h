// Shared by the named objects of this layer: the UTF-8 form of their names,
// the events SetEvent, ResetEvent and PulseEvent work on (in-process or
// named), and the maker of named events.
#pragma once

#include <string>

#include "platform/win32/handle.h"

class EventBase : public WaitableObject {
public:
    virtual void Set() noexcept = 0;
    virtual void Reset() noexcept = 0;
    virtual void Pulse() noexcept = 0;
};

// The UTF-8 form of a UTF-16 object name; empty for a name that is not
// valid UTF-16.
std::string Utf8OfWideName(LPCWSTR name);

// A named event of this user's shared memory (see sync_api.h); the name is
// UTF-8.
HANDLE CreateNamedEvent(bool manualReset, bool initialState, const char* utf8Name) noexcept;
