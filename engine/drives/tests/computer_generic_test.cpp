/*
 * Replaces the local NT computer object with one that only records its enumeration calls, then
 * checks when the generic base class asks for them. The drive array has the object made by the
 * registered maker, so the calls land in a vector shared by the whole file. Setting a computer
 * entry gives the first call, and refreshes asked through the array's interfaces give the later
 * ones.
 */
#include <vector>

#include "engine/drives/computer_generic.h"
#include "engine/drives/drive_array.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include <gtest/gtest.h>

namespace {

struct Enumeration {
    int32_t index;
    uint32_t flags;
};
std::vector<Enumeration> g_enumerations;

class CountingComputer final : public CRComputerGeneric {
public:
    IRInterface* GetComputerVfs() noexcept override { return nullptr; }
    bool EnumerateDrives(IRDriveArray*, int32_t index, uint32_t flags, CADynArray<uint32_t>*) noexcept override
    {
        g_enumerations.push_back({index, flags});
        return true;
    }
    uint32_t GetAttachStatus() noexcept override { return 0; }
};

// A failed allocation comes back as null instead of an exception, which could not leave a noexcept
// function.
IRInterface* MakeCounting(IRInfos*) noexcept { return static_cast<IRObj*>(new (std::nothrow) CountingComputer()); }

TEST(ComputerGeneric, TheIndexNoticeEnumeratesAndRefreshesWaitForTheEndOfAnUpdate)
{
    g_enumerations.clear();
    SetComputerObjectMaker(ComputerMakerKind::LocalNT, MakeCounting);
    IRDriveArray* array = CreateDriveArray();
    IRInfosRW* definition = CreateObjInfos(8, 0x810, u"Computer");
    const uint32_t type = 1;
    SetInfoDword(definition, DI_COMPUTER_TYPE, &type);
    uint32_t status = 1;
    const int32_t index = array->SetDrive(definition, -1, &status);
    definition->Release();
    ASSERT_GE(index, 0);
    ASSERT_EQ(g_enumerations.size(), 1u) << "the index notice enumerates";
    EXPECT_EQ(g_enumerations[0].index, index);

    if_ptr<IRComputerInt> control(static_cast<IRComputerInt*>(array->GetObject(nullptr, index, IID_IRComputerInt)));
    ASSERT_TRUE(control);
    // Refreshes with flags 2 and then 1 leave the count at 1 while the update is open. EndUpdate
    // runs a single enumeration for both, with flags 1.
    control->BeginUpdate();
    EXPECT_TRUE(control->IsUpdating());
    EXPECT_TRUE(control->Refresh(2));
    EXPECT_TRUE(control->Refresh(1));
    EXPECT_EQ(g_enumerations.size(), 1u) << "deferred";
    control->EndUpdate();
    ASSERT_EQ(g_enumerations.size(), 2u);
    EXPECT_EQ(g_enumerations[1].flags, 1u) << "a full refresh asked during the update wins";
    EXPECT_FALSE(control->IsUpdating());

    if_ptr<IRComputerCtrl> ctrl(
        static_cast<IRComputerCtrl*>(array->GetObject(nullptr, index, IID_IRDrvArrObjCtrlComputer)));
    ASSERT_TRUE(ctrl);
    EXPECT_EQ(ctrl->GetAttachStatus(), 0u);
    EXPECT_TRUE(ctrl->RefreshIo());
    ASSERT_EQ(g_enumerations.size(), 3u);
    EXPECT_EQ(g_enumerations[2].flags, 9u);
    control.reset();
    ctrl.reset();
    array->Release();
    // The maker is process-wide, so it is taken back for the tests that follow.
    SetComputerObjectMaker(ComputerMakerKind::LocalNT, nullptr);
}

}  // namespace
