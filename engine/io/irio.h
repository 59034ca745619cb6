// IRIO: the engine's random-access byte source (interface id 0x11001).
//
// Every byte source (OS file or device, partition, chunked or compressed
// file, volume set, RAID set, memory buffer, found file) is reached through
// it. Every transfer carries a CRIoStatus record or none; a short transfer
// is not an error by itself: the implementation stores a status code when
// it has one, and the caller compares the count with the length.
//
// Any thread may call any IRIO. Read and Write of the standard part
// (CRIOStd, io_std.h) run under the owning object's critical section.
#pragma once

#include <cstdint>

#include "engine/objects/robj.h"
#include "engine/runtime/io_status.h"

// Access bits of GetAccessMode.
constexpr uint32_t kIoAccessRead = 0x1;
constexpr uint32_t kIoAccessWrite = 0x2;

// Kinds of a region mapping.
constexpr uint32_t kIoMapNone = 0;          // no parent for this range; all other fields 0
constexpr uint32_t kIoMapNoParentData = 1;  // the piece exists, no parent data stands behind it
constexpr uint32_t kIoMapByteForByte = 2;   // stored byte for byte at the parent range
constexpr uint32_t kIoMapDerived = 3;       // derived from the parent range as a whole (compressed)

// What MapRegion says about the start of a range.
struct IoRegionMapping {
    uint32_t kind = kIoMapNone;
    int64_t parentOffset = 0;
    int64_t parentLength = 0;  // negative: the parent range is not to be examined
    int64_t length = 0;        // bytes of the asked range, from its start, this mapping covers
};

class IRIO : public IRInterface {
public:
    // Slot 3: bytes read into the buffer.
    virtual uint32_t Read(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept = 0;
    // Slot 4: bytes written from the buffer.
    virtual uint32_t Write(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept = 0;
    // Slot 5: kIoAccessRead | kIoAccessWrite bits.
    virtual uint32_t GetAccessMode() noexcept = 0;
    // Slot 6: negative when the size is unknown.
    virtual int64_t GetSize() noexcept = 0;
    // Slot 7: the object's process-unique id.
    virtual uint32_t GetUid() noexcept = 0;
    // Slot 8: describes the start of the range (offset, length) in the
    // mapping and answers the parent holding it with a new reference, or
    // null. The context travels with the request for the parent's
    // reference.
    virtual IRIO* MapRegion(void* context, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept = 0;
    // Slot 9: adds the region kinds of the range, as the objects below
    // report them, to the status record's tracker, in this object's
    // offsets; answers the bytes of the range covered.
    virtual int64_t CollectRegions(uint32_t kind, int64_t offset, int64_t length, CRIoStatus* status) noexcept = 0;

protected:
    ~IRIO() = default;
};
