/*
 * Checks a proxy that queues log records posted by other threads and hands them to registered
 * views on a thread of its own, so the tests wait for a record count instead of looking right
 * after posting. Scroll requests take another path, through the event loop of the test's thread.
 * Views live on the stack and are declared after the proxy, so a test that runs to its end
 * unregisters them or destroys the proxy first.
 */
#include "gui/app/log_view_proxy.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <memory>
#include <thread>

#include "gui/wizard/tests/log_test_view.h"

namespace {

// Counts the scroll calls that arrive. Q_OBJECT inside a .cpp file needs the .moc include at the
// end, or the slot has no meta-object code.
class ScrollTarget : public QObject {
    Q_OBJECT
public:
    int scrolls = 0;
public slots:
    void onScrollToTheLast() { ++scrolls; }
};

TEST(LogViewProxy, RecordsFromManyThreadsArriveCompleteAndInOrder)
{
    CLogViewProxy proxy;
    TestLogView view;
    proxy.registerView(&view);
    constexpr int kThreads = 8, kPerThread = 1000;
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&proxy, t] {
            // The flags carry the thread and the text its running number: thread 3 posts 0x103
            // with "0" to "999".
            for (int i = 0; i < kPerThread; ++i) proxy.postRecord(0x100u + t, QString::number(i));
        });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_TRUE(view.waitFor(kThreads * kPerThread));
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    std::vector<int> next(kThreads, 0);
    for (const LogRecord& record : view.records()) {
        const int t = static_cast<int>(record.flags) - 0x100;
        // These two stop the test instead of only reporting, because t indexes next below.
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(record.text.toInt(), next[t]) << "thread " << t;
        // Carrying on from the number received, not from the one expected, makes a gap count once:
        // 0, 1, 3, 4 fails at 3 but not at 4.
        next[t] = record.text.toInt() + 1;
        EXPECT_GE(record.time, before);
        EXPECT_LE(record.time, after);
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kPerThread);
    proxy.unregisterView(&view);
}

TEST(LogViewProxy, AThrowingListenerDoesNotStopTheOthers)
{
    CLogViewProxy proxy;
    TestLogView failing(true), good;
    proxy.registerView(&failing);
    proxy.registerView(&good);
    for (int i = 0; i < 50; ++i) proxy.postRecord(1, QString::number(i));
    ASSERT_TRUE(good.waitFor(50));
    ASSERT_TRUE(failing.waitFor(50));
    // The failing view keeps a record before it throws, and the views are
    // handed a record in no fixed order: its last failure is counted once
    // the record's delivery is over, which the unregistering waits for.
    proxy.unregisterView(&failing);
    EXPECT_EQ(proxy.listenerFailures(), 50u);
    // The thread still runs.
    proxy.postRecord(1, QStringLiteral("later"));
    ASSERT_TRUE(good.waitFor(51));
    EXPECT_EQ(good.records().back().text, QStringLiteral("later"));
    proxy.unregisterView(&good);
}

TEST(LogViewProxy, RecordsWaitForAListenerAndTheQueueKeepsTheNewest)
{
    CLogViewProxy proxy;
    for (int i = 0; i < 10005; ++i) proxy.postRecord(1, QString::number(i));
    // Of 0 to 10004 the oldest five, 0 to 4, are dropped, which is why the first record delivered
    // below is "5".
    EXPECT_EQ(proxy.queuedCount(), CLogViewProxy::kMaxQueued);
    TestLogView view;
    proxy.registerView(&view);
    proxy.registerView(&view);  // once only
    ASSERT_TRUE(view.waitFor(10000));
    // Reaching 10000 would not reveal a second delivery from the repeated registration; the pause
    // gives surplus records time to arrive.
    QThread::msleep(20);
    const std::vector<LogRecord> records = view.records();
    ASSERT_EQ(records.size(), 10000u);
    EXPECT_EQ(records.front().text, QStringLiteral("5"));
    EXPECT_EQ(records.back().text, QStringLiteral("10004"));

    // Once unregistered the view gets nothing more.
    proxy.unregisterView(&view);
    proxy.postRecord(1, QStringLiteral("unseen"));
    TestLogView other;
    proxy.registerView(&other);
    // "unseen" stays queued until this view registers, so its arrival shows that the record was
    // handed out without the first view.
    ASSERT_TRUE(other.waitFor(1));
    EXPECT_EQ(view.count(), 10000u);
    proxy.unregisterView(&other);
    proxy.registerView(nullptr);
    proxy.unregisterView(nullptr);
}

TEST(LogViewProxy, ScrollRequestsReachTheViewsObjects)
{
    CLogViewProxy proxy;
    ScrollTarget target;
    TestLogView view;
    view.setObject(&target);
    proxy.registerView(&view);
    proxy.requestScrollToBottom();
    EXPECT_EQ(target.scrolls, 0);  // queued
    QCoreApplication::processEvents();
    EXPECT_EQ(target.scrolls, 1);
    proxy.unregisterView(&view);
    proxy.requestScrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_EQ(target.scrolls, 1);
}

TEST(LogViewProxy, StopJoinsTheThread)
{
    auto proxy = std::make_unique<CLogViewProxy>();
    TestLogView view;
    proxy->registerView(&view);
    proxy->postRecord(1, QStringLiteral("a"));
    ASSERT_TRUE(view.waitFor(1));
    proxy->stop();
    EXPECT_TRUE(proxy->isFinished());
    // A second stop on a finished thread must return, and the destructor must then cope with a
    // stopped proxy.
    proxy->stop();
    proxy.reset();
}

}  // namespace

#include "log_view_proxy_test.moc"
