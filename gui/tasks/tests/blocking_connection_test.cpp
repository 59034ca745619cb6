#include "gui/tasks/blocking_connection.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

// A call made from another thread runs on the context object's thread while
// the caller waits. Each side reads a plain value the other wrote just
// before: the caller's question in the call, the call's answer in the
// caller once invokeBlocking returns. Under ThreadSanitizer both orders
// have to be known to it, or it reports the values as raced.
TEST(InvokeBlocking, RunsTheCallOnTheContextThreadAndHandsBothWays)
{
    QObject context;
    std::atomic<bool> done{false};
    int question = 0;
    int answer = 0;
    Qt::HANDLE callThread = nullptr;
    bool posted = false;
    int seen = 0;
    std::thread caller([&] {
        question = 41;
        posted = invokeBlocking(&context, [&] {
            callThread = QThread::currentThreadId();
            answer = question + 1;
        });
        seen = answer;
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    caller.join();
    EXPECT_TRUE(posted);
    EXPECT_EQ(callThread, QThread::currentThreadId()) << "the call ran on the context's thread";
    EXPECT_EQ(seen, 42) << "the caller saw the call's answer";
}

}  // namespace
