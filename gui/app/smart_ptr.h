// smart_ptr: the user interface's intrusive shared pointer.
//
// A shared object derives from smart_ptr_data<T, Q, Killer>, which holds its
// reference count (1 when the object is made, held by its creator). Each
// smart_ptr holds one reference; the release that brings the count to 0
// hands the object to its kill policy on the releasing thread:
//   CKiller      deletes it at once;
//   CAutoKiller  for Qt objects (Q = 1) calls deleteLater while the
//                process-wide deferred-deletion switch is on, so the object
//                dies on its own thread's event loop, and deletes it at once
//                after the switch is turned off (no event loop runs any more);
//                other objects (Q = 0) are deleted at once.
// The count is changed atomically; smart_ptr objects themselves are not
// locked.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "engine/runtime/critical_section.h"
#include "engine/runtime/hidden_sync.h"

namespace objects_counter {

class CRefCount {
public:
    int32_t addRef() noexcept { return m_count.fetch_add(1) + 1; }
    int32_t release() noexcept { return m_count.fetch_sub(1) - 1; }
    int32_t count() const noexcept { return m_count.load(); }

private:
    std::atomic<int32_t> m_count{1};
};

// The deferred-deletion switch: on at creation; the application object
// turns it off when it is about to quit.
class CDeferredDeletion {
public:
    static CDeferredDeletion& instance();

    bool deferDeletes();
    void setDeferDeletes(bool defer);

private:
    CDeferredDeletion() = default;
    CriticalSection m_lock;
    bool m_defer = true;
};

template <class T>
class CKiller {
public:
    static void kill(T* object) { delete object; }
};

template <class T, int IsQObject>
class CAutoKillerBase {
public:
    static void kill(T* object)
    {
        if constexpr (IsQObject != 0) {
            static_assert(std::is_base_of_v<QObject, T>, "a Qt kill policy needs a QObject");
            if (CDeferredDeletion::instance().deferDeletes()) {
                // The deletion event goes through Qt's event queue to the
                // object's thread: a class whose objects are released on
                // another thread acquires the object in its event() before
                // QObject::event deletes it (see hidden_sync.h).
                QObject* const qobject = static_cast<QObject*>(object);
                hidden_sync::Release(qobject);
                qobject->deleteLater();
                return;
            }
        }
        delete object;
    }
};

template <class T, int IsQObject = 1>
class CAutoKiller : public CAutoKillerBase<T, IsQObject> {
};

}  // namespace objects_counter

template <class T, int IsQObject, class Killer>
class smart_ptr_data {
public:
    smart_ptr_data() = default;
    // A copy of an object is a new object with its own count.
    smart_ptr_data(const smart_ptr_data&) {}
    smart_ptr_data& operator=(const smart_ptr_data&) { return *this; }

    void smartAddRef() noexcept { m_refs.addRef(); }
    void smartRelease()
    {
        if (m_refs.release() <= 0) Killer::kill(static_cast<T*>(this));
    }
    int32_t smartRefCount() const noexcept { return m_refs.count(); }

protected:
    ~smart_ptr_data() = default;

private:
    objects_counter::CRefCount m_refs;
};

template <class T>
class smart_ptr {
public:
    smart_ptr() = default;
    smart_ptr(const smart_ptr& other) : m_object(other.m_object)
    {
        if (m_object != nullptr) m_object->smartAddRef();
    }
    // From a pointer to a derived class.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    smart_ptr(const smart_ptr<U>& other) : m_object(other.get())  // NOLINT: converts like a pointer
    {
        if (m_object != nullptr) m_object->smartAddRef();
    }
    ~smart_ptr() { release(); }

    smart_ptr& operator=(const smart_ptr& other)
    {
        if (this != &other) reset(other.m_object);
        return *this;
    }

    // Holds `object` with a reference of its own (none added for null).
    void reset(T* object)
    {
        if (object == m_object) return;
        T* old = m_object;
        m_object = object;
        if (m_object != nullptr) m_object->smartAddRef();
        if (old != nullptr) old->smartRelease();
    }
    // Takes over the creation reference of a new object.
    void adopt(T* object)
    {
        T* old = m_object;
        m_object = object;
        if (old != nullptr && old != object) old->smartRelease();
    }
    void release()
    {
        T* old = m_object;
        m_object = nullptr;
        if (old != nullptr) old->smartRelease();
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    bool isNull() const { return m_object == nullptr; }
    bool isValid() const { return m_object != nullptr; }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(const smart_ptr& other) const { return m_object == other.m_object; }

private:
    T* m_object = nullptr;
};

// A smart_ptr that takes over a new object's creation reference.
template <class T>
smart_ptr<T> adoptSmart(T* object)
{
    smart_ptr<T> holder;
    holder.adopt(object);
    return holder;
}
