// Linked into every GoogleTest binary.
//
// ctest runs a binary as several shards (GTEST_TOTAL_SHARDS and
// GTEST_SHARD_INDEX), each writing its results to the XML file GTEST_OUTPUT
// names. Some tests start their own binary again to run one helper test with
// --gtest_filter; that child has to run its test whole, not the share of it
// its parent's shard index would give, and must not write over the parent's
// results. GoogleTest has chosen the shard's tests and opened its output
// before it sets up the global environments, so from then on the variables
// are taken out of the environment the children inherit.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ShardVariablesScrubber : public testing::Environment {
public:
    void SetUp() override
    {
        for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"})
            unsetenv(name);
    }
};

[[maybe_unused]] testing::Environment* const g_scrubber = testing::AddGlobalTestEnvironment(new ShardVariablesScrubber);

}  // namespace
