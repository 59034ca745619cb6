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
// invokeBlocking is the same hand-off for a single call made with
// QMetaObject::invokeMethod and Qt::BlockingQueuedConnection.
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

// The callable invokeBlocking hands to Qt. Qt moves it into a slot object
// it allocates on the calling thread (the move into the slot object's member
// is the last write there before the call is posted) and calls it on the
// context's thread. The release at the end of every move covers the whole
// slot object. The other side must acquire before it reads any of it, so the
// key is no member but a static of this type: one per place that calls
// invokeBlocking (each passes a callable of its own type).
template <typename Functor>
class CBlockingCall {
public:
    explicit CBlockingCall(Functor&& function) : m_function(std::move(function)) {}
    CBlockingCall(CBlockingCall&& other) noexcept : m_function(std::move(other.m_function))
    {
        hidden_sync::Release(&s_key);
    }
    // Qt deletes the slot object on either thread, whichever lets it go
    // last: after the other's last use of it.
    ~CBlockingCall() { hidden_sync::Acquire(&s_key); }
    CBlockingCall(const CBlockingCall&) = delete;
    CBlockingCall& operator=(const CBlockingCall&) = delete;
    CBlockingCall& operator=(CBlockingCall&&) = delete;

    void operator()()
    {
        hidden_sync::Acquire(&s_key);
        m_function();
        hidden_sync::Release(&s_key);
    }

    static const void* key() { return &s_key; }

private:
    static inline const char s_key = 0;
    Functor m_function;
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
    QObject::connect(
        sender, signal, sender, [sender] { hidden_sync::Release(sender); }, Qt::DirectConnection);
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
    QObject::connect(
        sender, signal, sender, [sender] { hidden_sync::Acquire(sender); }, Qt::DirectConnection);
    return connection;
#else
    return QObject::connect(sender, signal, receiver, slot, Qt::BlockingQueuedConnection);
#endif
}

// Calls `function` on the context object's thread and waits until it has
// returned: what the caller did before happens before the call, and what the
// call did happens before invokeBlocking returns. The caller must not be on
// the context's thread (the call would wait for itself). False when Qt
// could not post the call.
template <typename Functor>
bool invokeBlocking(QObject* context, Functor function)
{
#ifdef QM_HIDDEN_SYNC_TOLD
    using Call = blocking_connection::CBlockingCall<Functor>;
    const bool posted = QMetaObject::invokeMethod(context, Call(std::move(function)), Qt::BlockingQueuedConnection);
    hidden_sync::Acquire(Call::key());
    return posted;
#else
    return QMetaObject::invokeMethod(context, std::move(function), Qt::BlockingQueuedConnection);
#endif
}
