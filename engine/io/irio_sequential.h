// IRIOSequential: the streaming interface of an OS file opened by path
// (interface id 0x11080), with its own current position.
//
// Every operation of one object holds that object's sequential critical
// section. The random-access IRIO of the same object is not serialised
// against it: a file opened by path is used through one of the two at a
// time.
#pragma once

#include <cstdint>

#include "engine/objects/robj.h"
#include "engine/runtime/io_status.h"

// What ReadNext and WriteNext leave when they come up short.
struct IoErrorTriple {
    uint32_t osError = 0;     // Win32 error number
    uint32_t statusCode = 0;  // engine status code of that error
    char16_t text[kIoStatusTextChars] = {};
};

class IRIOSequential : public IRInterface {
public:
    // Slot 3: origin 0 from the start, 1 from the current position, 2 from
    // the end (any other origin counts as 0); answers the new position.
    virtual int64_t Seek(int64_t offset, uint32_t origin) noexcept = 0;
    // Slot 4.
    virtual int64_t Tell() noexcept = 0;
    // Slot 5.
    virtual int64_t GetSize() noexcept = 0;
    // Slot 6: bytes read at the current position; a short count fills the
    // error record (which may be null).
    virtual uint32_t ReadNext(void* buffer, uint32_t length, IoErrorTriple* error) noexcept = 0;
    // Slot 7: the same for writing.
    virtual uint32_t WriteNext(const void* buffer, uint32_t length, IoErrorTriple* error) noexcept = 0;
    // Slot 8: the access bits the object reports (bit 0 read, bit 1 write).
    virtual uint32_t GetOpenFlags() noexcept = 0;
    // Slot 9.
    virtual bool Flush() noexcept = 0;

protected:
    ~IRIOSequential() = default;
};
