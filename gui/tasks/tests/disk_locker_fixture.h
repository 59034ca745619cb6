// A drive array for the disk locker's tests: one disk of 1 MiB holding two
// volumes ("Alpha" at 0x1000 and "Beta" at 0x80000, 0x40000 bytes each)
// whose locks are counted and can be made busy.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_container.h"
#include "engine/drives/drives_library.h"
#include "engine/drives/tests/relations_test_support.h"
#include "engine/drives/volume_locator.h"
#include "engine/objects/robj.h"
#include "gui/tasks/disk_locker.h"

namespace disk_locker_test {

struct LockState {
    int busyTries = 0;  // Lock fails this many more times
    int count = 0;
    int attempts = 0;
};

inline std::map<uint32_t, LockState>& lockStates()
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
        LockState& state = lockStates()[m_uid];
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
        --lockStates()[m_uid].count;
        return true;
    }

private:
    uint32_t m_uid;
    if_ptr<IRInfos> m_infos;
};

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

inline IRInterface* makeLockMaker() noexcept { return static_cast<IRObj*>(new (std::nothrow) CLockMaker()); }

class DiskArrayFixture : public rel_test::ArrayFixture {
protected:
    static rel_test::Def object(uint32_t type, uint64_t size, const std::u16string& name)
    {
        rel_test::Def def(type, 0xC0);
        def.Dword(DI_FLAGS, 0xC0);
        SetInfoQword(def.get(), DI_SIZE, &size);
        if (!name.empty())
            def.get()->SetInfo(DI_NAME, CBufRef(name.c_str(), static_cast<uint32_t>((name.size() + 1) * 2)), 0, 0);
        return def;
    }
    static rel_test::Def placed(uint32_t type, uint64_t size, uint32_t parent, uint64_t offset,
                                const std::u16string& name)
    {
        rel_test::Def def = object(type, size, name);
        def.List(DI_PARENTS, {parent});
        SetInfoQword(def.get(), DI_PART_PAR_OFS, &offset);
        return def;
    }
    void SetUp() override
    {
        lockStates().clear();
        SetDriveControlMaker(&makeLockMaker);
        rel_test::ArrayFixture::SetUp();
        disk = Add(object(16, 1 << 20, u"Disk"));
        alpha = Add(placed(17, 0x40000, disk, 0x1000, u"Alpha"));
        beta = Add(placed(17, 0x40000, disk, 0x80000, u""));
        Drive::Image::CDriveLocker::setDriveArrayForTest(array.get());
    }
    void TearDown() override
    {
        Drive::Image::CDriveLocker::setDriveArrayForTest(nullptr);
        rel_test::ArrayFixture::TearDown();
        // The library's own maker back: later tests of the process open
        // drives through it.
        RegisterDrivesLibrary();
    }
    LockState& state(uint32_t index)
    {
        uint32_t uid = 0;
        QueryInfoDword(Infos(index).get(), DI_DRV_OBJ_UID, uid);
        return lockStates()[uid];
    }

    uint32_t disk = 0, alpha = 0, beta = 0;
};

}  // namespace disk_locker_test
