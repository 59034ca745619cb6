// A signal that a task thread emits to ask the user-interface thread and
// waits for: a Qt::BlockingQueuedConnection. The emitting thread posts the
// call and sleeps on a QSemaphore inside libQt6Core until the receiver's
// thread has placed it; Qt reads the signal's argument array straight from
// the emitter's stack (before the slot and, for the return value, after
// it), the slot writes its answer through the arguments or into the
// emitter, and the emitter reads the answer once emit returns. Both
// hand-offs go through that semaphore, which ThreadSanitizer does not see,
// so connectBlocking tells it (see hidden_sync.h): what the emitter did
// before emit happens before Qt places the call, and all that the
// receiver's thread did for the call happens before emit returns. In a
// build without ThreadSanitizer it is the plain connection.
#pragma once

#include <QEvent>
#include <QObject>

#include <functional>
#include <type_traits>
#include <utility>

#include "engine/runtime/hidden_sync.h"

#ifdef QM_HIDDEN_SYNC_TOLD
namespace blocking_connection {

// The object the blocking calls are delivered to, a child of the receiver
// and so on its thread and gone with it (or with the sender). Its event() is the one place of
// ours that runs around the whole meta-call: before Qt reads the arguments
// and after its last read of them, before the event's end wakes the
// emitter.
class CCallRelay : public QObject {
public:
    CCallRelay(QObject* receiver, const void* sender) : QObject(receiver), m_sender(sender) {}

    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::MetaCall) return QObject::event(event);
        hidden_sync::Acquire(m_sender);
        const bool handled = QObject::event(event);
        hidden_sync::Release(m_sender);
        return handled;
    }

private:
    const void* m_sender;
};

}  // namespace blocking_connection
#endif

template <typename Signal, typename Receiver, typename Slot>
QMetaObject::Connection connectBlocking(const typename QtPrivate::FunctionPointer<Signal>::Object* sender,
                                        Signal signal, Receiver* receiver, Slot slot)
{
#ifdef QM_HIDDEN_SYNC_TOLD
    // Slots of one signal run in the order they were connected, a direct
    // connection's on the emitter's thread: the first before the call is
    // posted, the last after the emitter has woken.
    QObject::connect(sender, signal, sender, [sender] { hidden_sync::Release(sender); }, Qt::DirectConnection);
    auto* relay = new blocking_connection::CCallRelay(receiver, sender);
    QObject::connect(sender, &QObject::destroyed, relay, &QObject::deleteLater);
    QMetaObject::Connection connection;
    if constexpr (std::is_member_function_pointer_v<Slot>) {
        auto call = [receiver, slot](auto&&... args) {
            std::invoke(slot, receiver, std::forward<decltype(args)>(args)...);
        };
        connection = QObject::connect(sender, signal, relay, std::move(call), Qt::BlockingQueuedConnection);
    } else {
        connection = QObject::connect(sender, signal, relay, std::move(slot), Qt::BlockingQueuedConnection);
    }
    QObject::connect(sender, signal, sender, [sender] { hidden_sync::Acquire(sender); }, Qt::DirectConnection);
    return connection;
#else
    return QObject::connect(sender, signal, receiver, slot, Qt::BlockingQueuedConnection);
#endif
}
