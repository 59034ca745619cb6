#include "engine/io/vfs_registry.h"

#include <gtest/gtest.h>

#include "engine/io/tests/vfs_test_support.h"
#include "engine/objects/if_ptr.h"

namespace {

using vfs_test::FakeVfs;

// Counts its destruction.
class CountedVfs : public FakeVfs {
public:
    explicit CountedVfs(int* destroyed) : FakeVfs(0), m_destroyed(destroyed) {}
    ~CountedVfs() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

TEST(VfsRegistry, HandsOutReferencesToRegisteredObjectsOnly)
{
    int destroyed = 0;
    auto* vfs = new CountedVfs(&destroyed);
    ASSERT_TRUE(RegisterVfs(vfs));  // the registry now holds the creation reference
    {
        if_ptr<IRVfs> taken(GetRegisteredVfs(nullptr, vfs));
        EXPECT_EQ(taken.get(), vfs);
        EXPECT_EQ(vfs->refs, 2);
    }
    EXPECT_EQ(vfs->refs, 1);

    FakeVfs stranger(0);
    EXPECT_EQ(GetRegisteredVfs(nullptr, &stranger), nullptr);
    EXPECT_EQ(stranger.refs, 1);
    EXPECT_EQ(GetRegisteredVfs(nullptr, nullptr), nullptr);
    EXPECT_FALSE(RegisterVfs(nullptr));

    // Emptying the registry gives its references back.
    ResetVfsRegistryForTest();
    EXPECT_EQ(destroyed, 1);
}

TEST(VfsRegistry, ARegisteredObjectOutlivesItsUsersUntilTheRegistryGoes)
{
    int destroyed = 0;
    auto* vfs = new CountedVfs(&destroyed);
    ASSERT_TRUE(RegisterVfs(vfs));
    IRVfs* taken = GetRegisteredVfs(nullptr, vfs);
    ASSERT_NE(taken, nullptr);
    taken->Release();
    EXPECT_EQ(destroyed, 0);
    ResetVfsRegistryForTest();
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
