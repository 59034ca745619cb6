// IRClustersInfo and IRIOBitmaped: a byte source that can tell, unit by
// unit, which of the bytes it gives back were really stored (an opened image
// holds only what was imaged) from the ones it fills in.
//
// The unit grid of an object: unit k covers the bytes from GetUnitStart +
// k * GetUnitSize on; offsets before the start belong to negative unit
// numbers. A presence bitmap counts units from the unit that holds the first
// byte of the read: bit i (bit i mod 8 of byte i / 8, lowest bit first)
// stands for that unit plus i.
#pragma once

#include <cstdint>

#include "engine/objects/robj.h"
#include "engine/runtime/io_status.h"

struct IoPresenceBitmap {
    uint8_t* bits = nullptr;
    uint32_t bytes = 0;
};

class IRClustersInfo : public IRInterface {
public:
    // Slot 3.
    virtual uint32_t GetUnitSize() noexcept = 0;
    // Slot 4.
    virtual int64_t GetUnitStart() noexcept = 0;

protected:
    ~IRClustersInfo() = default;
};

// Interface id 0x11101 (IID_IRIOBitmaped).
class IRIOBitmaped : public IRClustersInfo {
public:
    // Slot 5: bytes read; the bitmap (when it has bits) gets one bit per unit
    // touched, set for units the object holds data for.
    virtual uint32_t ReadWithPresence(void* buffer, int64_t offset, uint32_t size, const IoPresenceBitmap& bitmap,
                                      CRIoStatus* status) noexcept = 0;

protected:
    ~IRIOBitmaped() = default;
};
