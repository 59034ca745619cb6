// Runs the event loop, in slices of sliceMs, until done() answers true or
// ms milliseconds have passed: done()'s last answer. For the GUI tests
// that wait on a signal's effect, another process's answer or a task.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace qm_testing {

inline bool ProcessEventsUntil(const std::function<bool()>& done, int ms, int sliceMs = 20)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, sliceMs);
    return done();
}

}  // namespace qm_testing
