// IRIfsContainer: the interface of an indexed container of engine objects
// (interface id 2). Declared here because every engine object uses it to
// leave its container (message 3); the containers themselves live with the
// drives.
#pragma once

#include <cstdint>

#include "engine/objects/robj.h"

class IRIfsContainer : public IRInterface {
public:
    // Slot 3: the number of slots, holes included.
    virtual uint32_t GetCount() noexcept = 0;
    // Slot 4: interface `id` of the member at `index` with a new reference,
    // or null; `context` travels in the member's query record.
    virtual IRInterface* GetObject(void* context, int32_t index, InterfaceId id) noexcept = 0;
    // Slot 5: places `object` at `index` (null takes the member there out);
    // answers the index used, or -1.
    virtual int32_t SetObject(IRInterface* object, int32_t index, uint32_t flags) noexcept = 0;

protected:
    ~IRIfsContainer() = default;
};

// The first two operations of the drive array's list (IID_IRDriveArray),
// for code below the drive library that reads entries by index. The drive
// array's interface derives from it, so the answer to IID_IRDriveArray may
// be used as this.
class IRDriveList : public IRInterface {
public:
    // Slot 3: the number of entries, holes included.
    virtual uint32_t GetCount() noexcept = 0;
    // Slot 4: interface `id` of the entry at `index` with a new reference.
    virtual IRInterface* GetObject(void* context, int32_t index, InterfaceId id) noexcept = 0;

protected:
    ~IRDriveList() = default;
};
