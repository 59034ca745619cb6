// The reference counting of a test double that is one interface: it
// answers the ids it is given (and nothing else) with itself and counts the
// references it hands out in `refs`, which tests read. What the last
// Release does (nothing, delete, release what it wraps) is the double's own.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/objects/interface_ids.h"

namespace testsupport {

template <class Interface, InterfaceId... Ids>
class CountedPart : public Interface {
public:
    IRInterface* QueryInterface(InterfaceId id) noexcept override
    {
        if (((id != Ids) && ...)) return nullptr;
        ++refs;
        return this;
    }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override
    {
        ++refs;
        return part;
    }

    std::atomic<int32_t> refs{1};
};

}  // namespace testsupport
