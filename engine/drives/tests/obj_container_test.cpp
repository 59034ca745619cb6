#include "engine/drives/obj_container.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/drives/tests/drive_array_test_support.h"

using array_test::CProbe;
using array_test::NewProbe;

namespace {

constexpr InterfaceId kIdA = 0x7001;
constexpr InterfaceId kIdB = 0x7002;

// A container under test with probes that the test keeps references on.
class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override { m_container.attach(CreateIfsContainer()); }

    CProbe* Probe(std::initializer_list<InterfaceId> ids = {})
    {
        CProbe* probe = NewProbe(ids);
        m_probes.emplace_back(static_cast<IRObj*>(probe));
        return probe;
    }
    IRIfsContainer* C() { return m_container.get(); }
    int32_t Put(CProbe* probe, int32_t index) { return C()->SetObject(static_cast<IRObj*>(probe), index, 3); }
    IRObj* At(int32_t index)
    {
        IRInterface* found = C()->GetObject(nullptr, index, IID_IRObj);
        if (found != nullptr) found->Release();
        return static_cast<IRObj*>(found);
    }

    std::vector<if_ptr<IRObj>> m_probes;  // released after the container
    if_ptr<IRIfsContainer> m_container;
};

TEST_F(ContainerTest, AppendsAtMinusOneAndPastTheEnd)
{
    CProbe* x = Probe();
    CProbe* y = Probe();
    CProbe* z = Probe();
    CProbe* w = Probe();
    EXPECT_EQ(Put(x, -1), 0);
    EXPECT_EQ(Put(y, -1), 1);
    EXPECT_EQ(Put(z, -1), 2);
    EXPECT_EQ(Put(w, 100), 3);
    EXPECT_EQ(C()->GetCount(), 4u);
    EXPECT_EQ(x->placements, std::vector<int32_t>{0});
    EXPECT_EQ(w->placements, std::vector<int32_t>{3});
    EXPECT_EQ(At(3), static_cast<IRObj*>(w));
}

// Members at 0 and 5 with holes at 1 to 4.
class HoleyContainerTest : public ContainerTest {
protected:
    void SetUp() override
    {
        ContainerTest::SetUp();
        first = Probe();
        ASSERT_EQ(Put(first, -1), 0);
        std::vector<CProbe*> fillers;
        for (int i = 1; i <= 5; ++i) {
            fillers.push_back(Probe());
            ASSERT_EQ(Put(fillers.back(), -1), i);
        }
        for (int i = 1; i <= 4; ++i) ASSERT_EQ(C()->SetObject(nullptr, i, 3), i);
        last = fillers.back();
        ASSERT_EQ(C()->GetCount(), 6u);
    }
    CProbe* first = nullptr;
    CProbe* last = nullptr;
};

TEST_F(HoleyContainerTest, HolesKeepIndicesUntilTheyTrail)
{
    EXPECT_EQ(At(2), nullptr);
    EXPECT_EQ(At(5), static_cast<IRObj*>(last));
    EXPECT_EQ(C()->SetObject(nullptr, 5, 3), 5);
    EXPECT_EQ(C()->GetCount(), 1u);
    EXPECT_EQ(last->placements, (std::vector<int32_t>{5, -1}));
}

TEST_F(HoleyContainerTest, ReplacingTheLastMemberTrimsAndLandsLow)
{
    CProbe* z = Probe();
    EXPECT_EQ(Put(z, 5), 1);
    EXPECT_EQ(last->placements, (std::vector<int32_t>{5, -1}));
    EXPECT_EQ(C()->GetCount(), 2u);
    EXPECT_EQ(At(1), static_cast<IRObj*>(z));
}

TEST_F(ContainerTest, RefusesAMemberHeldTwiceAfterEmptyingTheSlot)
{
    CProbe* x = Probe();
    CProbe* y = Probe();
    CProbe* z = Probe();
    ASSERT_EQ(Put(x, -1), 0);
    ASSERT_EQ(Put(y, -1), 1);
    ASSERT_EQ(Put(z, -1), 2);
    EXPECT_EQ(Put(x, 2), -1);
    EXPECT_EQ(At(0), static_cast<IRObj*>(x));
    // The slot was emptied before the check: z got -1 and left.
    EXPECT_EQ(z->placements, (std::vector<int32_t>{2, -1}));
    EXPECT_EQ(C()->GetCount(), 2u);
    EXPECT_EQ(x->placements, (std::vector<int32_t>{0, -1}));
}

TEST_F(ContainerTest, RefusesAMemberOfAnotherContainer)
{
    if_ptr<IRIfsContainer> other(CreateIfsContainer());
    CProbe* x = Probe();
    ASSERT_EQ(other->SetObject(static_cast<IRObj*>(x), -1, 3), 0);
    EXPECT_EQ(Put(x, 0), -1);
    EXPECT_EQ(C()->GetCount(), 0u);
    IRInterface* stillThere = other->GetObject(nullptr, 0, IID_IRObj);
    EXPECT_EQ(stillThere, static_cast<IRInterface*>(static_cast<IRObj*>(x)));
    if (stillThere != nullptr) stillThere->Release();
    // Its redirect still points at the other container.
    if_ptr<IRInterface> found(static_cast<IRObj*>(x)->QueryInterface(IID_IRIfsContainer));
    EXPECT_EQ(found.get(), static_cast<IRInterface*>(other.get()));
}

TEST_F(ContainerTest, GetObjectAsksOnlyTheMemberAtTheIndex)
{
    ASSERT_EQ(Put(Probe({kIdA}), -1), 0);
    ASSERT_EQ(Put(Probe({kIdB}), -1), 1);
    EXPECT_EQ(C()->GetObject(nullptr, 0, kIdB), nullptr);
    EXPECT_EQ(C()->GetObject(nullptr, 7, IID_IRObj), nullptr);
    IRInterface* b = C()->GetObject(nullptr, 1, kIdB);
    ASSERT_NE(b, nullptr);
    b->Release();
}

TEST_F(ContainerTest, QueryGoesToTheLowestIndexedMember)
{
    CProbe* low = Probe({kIdA});
    CProbe* high = Probe({kIdA, kIdB});
    ASSERT_EQ(Put(low, -1), 0);
    ASSERT_EQ(Put(high, -1), 1);
    if_ptr<IRInterface> a(C()->QueryInterface(kIdA));
    EXPECT_EQ(a.get(), static_cast<IRInterface*>(static_cast<IRObj*>(low)));
    if_ptr<IRInterface> b(C()->QueryInterface(kIdB));
    EXPECT_EQ(b.get(), static_cast<IRInterface*>(static_cast<IRObj*>(high)));
    // A member's unanswered query travels up and reaches its sibling.
    if_ptr<IRInterface> viaMember(static_cast<IRObj*>(low)->QueryInterface(kIdB));
    EXPECT_EQ(viaMember.get(), static_cast<IRInterface*>(static_cast<IRObj*>(high)));
}

TEST(NonDispatchingContainerTest, MembersAreReachedOnlyByIndex)
{
    if_ptr<IRIfsContainer> list(CreateNonDispatchingIfsContainer());
    if_ptr<IRObj> member(static_cast<IRObj*>(NewProbe({kIdA})));
    ASSERT_EQ(list->SetObject(member.get(), -1, 3), 0);
    EXPECT_EQ(list->QueryInterface(kIdA), nullptr);
    if_ptr<IRInterface> own(list->QueryInterface(IID_IRIfsContainer));
    EXPECT_EQ(own.get(), static_cast<IRInterface*>(list.get()));
    IRInterface* byIndex = list->GetObject(nullptr, 0, kIdA);
    ASSERT_NE(byIndex, nullptr);
    byIndex->Release();
}

TEST(ContainerLifetimeTest, MemberLeavesByItsOwnDetachRequest)
{
    if_ptr<IRIfsContainer> container(CreateIfsContainer());
    bool destroyed = false;
    CProbe* member = NewProbe({}, &destroyed);
    ASSERT_EQ(container->SetObject(static_cast<IRObj*>(member), -1, 3), 0);
    static_cast<IRObj*>(member)->Release();  // the container holds the only reference
    static_cast<IRObj*>(member)->HandleMessage(kMsgLeave, CBufRef());
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(container->GetCount(), 0u);
}

TEST(ContainerLifetimeTest, DestructionReleasesMembersAndClearsTheirRedirect)
{
    bool destroyedHeld = false;
    bool destroyedKept = false;
    CProbe* held = NewProbe({}, &destroyedHeld);
    if_ptr<IRObj> kept(static_cast<IRObj*>(NewProbe({kIdA}, &destroyedKept)));
    {
        if_ptr<IRIfsContainer> container(CreateIfsContainer());
        container->SetObject(static_cast<IRObj*>(held), -1, 3);
        container->SetObject(kept.get(), -1, 3);
        static_cast<IRObj*>(held)->Release();
    }
    EXPECT_TRUE(destroyedHeld);
    EXPECT_FALSE(destroyedKept);
    // The survivor no longer forwards to the dead container and can join
    // another one.
    EXPECT_EQ(kept->QueryInterface(IID_IRIfsContainer), nullptr);
    if_ptr<IRIfsContainer> next(CreateIfsContainer());
    EXPECT_EQ(next->SetObject(kept.get(), -1, 3), 0);
}

TEST(ContainerConcurrencyTest, ParallelSettersAndReadersKeepEveryMemberOnce)
{
    if_ptr<IRIfsContainer> container(CreateIfsContainer());
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                IRObj* probe = static_cast<IRObj*>(NewProbe({kIdA}));
                const int32_t index = container->SetObject(probe, -1, 3);
                probe->Release();
                if_ptr<IRInterface> asked(container->QueryInterface(kIdA));
                EXPECT_NE(asked.get(), nullptr);
                if (index >= 0 && (i % 2) == 0) container->SetObject(nullptr, index, 3);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    uint32_t members = 0;
    for (uint32_t i = 0; i < container->GetCount(); ++i) {
        if (IRInterface* found = container->GetObject(nullptr, int32_t(i), IID_IRObj)) {
            ++members;
            found->Release();
        }
    }
    EXPECT_EQ(members, uint32_t(kThreads * kPerThread / 2));
}

}  // namespace
