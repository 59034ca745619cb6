/*
 * Exercises smart_ptr and the count kept by smart_ptr_data with two small classes, one a QObject
 * and one not. Each object raises a counter owned by the test when built and lowers it when
 * destroyed, so the tests read the moment of deletion from that counter. The plain class dies with
 * its last reference, while the QObject one by default waits for a posted event that
 * RunDeferredDeletes delivers.
 */
#include "gui/app/smart_ptr.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace {

class CountedObject : public QObject,
                      public smart_ptr_data<CountedObject, 1, objects_counter::CAutoKiller<CountedObject>> {
public:
    explicit CountedObject(int* alive) : m_alive(alive) { ++*m_alive; }
    ~CountedObject() override { --*m_alive; }

private:
    // Borrowed from the test and written in the destructor, so the int must outlive the object.
    int* m_alive;
};

class PlainObject : public smart_ptr_data<PlainObject, 0, objects_counter::CKiller<PlainObject>> {
public:
    explicit PlainObject(int* alive) : m_alive(alive) { ++*m_alive; }
    virtual ~PlainObject() { --*m_alive; }

private:
    int* m_alive;
};

// With a null receiver Qt delivers the pending deletions for objects of the calling thread, here
// the one running the test.
void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(SmartPtr, AdoptCopyResetAndReleaseCountReferences)
{
    int alive = 0;
    smart_ptr<PlainObject> first = adoptSmart(new PlainObject(&alive));
    EXPECT_EQ(first->smartRefCount(), 1);
    {
        smart_ptr<PlainObject> copy(first);
        EXPECT_EQ(first->smartRefCount(), 2);
        smart_ptr<PlainObject> assigned;
        assigned = copy;
        smart_ptr<PlainObject>& same = assigned;
        assigned = same;  // self-assignment changes nothing
        EXPECT_EQ(first->smartRefCount(), 3);
        assigned.reset(first.get());  // the pointer held: nothing
        EXPECT_EQ(first->smartRefCount(), 3);
    }
    EXPECT_EQ(first->smartRefCount(), 1);
    smart_ptr<PlainObject> other;
    other.reset(new PlainObject(&alive));  // reset adds a reference to the creator's
    EXPECT_EQ(other->smartRefCount(), 2);
    other->smartRelease();  // the creator drops its own
    EXPECT_EQ(alive, 2);
    other = first;  // the old object loses its last reference at once
    EXPECT_EQ(alive, 1);
    first.release();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(alive, 1);
    other.release();
    EXPECT_EQ(alive, 0);
}

TEST(SmartPtr, QtObjectsDieOnTheEventLoopUntilTheSwitchIsTurnedOff)
{
    int alive = 0;
    smart_ptr<CountedObject> task = adoptSmart(new CountedObject(&alive));
    task.release();
    EXPECT_EQ(alive, 1);  // deleteLater: still there
    RunDeferredDeletes();
    EXPECT_EQ(alive, 0);

    objects_counter::CDeferredDeletion::instance().setDeferDeletes(false);
    task = adoptSmart(new CountedObject(&alive));
    task.release();
    EXPECT_EQ(alive, 0);  // deleted at once
    // The switch is reached through a shared instance and outlives this test, so it goes back on
    // for tests that expect deferred deletion.
    objects_counter::CDeferredDeletion::instance().setDeferDeletes(true);
}

TEST(SmartPtr, LastReleaseOnAnotherThreadQueuesTheDeletionToTheObjectsThread)
{
    int alive = 0;
    smart_ptr<CountedObject> task = adoptSmart(new CountedObject(&alive));
    CountedObject* raw = task.get();
    raw->smartAddRef();  // the reference the worker drops
    task.release();
    std::unique_ptr<QThread> worker(QThread::create([raw] { raw->smartRelease(); }));
    worker->start();
    // Joining first means the worker has already dropped the last reference, so a count still at 1
    // shows that the deletion was not carried out on the worker.
    worker->wait();
    EXPECT_EQ(alive, 1);
    RunDeferredDeletes();
    EXPECT_EQ(alive, 0);
}

}  // namespace
