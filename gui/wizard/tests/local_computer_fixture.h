// The wizard pages' tests over scripted drives: the drive tree and the
// stored parameters start empty and the array's first row is the local
// computer, the rows a test adds after it its disks.
#pragma once

#include <gtest/gtest.h>

#include "gui/app/param_store.h"
#include "gui/filetree/drive_tree.h"
#include "gui/tasks/tests/drive_test_fixture.h"

namespace wizard_test {

class LocalComputerTest : public drive_fixture::DriveArrayTest {
protected:
    void SetUp() override
    {
        DriveArrayTest::SetUp();
        CDriveTree::instance().resetForTest();
        CParamStore::instance().resetForTest();
        ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
    }
};

}  // namespace wizard_test
