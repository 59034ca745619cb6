#include "engine/objects/if_ptr.h"

#include <gtest/gtest.h>

#include <new>
#include <utility>

#include "engine/objects/robj.h"

namespace {

// Counts its destructions and, while being destroyed, looks at a holder.
class CWatched : public CRObj {
public:
    CWatched(int* destructions, if_ptr<IRObj>* watched, bool* watchedWasEmpty) noexcept
        : m_destructions(destructions), m_watched(watched), m_watchedWasEmpty(watchedWasEmpty)
    {
    }
    ~CWatched() override
    {
        ++*m_destructions;
        if (m_watched != nullptr) *m_watchedWasEmpty = m_watched->IsNull() && m_watched->get() == nullptr;
    }

private:
    int* m_destructions;
    if_ptr<IRObj>* m_watched;
    bool* m_watchedWasEmpty;
};

IRObj* NewWatched(int* destructions, if_ptr<IRObj>* watched = nullptr, bool* wasEmpty = nullptr)
{
    return new (std::nothrow) CWatched(destructions, watched, wasEmpty);
}

TEST(IfPtr, TakesOverTheReferenceAndReleasesIt)
{
    int destructions = 0;
    {
        if_ptr<IRObj> holder(NewWatched(&destructions));
        EXPECT_TRUE(holder);
        EXPECT_EQ(destructions, 0);
    }
    EXPECT_EQ(destructions, 1);

    if_ptr<IRObj> empty;
    EXPECT_FALSE(empty);
    empty.reset();  // nothing to release
}

TEST(IfPtr, ResetEmptiesTheHolderBeforeRelease)
{
    int destructions = 0;
    bool wasEmpty = false;
    if_ptr<IRObj> holder;
    holder.attach(NewWatched(&destructions, &holder, &wasEmpty));
    holder.reset();
    EXPECT_EQ(destructions, 1);
    EXPECT_TRUE(wasEmpty);
}

TEST(IfPtr, AttachReleasesTheOldInterfaceFirst)
{
    int first = 0;
    int second = 0;
    if_ptr<IRObj> holder(NewWatched(&first));
    IRObj* next = NewWatched(&second);
    holder.attach(next);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(holder.get(), next);
    holder.reset();
    EXPECT_EQ(second, 1);
}

TEST(IfPtr, MovingAndDetachingKeepExactlyOneOwner)
{
    int destructions = 0;
    if_ptr<IRObj> a(NewWatched(&destructions));
    if_ptr<IRObj> b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_TRUE(b);

    if_ptr<IRObj> c;
    c = std::move(b);
    EXPECT_FALSE(b);
    EXPECT_EQ(destructions, 0);

    IRObj* raw = c.detach();
    EXPECT_FALSE(c);
    EXPECT_EQ(destructions, 0);
    raw->Release();
    EXPECT_EQ(destructions, 1);
}

}  // namespace
