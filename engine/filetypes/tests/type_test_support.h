// Shared helpers of the file-type tests: a fresh registry per test, spans
// over byte strings and a small builder of types.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "bytes_support.h"
#include "engine/filetypes/file_type_registry.h"

class FreshRegistry : public ::testing::Test {
protected:
    void SetUp() override { ResetFileTypeRegistryForTest(); }
    void TearDown() override { ResetFileTypeRegistryForTest(); }
};

// A type with one fixed head signature, committed.
inline void AddSimpleType(uint32_t id, const Bytes& signature, int32_t offset = 0, uint32_t flags = 0,
                          uint32_t group = 3)
{
    ASSERT_TRUE(BeginFileType(id, group, flags));
    ASSERT_TRUE(AddFileTypeSignature(id, offset, uint32_t(signature.size()), signature.data(), kHeadTopSet));
    ASSERT_TRUE(CommitFileType(id));
}
