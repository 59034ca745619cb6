#include "engine/objects/robj.h"

#include <cstring>

#include "engine/objects/ifs_container.h"

IRInterface* CRObj::QueryInterface(InterfaceId id) noexcept
{
    SRInterfaceQuery query{nullptr, id, nullptr};
    const MessageAnswer answer = Dispatch(kMsgQueryInterface, CBufRef(&query, sizeof query));
    return answer == kMsgNotHandled ? nullptr : query.result;
}

IRInterface* CRObj::AddRefInterface(IRInterface* part) noexcept
{
    if (part == nullptr) return nullptr;
    // Asked of this object alone, never its target, so the reference lands
    // here; the object pointer written into the record is dropped because
    // `part` now carries that reference.
    SRInterfaceQuery query{nullptr, IID_IRObj, nullptr};
    if (HandleMessage(kMsgQueryInterface, CBufRef(&query, sizeof query)) == kMsgHandled) return part;
    return nullptr;
}

void CRObj::Release() noexcept
{
    // The redirect target is not ours, so it is left alone.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

MessageAnswer CRObj::HandleMessage(MessageType type, CBufRef record) noexcept
{
    // While the destructor runs no message is answered, so no new
    // reference can be taken on a dying object.
    if (m_refCount.load(std::memory_order_acquire) <= 0) return kMsgRefused;

    switch (type) {
    case kMsgPlacement:
        return kMsgHandled;

    case kMsgQueryInterface: {
        if (record.data == nullptr || record.size != sizeof(SRInterfaceQuery)) return kMsgRefused;
        auto* query = static_cast<SRInterfaceQuery*>(record.data);
        IRInterface* part = GetInterface(query->id);
        if (part == nullptr) return kMsgNotHandled;
        int32_t count = m_refCount.load(std::memory_order_acquire);
        do {
            if (count <= 0) return kMsgRefused;
        } while (!m_refCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel));
        query->result = part;
        return kMsgHandled;
    }

    case kMsgLeave: {
        uint32_t id = 0;
        if (record.data != nullptr && record.size == sizeof id) std::memcpy(&id, record.data, sizeof id);
        // Through QueryInterface, so the request finds the container along
        // the redirect chain.
        IRInterface* found = QueryInterface(IID_IRIfsContainer);
        if (found == nullptr) return kMsgRefused;
        auto* container = static_cast<IRIfsContainer*>(found);
        int32_t index;
        {
            ScopedSpinLock lock(&m_redirectLock);
            index = m_redirectIndex;
        }
        container->SetObject(nullptr, index, kRedirectLocalThenForward);
        if (id != 0) {
            // Asking lets the container rebuild what the departed object
            // stood for; the answer itself is not wanted.
            IRInterface* answer = container->QueryInterface(id);
            if (answer != nullptr) answer->Release();
        }
        container->Release();
        return kMsgHandled;
    }

    default:
        return kMsgNotHandled;
    }
}

MessageAnswer CRObj::Dispatch(MessageType type, CBufRef record) noexcept
{
    const int32_t mode = m_redirectMode.load(std::memory_order_acquire);
    if (mode == kRedirectLocalOnly || mode == kRedirectLocalThenForward) {
        const MessageAnswer answer = HandleMessage(type, record);
        if (answer != kMsgNotHandled) return answer;
    }
    if (mode != kRedirectForwardOnly && mode != kRedirectLocalThenForward) return kMsgNotHandled;

    // The reference taken under the lock keeps the target alive through the
    // forwarded call even when it is cleared meanwhile.
    IRInterface* target = nullptr;
    {
        ScopedSpinLock lock(&m_redirectLock);
        if (m_redirectTarget != nullptr) target = m_redirectTarget->QueryInterface(IID_IRObj);
    }
    if (target == nullptr) return kMsgNotHandled;
    auto* next = static_cast<IRObj*>(target);
    const MessageAnswer answer = next->Dispatch(type, record);
    next->Release();
    return answer;
}

bool CRObj::SetRedirect(IRObj* target, int32_t index, int32_t mode) noexcept
{
    ScopedSpinLock lock(&m_redirectLock);
    if (target != nullptr && m_redirectTarget != nullptr) return false;
    m_redirectTarget = target;
    m_redirectIndex = index;
    m_redirectMode.store(mode, std::memory_order_release);
    return true;
}

IRInterface* CRObj::GetInterface(InterfaceId id) noexcept
{
    return id == IID_IRObj ? static_cast<IRInterface*>(static_cast<IRObj*>(this)) : nullptr;
}

CRObj::~CRObj() = default;
