// CRIfsContainer: an indexed container of engine objects that is itself an
// engine object.
//
// Members sit in numbered slots (a slot may be an empty hole); the container
// holds one reference on every member and is the redirect target of each
// (value: the member's index), so what a member does not handle travels on
// to the container and, through it, further up. A query or message that the
// container cannot answer itself is offered to its members in index order,
// so the lowest-indexed member that answers an interface wins.
// CRNonDispatchingIfsContainer is the same container as a plain list: its
// members are reached only by index.
//
// Any thread may call any operation. The slot array is guarded by a spin
// lock held only for short steps; members are called outside it (except the
// redirect clearing and release of a leaving member). A container must not
// lose its last reference from inside one of its own calls.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/objects/ifs_container.h"
#include "engine/objects/robj.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/spin_lock.h"

class CRIfsContainer : public CTRObjWithIfs<IRIfsContainer> {
public:
    CRIfsContainer() noexcept = default;
    ~CRIfsContainer() override;

    // Own handling first (CRObj), then the members in index order until one
    // answers something other than 1. While closing: 0.
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override;
    // 1: the object, 2: the IRIfsContainer part.
    IRInterface* GetInterface(InterfaceId id) noexcept override;

    // Called with the slot lock held: empties the slot, clears the member's
    // redirect and drops the container's reference. Always true.
    virtual bool ReleaseAt(int32_t index) noexcept;
    // Called with the slot lock held: index clipped to the count; -1 when the
    // member refuses the redirect (it belongs to another container).
    virtual int32_t InsertAt(IRObj* object, int32_t index, int32_t mode) noexcept;

    // IRIfsContainer.
    uint32_t GetCount() noexcept override;
    IRInterface* GetObject(void* context, int32_t index, InterfaceId id) noexcept override;
    // index -1 or past the end appends; null empties the slot and answers
    // `index`. Answers the index used or -1.
    int32_t SetObject(IRInterface* object, int32_t index, uint32_t mode) noexcept override;

protected:
    // Counts a call in progress; false (and nothing counted) while closing.
    bool EnterCall() noexcept;
    void LeaveCall() noexcept;
    bool IsClosing() const noexcept { return m_closing.load(); }
    // CRIfsContainer's own handling plus the members, without any
    // subclass's additions.
    MessageAnswer HandleWithMembers(MessageType type, CBufRef record) noexcept;

private:
    // The member at `index` with a new reference, or null.
    IRObj* TakeMember(int32_t index) noexcept;

    CADynArray<IRObj*> m_items;  // guarded by m_lock
    SpinLockWord m_lock{0};
    std::atomic<int32_t> m_useCount{0};
    std::atomic<bool> m_closing{false};
};

class CRNonDispatchingIfsContainer : public CRIfsContainer {
public:
    // The plain CRObj behaviour: members are never asked.
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override;
};

// New empty containers: their IRIfsContainer with the creation reference, or
// null when out of memory.
IRIfsContainer* CreateIfsContainer() noexcept;
IRIfsContainer* CreateNonDispatchingIfsContainer() noexcept;
