// A drive array of fake entries (drive_fixture::DriveArrayTest) with the
// program's drive tree emptied before and after each test, so that what a
// test reads of the tree is made from its own entries only.
#pragma once

#include "gui/filetree/drive_tree.h"
#include "gui/tasks/tests/drive_test_fixture.h"

namespace drive_fixture {

class DriveTreeArrayTest : public DriveArrayTest {
protected:
    void SetUp() override
    {
        DriveArrayTest::SetUp();
        CDriveTree::instance().resetForTest();
    }
    void TearDown() override
    {
        CDriveTree::instance().resetForTest();
        DriveArrayTest::TearDown();
    }
};

}  // namespace drive_fixture
