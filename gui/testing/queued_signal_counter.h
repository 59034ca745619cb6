// Counts a signal's emissions, from whichever thread they come, on the
// thread that made the counter: each emission is queued to it and counted
// when that thread processes its events (QCoreApplication::processEvents,
// QTest::qWaitFor). A QSignalSpy records on the emitting thread, so one
// watching a worker's signal is written there while the test reads it; this
// shares nothing with the emitter, and emissions still queued when the
// counter goes are dropped with it.
#pragma once

#include <QObject>

namespace qm_testing {

class QueuedSignalCounter : public QObject {
public:
    template <typename Signal>
    QueuedSignalCounter(const typename QtPrivate::FunctionPointer<Signal>::Object* sender, Signal signal)
    {
        connect(
            sender, signal, this, [this] { ++m_count; }, Qt::QueuedConnection);
    }

    int count() const { return m_count; }

private:
    int m_count = 0;
};

}  // namespace qm_testing
