// if_ptr: holds one engine interface pointer and owns the reference it
// carries.
//
// Constructing from or attaching a raw pointer takes over the reference the
// pointer carries and adds none. reset takes the pointer out and stores null
// before it calls Release, so code that runs inside Release already finds
// the holder empty. A holder cannot be copied (a copy would need a reference
// of its own); ownership moves between holders, and detach hands the
// reference back to the caller.
#pragma once

template <class T>
class if_ptr {
public:
    if_ptr() noexcept = default;
    explicit if_ptr(T* pointer) noexcept : m_pointer(pointer) {}
    ~if_ptr() { reset(); }

    if_ptr(const if_ptr&) = delete;
    if_ptr& operator=(const if_ptr&) = delete;

    if_ptr(if_ptr&& other) noexcept : m_pointer(other.m_pointer) { other.m_pointer = nullptr; }
    if_ptr& operator=(if_ptr&& other) noexcept
    {
        if (this != &other) attach(other.detach());
        return *this;
    }

    T* get() const noexcept { return m_pointer; }
    T* operator->() const noexcept { return m_pointer; }
    explicit operator bool() const noexcept { return m_pointer != nullptr; }
    bool IsNull() const noexcept { return m_pointer == nullptr; }

    // Releases the interface held, then takes `pointer` over.
    void attach(T* pointer) noexcept
    {
        reset();
        m_pointer = pointer;
    }

    // Gives up the interface held without releasing it; the caller now owns
    // its reference.
    [[nodiscard]] T* detach() noexcept
    {
        T* taken = m_pointer;
        m_pointer = nullptr;
        return taken;
    }

    void reset() noexcept
    {
        T* taken = m_pointer;
        m_pointer = nullptr;
        if (taken != nullptr) taken->Release();
    }

private:
    T* m_pointer = nullptr;
};
