// A fake volume lock for tests of what locks volumes: installed with
// SetDriveControlMaker(&testsupport::MakeLockMaker), every volume entry of
// a drive array (object type 17) gets a lock that counts its locks by the
// entry's DI_DRV_OBJ_UID in LockStates() and fails while that state's
// busyTries lasts. The lock answers IRInfos with the volume's infos, as the
// real lock of a drive object does. A fixture clears LockStates() in SetUp.
#pragma once

#include <cstdint>
#include <map>
#include <new>

#include "engine/drives/volume_locator.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/objects/obj_messages.h"
#include "engine/objects/robj.h"

namespace testsupport {

struct LockState {
    int busyTries = 0;  // Lock fails this many more times
    int count = 0;
    int attempts = 0;
};

inline std::map<uint32_t, LockState>& LockStates()
{
    static std::map<uint32_t, LockState> states;
    return states;
}

class CFakeVolumeLock : public CTRObjWithIfs<IRVolumeLock> {
public:
    CFakeVolumeLock(uint32_t uid, IRInfos* infos) : m_uid(uid)
    {
        infos->AddRefInterface(infos);
        m_infos.attach(infos);
    }
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRVolumeLock) return PartOf<IRVolumeLock>();
        if (id == IID_IRInfos) return m_infos.get();
        return CRObj::GetInterface(id);
    }
    IRInterface* QueryInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRInfos) return m_infos->AddRefInterface(m_infos.get());
        return CRObj::QueryInterface(id);
    }
    bool Lock() noexcept override
    {
        LockState& state = LockStates()[m_uid];
        ++state.attempts;
        if (state.busyTries > 0) {
            --state.busyTries;
            return false;
        }
        ++state.count;
        return true;
    }
    bool Unlock() noexcept override
    {
        --LockStates()[m_uid].count;
        return true;
    }

private:
    uint32_t m_uid;
    if_ptr<IRInfos> m_infos;
};

// A control member that makes a volume lock for volume entries.
class CLockMaker : public CRObj {
public:
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        if (type == kMsgCreateInterfaceObject && record.size == sizeof(SRInterfaceQuery)) {
            auto* query = static_cast<SRInterfaceQuery*>(record.data);
            if_ptr<IRInfos> infos(static_cast<IRInfos*>(QueryInterface(IID_IRInfos)));
            uint32_t type17 = 0, uid = 0;
            if (query->id == IID_IRVolumeLock && infos && QueryInfoDword(infos.get(), DI_OBJ_TYPE, type17) &&
                type17 == 17) {
                QueryInfoDword(infos.get(), DI_DRV_OBJ_UID, uid);
                query->result = static_cast<IRObj*>(new CFakeVolumeLock(uid, infos.get()));
                return kMsgHandled;
            }
        }
        return CRObj::HandleMessage(type, record);
    }
};

inline IRInterface* MakeLockMaker() noexcept { return static_cast<IRObj*>(new (std::nothrow) CLockMaker()); }

}  // namespace testsupport
