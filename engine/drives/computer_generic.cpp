#include "engine/drives/computer_generic.h"

#include <cstring>

#include "engine/drives/drive_relations.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"

namespace {

constexpr uint32_t kRefreshOwed = 0x8000;
constexpr uint32_t kRefreshVolumesOnly = 2;

}  // namespace

CRComputerGeneric::CRComputerGeneric() noexcept = default;

CRComputerGeneric::~CRComputerGeneric()
{
    if (m_vfs != nullptr) {
        m_vfs->SetRedirect(nullptr, 0, kRedirectLocalThenForward);
        m_vfs->Release();
    }
}

IRInterface* CRComputerGeneric::GetInterface(InterfaceId id) noexcept
{
    switch (id) {
    case IID_IRDrvArrObjCtrl:
    case IID_IRDrvArrObjCtrlComputer:
        return static_cast<IRInterface*>(static_cast<IRComputerCtrl*>(&m_ctrlPart));
    case IID_IRComputerInt:
        return static_cast<IRInterface*>(static_cast<IRComputerInt*>(&m_intPart));
    default:
        return CRObj::GetInterface(id);
    }
}

MessageAnswer CRComputerGeneric::HandleMessage(MessageType type, CBufRef record) noexcept
{
    if (type == kMsgDriveIndexNotice) {
        if (record.data == nullptr || record.size != sizeof(int32_t)) return kMsgRefused;
        int32_t index;
        std::memcpy(&index, record.data, sizeof index);
        if (index != -1) RefreshDrives(index, 0);
        return CRObj::HandleMessage(type, record);
    }
    if (type == kMsgQueryInterface && record.data != nullptr && record.size == sizeof(SRInterfaceQuery) &&
        static_cast<SRInterfaceQuery*>(record.data)->id == IID_IRVfs) {
        if (m_vfs == nullptr && !m_vfsTried.exchange(true)) {
            if (IRInterface* made = GetComputerVfs()) {
                auto* base = static_cast<IRObj*>(made->QueryInterface(IID_IRObj));
                made->Release();
                if (base != nullptr) {
                    m_vfs = base;
                    m_vfs->SetRedirect(this, 0, kRedirectLocalThenForward);
                }
            }
        }
        return m_vfs != nullptr ? m_vfs->HandleMessage(type, record) : kMsgRefused;
    }
    return CRObj::HandleMessage(type, record);
}

bool CRComputerGeneric::UpdateDrives(int32_t index, uint32_t flags, CADynArray<uint32_t>* changed) noexcept
{
    if_ptr<IRDriveArray> array(static_cast<IRDriveArray*>(QueryInterface(IID_IRDriveArray)));
    if_ptr<IRDriveIoIfUpdater> updater(static_cast<IRDriveIoIfUpdater*>(QueryInterface(IID_IRDriveIoIfUpdater)));
    if (!array || !updater) return false;
    updater->BeginIoUpdate();
    const bool result = EnumerateDrives(array.get(), index, flags, changed);
    updater->EndIoUpdate();
    return result;
}

bool CRComputerGeneric::RefreshDrives(int32_t index, uint32_t flags) noexcept
{
    CADynArray<uint32_t> changed;
    return UpdateDrives(index, flags, &changed);
}

void CRComputerGeneric::BeginUpdate() noexcept
{
    ScopedCriticalSectionLock lock(m_counterLock);
    ++m_updateCount;
}

void CRComputerGeneric::EndUpdate() noexcept
{
    uint32_t taken = 0;
    int32_t count;
    {
        ScopedCriticalSectionLock lock(m_counterLock);
        count = --m_updateCount;
        taken = m_pendingFlags;
        if (count <= 0) m_pendingFlags = 0;
    }
    if (count <= 0 && (taken & kRefreshOwed) != 0) Refresh(taken & ~kRefreshOwed);
}

bool CRComputerGeneric::IsUpdating() noexcept
{
    ScopedCriticalSectionLock lock(m_counterLock);
    return m_updateCount > 0;
}

bool CRComputerGeneric::Refresh(uint32_t flags) noexcept
{
    {
        ScopedCriticalSectionLock lock(m_counterLock);
        if (m_updateCount > 0) {
            m_pendingFlags |= flags | kRefreshOwed;
            if ((flags & kRefreshVolumesOnly) == 0) m_pendingFlags &= ~kRefreshVolumesOnly;
            return true;
        }
    }
    ScopedCriticalSectionLock lock(m_refreshLock);
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(QueryInterface(IID_IRInfos)));
    uint32_t index = 0;
    if (!infos || !QueryInfoDword(infos.get(), DI_ARR_IDX, index)) return false;
    return RefreshDrives(int32_t(index), flags);
}
