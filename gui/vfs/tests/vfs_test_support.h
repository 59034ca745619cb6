// Engine objects for the provider tests: a computer (or drive) object whose
// info set and VFS are separate objects, placed in a real CRIfsContainer.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/drives/obj_container.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "gui/app/rstring.h"
#include "gui/vfs/tests/fake_vfs.h"

namespace vfs_test {

class CFakeComputer : public CTRObjWithIfs<IRInfosRW> {
public:
    CFakeComputer(IRInfosRW* infos, IRVfs* vfs) : m_infos(infos), m_vfs(vfs) {}

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRInfos || id == IID_IRInfosRW) return PartOf<IRInfosRW>();
        return CRObj::GetInterface(id);
    }
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        if (type == kMsgQueryInterface && record.size == sizeof(SRInterfaceQuery)) {
            auto* query = static_cast<SRInterfaceQuery*>(record.data);
            if (query->id == IID_IRVfs && m_vfs) {
                query->result = m_vfs->QueryInterface(IID_IRVfs);
                return kMsgHandled;
            }
        }
        return CRObj::HandleMessage(type, record);
    }
    uint32_t GetInfoSize(InfoId id) noexcept override { return m_infos->GetInfoSize(id); }
    bool GetInfo(InfoId id, CBufRef buffer) noexcept override { return m_infos->GetInfo(id, buffer); }
    bool SetInfo(InfoId id, CBufRef value, uint32_t flags, uint32_t source) noexcept override
    {
        return m_infos->SetInfo(id, value, flags, source);
    }
    bool DeleteInfo(InfoId id, uint32_t flags, uint32_t source) noexcept override
    {
        return m_infos->DeleteInfo(id, flags, source);
    }

private:
    if_ptr<IRInfosRW> m_infos;
    if_ptr<IRVfs> m_vfs;
};

// A real container of computers and drives, filled in order.
class ComputerContainer {
public:
    // A plain list like the drive array's: a member's unanswered query is not
    // offered to the other members.
    ComputerContainer() : container(CreateNonDispatchingIfsContainer()) {}

    // type: DI_COMPUTER_TYPE (-1 none); host: DI_COMP_HOST (null none);
    // computers: DI_COMPUTERS; vfs: taken over (null none).
    int add(int type, const char16_t* host = nullptr, std::initializer_list<uint32_t> computers = {},
            IRVfs* vfs = nullptr)
    {
        IRInfosRW* infos = CreateDynInfos();
        if (type >= 0) {
            const uint32_t value = static_cast<uint32_t>(type);
            SetInfoDword(infos, DI_COMPUTER_TYPE, &value);
        }
        if (host != nullptr) common::writeEngineStringInfo(infos, DI_COMP_HOST, QString::fromUtf16(host));
        std::vector<uint32_t> list(computers);
        if (!list.empty()) infos->SetInfo(DI_COMPUTERS, CBufRef(list.data(), uint32_t(list.size() * 4)), 0, 0);
        auto* object = new CFakeComputer(infos, vfs);
        const int index = container->SetObject(static_cast<IRObj*>(object), -1, kRedirectLocalThenForward);
        object->Release();
        return index;
    }

    if_ptr<IRIfsContainer> container;
};

}  // namespace vfs_test
