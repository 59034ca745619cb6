// A drive array for the disk locker's tests: one disk of 1 MiB holding two
// volumes ("Alpha" at 0x1000 and "Beta" at 0x80000, 0x40000 bytes each)
// whose locks are counted and can be made busy (the fake lock of
// testsupport/fake_volume_lock.h).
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
#include "testsupport/fake_volume_lock.h"

namespace disk_locker_test {

using testsupport::LockState;
using testsupport::LockStates;
using testsupport::MakeLockMaker;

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
        LockStates().clear();
        SetDriveControlMaker(&MakeLockMaker);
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
        return LockStates()[uid];
    }

    uint32_t disk = 0, alpha = 0, beta = 0;
};

}  // namespace disk_locker_test
