// CALogHandler: the base of the engine's log sink objects. A sink object is
// registered with the log dispatcher (AddLogHandler), which owns it from then
// on and deletes it through the virtual destructor when the sink is removed
// or the dispatcher closes at process exit.
//
// Both operations are called under the dispatcher's critical section, one
// message at a time; they must return quickly and must not log themselves.
#pragma once

#include <cstdint>

class CALogHandler {
public:
    virtual ~CALogHandler() = default;

    // One message: its type word and its text, valid only during the call.
    virtual void Write(uint32_t type, const char16_t* text) noexcept = 0;

    // The data form of a message (LogData): passed through unformatted.
    virtual void WriteData(uint32_t type, uint32_t code, uint64_t value, int32_t number, void* pointer) noexcept = 0;

protected:
    CALogHandler() = default;
    CALogHandler(const CALogHandler&) = default;
    CALogHandler& operator=(const CALogHandler&) = default;
};
