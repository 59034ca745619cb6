// The drive list's tests over this machine's own drives: the local computer
// is made by the NT drive opener while a test runs. After it, later tests
// get an empty array, not the local machine, and a computer they define is
// not filled with this machine's drives.
#pragma once

#include <gtest/gtest.h>

#include "engine/drives/computer_wnt.h"
#include "engine/drives/drive_array.h"
#include "engine/drives/drives_library.h"
#include "engine/objects/if_ptr.h"
#include "gui/drives/drive_list_manager.h"

namespace tasks_test {

class LocalMachineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterDrivesLibrary();
        SetComputerObjectMaker(ComputerMakerKind::LocalNT, &MakeComputerWNT);
    }
    void TearDown() override
    {
        if_ptr<IRDriveArray> empty(CreateDriveArray());
        CDriveListManager::instance().setDriveArrayForTest(empty.get());
        SetComputerObjectMaker(ComputerMakerKind::LocalNT, nullptr);
        SetComputerObjectMaker(ComputerMakerKind::Local9x, nullptr);
    }
};

}  // namespace tasks_test
