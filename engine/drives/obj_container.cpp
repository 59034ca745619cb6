#include "engine/drives/obj_container.h"

#include <new>

#include "engine/runtime/thread.h"

CRIfsContainer::~CRIfsContainer()
{
    m_closing.store(true);
    // Members go from the last index down; each one's redirect is cleared
    // before it is released, so nothing it does while dying reaches us.
    for (;;) {
        ScopedSpinLock lock(&m_lock);
        const uint32_t count = m_items.Count();
        if (count == 0) break;
        if (m_items[count - 1] != nullptr) ReleaseAt(int32_t(count - 1));
        m_items.RemoveItems(count - 1, 1);
    }
    m_items.Free();
    // Calls that entered before the closing flag was set finish first.
    while (m_useCount.load() != 0) YieldThread();
}

bool CRIfsContainer::EnterCall() noexcept
{
    m_useCount.fetch_add(1);
    if (m_closing.load()) {
        m_useCount.fetch_sub(1);
        return false;
    }
    return true;
}

void CRIfsContainer::LeaveCall() noexcept { m_useCount.fetch_sub(1); }

IRInterface* CRIfsContainer::GetInterface(InterfaceId id) noexcept
{
    if (id == IID_IRIfsContainer) return PartOf<IRIfsContainer>();
    return CRObj::GetInterface(id);
}

IRObj* CRIfsContainer::TakeMember(int32_t index) noexcept
{
    if (index < 0) return nullptr;
    ScopedSpinLock lock(&m_lock);
    if (uint32_t(index) >= m_items.Count()) return nullptr;
    IRObj* member = m_items[uint32_t(index)];
    if (member == nullptr) return nullptr;
    IRInterface* taken = member->AddRefInterface(member);
    return taken != nullptr ? member : nullptr;
}

MessageAnswer CRIfsContainer::HandleWithMembers(MessageType type, CBufRef record) noexcept
{
    MessageAnswer answer = CRObj::HandleMessage(type, record);
    if (answer != kMsgNotHandled) return answer;
    // The count is read afresh for every slot: members may come and go
    // while others handle the message.
    for (uint32_t index = 0;; ++index) {
        IRObj* member = nullptr;
        {
            ScopedSpinLock lock(&m_lock);
            if (index >= m_items.Count()) break;
            member = m_items[index];
            if (member != nullptr && member->AddRefInterface(member) == nullptr) member = nullptr;
        }
        if (member == nullptr) continue;
        answer = member->HandleMessage(type, record);
        member->Release();
        if (answer != kMsgNotHandled) return answer;
    }
    return kMsgNotHandled;
}

MessageAnswer CRIfsContainer::HandleMessage(MessageType type, CBufRef record) noexcept
{
    if (!EnterCall()) return kMsgRefused;
    const MessageAnswer answer = HandleWithMembers(type, record);
    LeaveCall();
    return answer;
}

uint32_t CRIfsContainer::GetCount() noexcept
{
    ScopedSpinLock lock(&m_lock);
    return m_items.Count();
}

IRInterface* CRIfsContainer::GetObject(void* context, int32_t index, InterfaceId id) noexcept
{
    if (!EnterCall()) return nullptr;
    IRInterface* result = nullptr;
    if (IRObj* member = TakeMember(index)) {
        // Asked of the member alone, so the query never climbs back up to
        // this container.
        SRInterfaceQuery query{nullptr, id, context};
        if (member->HandleMessage(kMsgQueryInterface, CBufRef(&query, sizeof query)) == kMsgHandled)
            result = query.result;
        member->Release();
    }
    LeaveCall();
    return result;
}

bool CRIfsContainer::ReleaseAt(int32_t index) noexcept
{
    IRObj* member = m_items[uint32_t(index)];
    m_items[uint32_t(index)] = nullptr;
    if (member != nullptr) {
        member->SetRedirect(nullptr, -1, kRedirectLocalThenForward);
        member->Release();
    }
    return true;
}

int32_t CRIfsContainer::InsertAt(IRObj* object, int32_t index, int32_t mode) noexcept
{
    const uint32_t count = m_items.Count();
    uint32_t position = index < 0 || uint32_t(index) > count ? count : uint32_t(index);
    if (!object->SetRedirect(this, int32_t(position), mode)) return -1;
    if (position < count) {
        m_items[position] = object;
        return int32_t(position);
    }
    if (!m_items.Append(object)) {
        object->SetRedirect(nullptr, -1, kRedirectLocalThenForward);
        return -1;
    }
    return int32_t(position);
}

namespace {

void SendPlacement(IRObj* member, int32_t index) noexcept
{
    int32_t value = index;
    member->HandleMessage(kMsgPlacement, CBufRef(&value, sizeof value));
}

}  // namespace

int32_t CRIfsContainer::SetObject(IRInterface* object, int32_t index, uint32_t mode) noexcept
{
    if (!EnterCall()) return -1;

    // The member leaving the slot is told first, outside the lock.
    if (IRObj* leaving = TakeMember(index)) {
        SendPlacement(leaving, -1);
        leaving->Release();
    }
    if (index >= 0) {
        ScopedSpinLock lock(&m_lock);
        if (uint32_t(index) < m_items.Count() && m_items[uint32_t(index)] != nullptr) {
            ReleaseAt(index);
            // Holes that are not at the end stay, so the other members keep
            // their indices.
            while (m_items.Count() != 0 && m_items[m_items.Count() - 1] == nullptr)
                m_items.RemoveItems(m_items.Count() - 1, 1);
        }
    }

    if (object == nullptr) {
        LeaveCall();
        return index;
    }

    IRInterface* own = object->QueryInterface(IID_IRObj);
    if (own == nullptr) {
        LeaveCall();
        return -1;
    }
    auto* member = static_cast<IRObj*>(own);
    // A second reference for the final notice.
    if (member->AddRefInterface(member) == nullptr) {
        member->Release();
        LeaveCall();
        return -1;
    }

    int32_t result = -1;
    {
        ScopedSpinLock lock(&m_lock);
        bool held = false;
        for (IRObj* item : m_items) held = held || item == member;
        if (!held) result = InsertAt(member, index, int32_t(mode));
    }
    if (result == -1) member->Release();  // the reference that the slot would have held

    SendPlacement(member, result);
    member->Release();
    LeaveCall();
    return result;
}

MessageAnswer CRNonDispatchingIfsContainer::HandleMessage(MessageType type, CBufRef record) noexcept
{
    if (!EnterCall()) return kMsgRefused;
    const MessageAnswer answer = CRObj::HandleMessage(type, record);
    LeaveCall();
    return answer;
}

namespace {

template <class Container>
IRIfsContainer* CreateContainer() noexcept
{
    auto* container = new (std::nothrow) Container();
    if (container == nullptr) return nullptr;
    return static_cast<IRIfsContainer*>(container);
}

}  // namespace

IRIfsContainer* CreateIfsContainer() noexcept { return CreateContainer<CRIfsContainer>(); }

IRIfsContainer* CreateNonDispatchingIfsContainer() noexcept { return CreateContainer<CRNonDispatchingIfsContainer>(); }
