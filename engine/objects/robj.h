// The engine object model.
//
// Every engine object is a reference-counted CRObj reached only through
// interfaces. IRInterface is the root of every interface: asking for an id
// gives a pointer carrying one new reference, or null. IRObj adds numbered
// messages and the redirect target: what an object does not handle itself
// travels on to its target (normally its container), so objects placed
// together answer for one another.
//
// Interfaces are plain abstract classes; their methods are declared in slot
// order and never throw. An interface pointer is never deleted: its
// reference is given back with Release.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/objects/interface_ids.h"
#include "engine/objects/obj_messages.h"
#include "engine/runtime/buf_ref.h"
#include "engine/runtime/spin_lock.h"

class IRInterface {
public:
    // Slot 0: the interface answered under `id`, carrying one new reference,
    // or null.
    virtual IRInterface* QueryInterface(InterfaceId id) noexcept = 0;
    // Slot 1: `part` (an interface of this same object) with one more
    // reference on the object, or null.
    virtual IRInterface* AddRefInterface(IRInterface* part) noexcept = 0;
    // Slot 2: drops one reference.
    virtual void Release() noexcept = 0;

protected:
    // Objects are destroyed by their last Release, never through an
    // interface pointer.
    ~IRInterface() = default;
};

class IRObj : public IRInterface {
public:
    // Slot 3: the object's own answer, without forwarding.
    virtual MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept = 0;
    // Slot 4: delivers the message by the redirect mode.
    virtual MessageAnswer Dispatch(MessageType type, CBufRef record) noexcept = 0;
    // Slot 5: sets the redirect target (not owned), index and mode; refused
    // while another target is set, unless the new target is null.
    virtual bool SetRedirect(IRObj* target, int32_t index, int32_t mode) noexcept = 0;

protected:
    ~IRObj() = default;
};

// Base of every engine object. The creator holds the first reference; the
// last Release runs the virtual destructor and frees the object, so engine
// objects are always allocated with new (std::nothrow).
class CRObj : public IRObj {
public:
    CRObj() noexcept = default;
    CRObj(const CRObj&) = delete;
    CRObj& operator=(const CRObj&) = delete;

    IRInterface* QueryInterface(InterfaceId id) noexcept override;
    IRInterface* AddRefInterface(IRInterface* part) noexcept override;
    void Release() noexcept override;

    // Derived classes override HandleMessage for the types they define and
    // pass every other type here.
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override;
    MessageAnswer Dispatch(MessageType type, CBufRef record) noexcept final;
    bool SetRedirect(IRObj* target, int32_t index, int32_t mode) noexcept override;

    // Slot 6: the address of the part answering `id`, without a reference,
    // or null. CRObj answers only IID_IRObj; derived classes answer their
    // own ids and pass the others to their base.
    virtual IRInterface* GetInterface(InterfaceId id) noexcept;

    // Slot 7.
    virtual ~CRObj();

private:
    // Changed by single atomic steps: a reference is taken only while the
    // count is above 0, so no new one reaches a dying object.
    std::atomic<int32_t> m_refCount{1};
    IRObj* m_redirectTarget = nullptr;  // not owned; the three fields are written under m_redirectLock
    int32_t m_redirectIndex = -1;
    std::atomic<int32_t> m_redirectMode{kRedirectLocalThenForward};  // read without the lock
    SpinLockWord m_redirectLock{0};
};

// Base of an object that answers further interfaces beside its CRObj part.
// The three IRInterface slots of every part go to the object's own, so a
// reference taken through any part keeps the whole object alive and a
// query on any part reaches all of the object's interfaces.
template <class... Parts>
class CTRObjWithIfs : public CRObj, public Parts... {
public:
    IRInterface* QueryInterface(InterfaceId id) noexcept override { return CRObj::QueryInterface(id); }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override { return CRObj::AddRefInterface(part); }
    void Release() noexcept override { CRObj::Release(); }

protected:
    // The address of one part as the IRInterface that GetInterface answers.
    template <class Part>
    IRInterface* PartOf() noexcept
    {
        return static_cast<IRInterface*>(static_cast<Part*>(this));
    }
};

// A part held as a separate member that answers its IRInterface slots by
// forwarding to its owner (not owned). Without an owner both queries give
// null and Release does nothing.
template <class Interface>
class CTIfRedirector : public Interface {
public:
    explicit CTIfRedirector(IRInterface* owner = nullptr) noexcept : m_owner(owner) {}

    // Set before the part is handed out; not changed while it is in use.
    void SetOwner(IRInterface* owner) noexcept { m_owner = owner; }
    IRInterface* GetOwner() const noexcept { return m_owner; }

    IRInterface* QueryInterface(InterfaceId id) noexcept override
    {
        return m_owner != nullptr ? m_owner->QueryInterface(id) : nullptr;
    }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override
    {
        return m_owner != nullptr ? m_owner->AddRefInterface(part) : nullptr;
    }
    void Release() noexcept override
    {
        if (m_owner != nullptr) m_owner->Release();
    }

private:
    IRInterface* m_owner;
};
