#include "engine/objects/robj.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "engine/objects/ifs_container.h"

namespace {

// A second interface for the test objects: tells which object answered.
class IRTag : public IRInterface {
public:
    virtual int Tag() noexcept = 0;

protected:
    ~IRTag() = default;
};

constexpr InterfaceId kTagId = IID_IRVfs;  // any id the base does not answer

// An object that answers kTagId with its IRTag part (when `answersTag`),
// and records its destruction.
class CTagObj : public CTRObjWithIfs<IRTag> {
public:
    CTagObj(int tag, bool answersTag, bool* destroyed = nullptr) noexcept
        : m_tag(tag), m_answersTag(answersTag), m_destroyed(destroyed)
    {
    }
    ~CTagObj() override
    {
        if (m_destroyed != nullptr) *m_destroyed = true;
    }

    int Tag() noexcept override { return m_tag; }

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (m_answersTag && id == kTagId) return PartOf<IRTag>();
        return CRObj::GetInterface(id);
    }

private:
    int m_tag;
    bool m_answersTag;
    bool* m_destroyed;
};

CTagObj* NewTagObj(int tag, bool answersTag, bool* destroyed = nullptr)
{
    return new (std::nothrow) CTagObj(tag, answersTag, destroyed);
}

MessageAnswer Query(IRObj* obj, SRInterfaceQuery* query, uint32_t size)
{
    return obj->HandleMessage(kMsgQueryInterface, CBufRef(query, size));
}

TEST(CRObjLifetime, FreshObjectIsDestroyedByOneRelease)
{
    bool destroyed = false;
    CTagObj* obj = NewTagObj(1, false, &destroyed);
    ASSERT_NE(obj, nullptr);
    obj->Release();
    EXPECT_TRUE(destroyed);
}

TEST(CRObjLifetime, QueryForTheObjectAddsOneReference)
{
    bool destroyed = false;
    CTagObj* obj = NewTagObj(1, false, &destroyed);
    IRInterface* self = obj->QueryInterface(IID_IRObj);
    EXPECT_EQ(self, static_cast<IRInterface*>(static_cast<IRObj*>(obj)));
    obj->Release();
    EXPECT_FALSE(destroyed);
    self->Release();
    EXPECT_TRUE(destroyed);
}

TEST(CRObjLifetime, UnknownIdWithoutTargetGivesNullAndNoReference)
{
    bool destroyed = false;
    CTagObj* obj = NewTagObj(1, false, &destroyed);
    EXPECT_EQ(obj->QueryInterface(0x12345), nullptr);
    obj->Release();
    EXPECT_TRUE(destroyed);
}

TEST(CRObjLifetime, ReferenceThroughAPartKeepsTheWholeObject)
{
    bool destroyed = false;
    CTagObj* obj = NewTagObj(7, true, &destroyed);
    auto* tag = static_cast<IRTag*>(obj->QueryInterface(kTagId));
    ASSERT_NE(tag, nullptr);
    obj->Release();
    EXPECT_FALSE(destroyed);
    // Any part reaches the object's full set of interfaces.
    IRInterface* self = tag->QueryInterface(IID_IRObj);
    EXPECT_EQ(self, static_cast<IRInterface*>(static_cast<IRObj*>(obj)));
    self->Release();
    EXPECT_EQ(tag->AddRefInterface(tag), tag);
    tag->Release();
    EXPECT_FALSE(destroyed);
    tag->Release();
    EXPECT_TRUE(destroyed);
}

TEST(CRObjMessages, AnswersOfTheBase)
{
    CTagObj* obj = NewTagObj(1, false);
    int32_t position = 3;
    EXPECT_EQ(obj->HandleMessage(kMsgPlacement, CBufRef(&position, sizeof position)), kMsgHandled);
    EXPECT_EQ(obj->Dispatch(7, CBufRef()), kMsgNotHandled);
    // No container anywhere on the chain.
    uint32_t id = 0;
    EXPECT_EQ(obj->Dispatch(kMsgLeave, CBufRef(&id, sizeof id)), kMsgRefused);

    SRInterfaceQuery query{nullptr, IID_IRObj, nullptr};
    EXPECT_EQ(Query(obj, nullptr, sizeof query), kMsgRefused);
    EXPECT_EQ(Query(obj, &query, sizeof query - 1), kMsgRefused);
    EXPECT_EQ(query.result, nullptr);
    EXPECT_EQ(Query(obj, &query, sizeof query), kMsgHandled);
    ASSERT_NE(query.result, nullptr);
    query.result->Release();
    query = {nullptr, 0x4242, nullptr};
    EXPECT_EQ(Query(obj, &query, sizeof query), kMsgNotHandled);
    obj->Release();
}

TEST(CRObjMessages, AddRefInterfaceOfNullOrOfADyingObjectIsNull)
{
    CTagObj* obj = NewTagObj(1, false);
    EXPECT_EQ(obj->AddRefInterface(nullptr), nullptr);
    obj->Release();

    // While the destructor runs, the count is 0 and every message is refused.
    struct CDying : CRObj {
        IRInterface** outAddRef;
        MessageAnswer* outPlacement;
        CDying(IRInterface** a, MessageAnswer* p) : outAddRef(a), outPlacement(p) {}
        ~CDying() override
        {
            IRInterface* self = static_cast<IRObj*>(this);
            *outAddRef = AddRefInterface(self);
            *outPlacement = HandleMessage(kMsgPlacement, CBufRef());
        }
    };
    IRInterface* added = reinterpret_cast<IRInterface*>(1);
    MessageAnswer placement = kMsgHandled;
    (new (std::nothrow) CDying(&added, &placement))->Release();
    EXPECT_EQ(added, nullptr);
    EXPECT_EQ(placement, kMsgRefused);
}

// A query travels the redirect chain according to each object's mode.
struct ModeCase {
    int32_t mode;
    bool reachesTarget;
};

class CRObjRedirect : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CRObjRedirect, QueryFollowsTheMode)
{
    const ModeCase c = GetParam();
    bool targetDestroyed = false;
    CTagObj* target = NewTagObj(2, true, &targetDestroyed);
    CTagObj* obj = NewTagObj(1, false);
    ASSERT_TRUE(obj->SetRedirect(target, 0, c.mode));

    auto* tag = static_cast<IRTag*>(obj->QueryInterface(kTagId));
    if (c.reachesTarget) {
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->Tag(), 2);
        // The answer carries a reference on the target, not on the sender.
        target->Release();
        EXPECT_FALSE(targetDestroyed);
        tag->Release();
        EXPECT_TRUE(targetDestroyed);
    } else {
        EXPECT_EQ(tag, nullptr);
        target->Release();
        EXPECT_TRUE(targetDestroyed);
    }
    obj->Release();
}

INSTANTIATE_TEST_SUITE_P(Modes, CRObjRedirect,
                         ::testing::Values(ModeCase{kRedirectLocalOnly, false}, ModeCase{kRedirectForwardOnly, true},
                                           ModeCase{kRedirectLocalThenForward, true}, ModeCase{0, false},
                                           ModeCase{4, false}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                             return "Mode" + std::to_string(info.param.mode);
                         });

TEST(CRObjRedirectChain, QueryClimbsThroughEveryTarget)
{
    CTagObj* top = NewTagObj(3, true);
    CTagObj* middle = NewTagObj(2, false);
    CTagObj* bottom = NewTagObj(1, false);
    ASSERT_TRUE(middle->SetRedirect(top, 0, kRedirectLocalThenForward));
    ASSERT_TRUE(bottom->SetRedirect(middle, 0, kRedirectLocalThenForward));

    auto* tag = static_cast<IRTag*>(bottom->QueryInterface(kTagId));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->Tag(), 3);
    tag->Release();

    // An object that answers itself is asked first.
    CTagObj* answering = NewTagObj(4, true);
    ASSERT_TRUE(answering->SetRedirect(top, 0, kRedirectLocalThenForward));
    tag = static_cast<IRTag*>(answering->QueryInterface(kTagId));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->Tag(), 4);
    tag->Release();

    // Id 1 is answered by the first object that handles locally.
    IRInterface* self = bottom->QueryInterface(IID_IRObj);
    EXPECT_EQ(self, static_cast<IRInterface*>(static_cast<IRObj*>(bottom)));
    self->Release();

    answering->Release();
    bottom->Release();
    middle->Release();
    top->Release();
}

// A container stand-in that records what the leave request does with it.
class CRecordingContainer : public CTRObjWithIfs<IRIfsContainer> {
public:
    struct SetCall {
        IRInterface* object;
        int32_t index;
        uint32_t flags;
    };
    std::vector<SetCall> setCalls;
    std::vector<InterfaceId> asked;

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        asked.push_back(id);
        if (id == IID_IRIfsContainer) return PartOf<IRIfsContainer>();
        return CRObj::GetInterface(id);
    }
    uint32_t GetCount() noexcept override { return 0; }
    IRInterface* GetObject(void*, int32_t, InterfaceId) noexcept override { return nullptr; }
    int32_t SetObject(IRInterface* object, int32_t index, uint32_t flags) noexcept override
    {
        setCalls.push_back({object, index, flags});
        return index;
    }
};

TEST(CRObjLeave, LeaveRequestEmptiesTheSlotAndAsksForTheId)
{
    struct Case {
        bool withRecord;
        uint32_t recordSize;
        bool expectAsked;
    };
    const Case cases[] = {
        {true, 4, true},    // a 4-byte id: the container is asked for it once
        {false, 0, false},  // empty record: id 0
        {true, 2, false},   // wrong size: id 0
    };
    for (const Case& c : cases) {
        auto* container = new (std::nothrow) CRecordingContainer;
        bool destroyed = false;
        CTagObj* obj = NewTagObj(1, false, &destroyed);
        ASSERT_TRUE(obj->SetRedirect(container, 4, kRedirectLocalThenForward));
        container->asked.clear();

        uint32_t id = IID_IRDriveArray;
        const CBufRef record = c.withRecord ? CBufRef(&id, c.recordSize) : CBufRef();
        EXPECT_EQ(obj->HandleMessage(kMsgLeave, record), kMsgHandled);

        ASSERT_EQ(container->setCalls.size(), 1u);
        EXPECT_EQ(container->setCalls[0].object, nullptr);
        EXPECT_EQ(container->setCalls[0].index, 4);
        EXPECT_EQ(container->setCalls[0].flags, 3u);
        // Asked for itself (the temporary reference of the forwarding), for
        // id 2 along the chain, then (only with an id) for the id.
        std::vector<InterfaceId> expected{IID_IRObj, IID_IRIfsContainer};
        if (c.expectAsked) expected.push_back(IID_IRDriveArray);
        EXPECT_EQ(container->asked, expected);

        obj->Release();
        EXPECT_TRUE(destroyed);
        container->Release();  // the leave request gave back the reference it took
    }
}

TEST(CRObjSetRedirect, OneTargetAtATime)
{
    CRecordingContainer* b = new (std::nothrow) CRecordingContainer;
    CRecordingContainer* c = new (std::nothrow) CRecordingContainer;
    CTagObj* obj = NewTagObj(1, false);

    EXPECT_TRUE(obj->SetRedirect(b, 5, kRedirectLocalThenForward));
    EXPECT_FALSE(obj->SetRedirect(c, 6, kRedirectLocalThenForward));
    // B and index 5 are kept: the leave request reaches B with index 5.
    EXPECT_EQ(obj->HandleMessage(kMsgLeave, CBufRef()), kMsgHandled);
    ASSERT_EQ(b->setCalls.size(), 1u);
    EXPECT_EQ(b->setCalls[0].index, 5);
    EXPECT_TRUE(c->setCalls.empty());

    EXPECT_TRUE(obj->SetRedirect(nullptr, -1, kRedirectLocalThenForward));
    EXPECT_EQ(obj->HandleMessage(kMsgLeave, CBufRef()), kMsgRefused);
    EXPECT_TRUE(obj->SetRedirect(c, 6, kRedirectLocalThenForward));
    EXPECT_EQ(obj->HandleMessage(kMsgLeave, CBufRef()), kMsgHandled);
    ASSERT_EQ(c->setCalls.size(), 1u);
    EXPECT_EQ(c->setCalls[0].index, 6);

    obj->Release();
    b->Release();
    c->Release();
}

// A target that, while handling a forwarded message, drops the sender's
// link to it and its own last outside reference: the forwarded call must
// still run on a live object (the temporary reference of Dispatch).
TEST(CRObjDispatch, ForwardedCallKeepsTheTargetAlive)
{
    constexpr MessageType kDrop = 0x30001;
    struct CDroppingTarget : CRObj {
        CRObj* sender = nullptr;
        bool* destroyed = nullptr;
        int handledAfterDrop = 0;
        ~CDroppingTarget() override { *destroyed = true; }
        MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
        {
            if (type != kDrop) return CRObj::HandleMessage(type, record);
            sender->SetRedirect(nullptr, -1, kRedirectLocalThenForward);
            Release();  // the creator's reference
            ++handledAfterDrop;
            return kMsgHandled;
        }
    };
    bool destroyed = false;
    auto* target = new (std::nothrow) CDroppingTarget;
    target->destroyed = &destroyed;
    CTagObj* sender = NewTagObj(1, false);
    target->sender = sender;
    ASSERT_TRUE(sender->SetRedirect(target, 0, kRedirectLocalThenForward));

    EXPECT_EQ(sender->Dispatch(kDrop, CBufRef()), kMsgHandled);
    EXPECT_TRUE(destroyed);
    // The sender handles alone again.
    EXPECT_EQ(sender->Dispatch(kDrop, CBufRef()), kMsgNotHandled);
    sender->Release();
}

TEST(CTIfRedirector, ForwardsToItsOwnerOrAnswersNothing)
{
    struct CPart : CTIfRedirector<IRTag> {
        int Tag() noexcept override { return 9; }
    };
    CPart orphan;
    EXPECT_EQ(orphan.QueryInterface(IID_IRObj), nullptr);
    EXPECT_EQ(orphan.AddRefInterface(&orphan), nullptr);
    orphan.Release();  // does nothing

    // An object holding the part as a member.
    struct COwner : CRObj {
        CPart part;
        bool* destroyed;
        explicit COwner(bool* d) : destroyed(d) { part.SetOwner(static_cast<IRObj*>(this)); }
        ~COwner() override { *destroyed = true; }
        IRInterface* GetInterface(InterfaceId id) noexcept override
        {
            return id == kTagId ? static_cast<IRInterface*>(&part) : CRObj::GetInterface(id);
        }
    };
    bool destroyed = false;
    auto* owner = new (std::nothrow) COwner(&destroyed);
    auto* tag = static_cast<IRTag*>(owner->QueryInterface(kTagId));
    ASSERT_EQ(tag, &owner->part);
    EXPECT_EQ(tag->AddRefInterface(tag), tag);
    IRInterface* self = tag->QueryInterface(IID_IRObj);
    EXPECT_EQ(self, static_cast<IRInterface*>(static_cast<IRObj*>(owner)));
    self->Release();
    owner->Release();
    tag->Release();
    EXPECT_FALSE(destroyed);
    tag->Release();
    EXPECT_TRUE(destroyed);
}

}  // namespace
