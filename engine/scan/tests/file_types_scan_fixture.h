// A test of scans for file types: while it runs, the file-types scanner is
// the only scan handler and the built-in file types are registered anew.
#pragma once

#include <gtest/gtest.h>

#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/scan/file_types_scanner.h"
#include "engine/scan/subj_database.h"

namespace scan_tests {

class FileTypesScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetScanHandlerDatabase().ClearForTest();
        RegisterFileTypesScanHandler();
        ResetFileTypeRegistryForTest();
        ASSERT_TRUE(RegisterFileTypeGroups());
        ASSERT_TRUE(RegisterBuiltinFileTypes());
    }
    void TearDown() override
    {
        GetScanHandlerDatabase().ClearForTest();
        ResetFileTypeRegistryForTest();
    }
};

}  // namespace scan_tests
