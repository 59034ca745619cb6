// CRRebuildableObj: the base of objects whose layout depends on values of
// their own property set (every file object derives from it).
//
// When the property set is about to store a value, OnSizeChanged asks the
// set to report whether the value really changes (flag 0x10000 in the
// before-set record) for the ids the object depends on; after the store,
// OnInfoChanged answers a real change made by anybody but the object's own
// I/O part (origin id) with message 3, by which the object leaves its
// container so that the next request builds a fresh one from the changed
// values.
#pragma once

#include <cstdint>

#include "engine/objects/info_id.h"
#include "engine/objects/robj.h"

class CRRebuildableObj : public CRObj {
public:
    // Slot 8: true when a change of the id makes the object's layout or
    // contents out of date.
    virtual bool ProvidesDynInfo(InfoId id) noexcept = 0;

    // For the 32-byte before-set record: flag 0x10000 is added when the
    // origin is not `ownId` and the object depends on the id; answers 1,
    // or 0 for a record of another size.
    MessageAnswer OnSizeChanged(CBufRef record, uint32_t ownId) noexcept;
    // For the 24-byte after-set record: 1 when the origin is `ownId`, the
    // object does not depend on the id or the value did not change (flag
    // 0x20000 clear); otherwise the answer of message 3 with `ownId`.
    // 0 for a record of another size. `text` names the change for
    // diagnostics and is not interpreted.
    MessageAnswer OnInfoChanged(CBufRef record, uint32_t ownId, const char16_t* text) noexcept;
};
