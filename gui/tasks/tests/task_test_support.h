// A drive task driven by the test: its body waits at a gate, reports what
// the test asks for and ends the way the test chose; and a clock that only
// moves when the test moves it.
#pragma once

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <stdexcept>

#include "gui/tasks/drive_task.h"

namespace task_test {

inline std::atomic<qint64>& testNow()
{
    static std::atomic<qint64> now{0};
    return now;
}
inline qint64 testClock() { return testNow().load(); }

// Installs the test clock at 0 for one scope.
class TestClock {
public:
    TestClock()
    {
        testNow() = 0;
        CDriveTask::setClock(&testClock);
    }
    ~TestClock() { CDriveTask::setClock(nullptr); }
    void set(qint64 ms) { testNow() = ms; }
};

class ScriptedTask : public CDriveTask {
public:
    enum Ending { Succeed, ReturnFalse, FailThenTrue, Throw, WaitForCancel, WaitForGate };
    explicit ScriptedTask(Ending ending, QString title = QStringLiteral("Scripted"))
        : CDriveTask(nullptr), m_ending(ending), m_title(std::move(title))
    {
    }
    QString title() override { return m_title; }
    uint32_t errorCode() override { return code; }
    bool cancelWithoutConfirmation() override { return noQuestion; }

    QSemaphore entered;   // released when the body starts
    QSemaphore gate;      // WaitForGate: the body ends once this is released
    QSemaphore afterRun;  // released by the test to let a held thread end
    std::atomic<uint32_t> code{0};
    std::atomic<bool> noQuestion{false};
    std::atomic<bool> holdThread{false};  // keep the thread after the final signal

protected:
    void run() override
    {
        CDriveTask::run();
        if (holdThread) afterRun.acquire();
    }
    bool execute() override
    {
        entered.release();
        switch (m_ending) {
        case Succeed:
            return true;
        case ReturnFalse:
            return false;
        case FailThenTrue:
            setFailed();
            return true;
        case Throw:
            throw std::runtime_error("body failed");
        case WaitForCancel:
            while (!isCanceled()) {
                waitIfPaused();
                QThread::usleep(500);
            }
            return true;
        case WaitForGate:
            while (!gate.tryAcquire(1, 1)) waitIfPaused();
            return true;
        }
        return true;
    }

private:
    Ending m_ending;
    QString m_title;
};

}  // namespace task_test
