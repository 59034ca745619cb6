// One preview as the user interface holds it: a counted CBaseViewProc,
// the reference that holds it, and the event that carries a session's
// outcome to the user-interface thread. Below both the session
// (viewer_proc_stub.h) and the preview kind that owns one
// (preview_proc.h), so that neither includes the other's header.
//
// CBaseViewProc is counted intrusively (interlocked; deleted at 0). It keeps
// the found file (a counted IRIO reference), its name, its PreviewKind and
// the owning file-manager tab (a plain pointer, may be null).
#pragma once

#include <QEvent>

#include <atomic>
#include <string>

#include "engine/io/irio.h"
#include "engine/runtime/hidden_sync.h"
#include "engine/objects/if_ptr.h"
#include "preview/preview_kind.h"

class QObject;

// The outcome of a session: 1 shown, 2 failed (viewer not started, or the
// channel lost and the exit code neither 10 nor 99), 3 the viewer said Abort
// or ended otherwise, 4 the channel lost with exit code 99.
enum PreviewResult : int32_t {
    kPreviewShown = 1,
    kPreviewFailed = 2,
    kPreviewAborted = 3,
    kPreviewFailedWithReason = 4,
};

class CBaseViewProc {
public:
    CBaseViewProc(IRIO* file, std::u16string name, PreviewKind kind, QObject* ownerTab) noexcept;
    CBaseViewProc(const CBaseViewProc&) = delete;
    CBaseViewProc& operator=(const CBaseViewProc&) = delete;

    int32_t AddRef() noexcept { return m_count.fetch_add(1, std::memory_order_acq_rel) + 1; }
    int32_t Release() noexcept;

    virtual PreviewResult run() = 0;
    virtual void stop() = 0;

    IRIO* file() const noexcept { return m_file.get(); }
    const std::u16string& name() const noexcept { return m_name; }
    PreviewKind kind() const noexcept { return m_kind; }
    QObject* ownerTab() const noexcept { return m_ownerTab; }

protected:
    virtual ~CBaseViewProc();

private:
    std::atomic<int32_t> m_count{1};
    if_ptr<IRIO> m_file;
    std::u16string m_name;
    PreviewKind m_kind;
    QObject* m_ownerTab;
};

// Holds one reference to a CBaseViewProc.
class ViewProcRef {
public:
    ViewProcRef() noexcept = default;
    // Adds a reference of its own.
    explicit ViewProcRef(CBaseViewProc* proc) noexcept : m_proc(proc)
    {
        if (m_proc != nullptr) m_proc->AddRef();
    }
    ViewProcRef(const ViewProcRef& other) noexcept : ViewProcRef(other.m_proc) {}
    ViewProcRef(ViewProcRef&& other) noexcept : m_proc(other.m_proc) { other.m_proc = nullptr; }
    ViewProcRef& operator=(ViewProcRef other) noexcept
    {
        std::swap(m_proc, other.m_proc);
        return *this;
    }
    ~ViewProcRef() { reset(); }

    void reset() noexcept
    {
        CBaseViewProc* proc = m_proc;
        m_proc = nullptr;
        if (proc != nullptr) proc->Release();
    }
    CBaseViewProc* get() const noexcept { return m_proc; }
    CBaseViewProc* operator->() const noexcept { return m_proc; }
    explicit operator bool() const noexcept { return m_proc != nullptr; }

private:
    CBaseViewProc* m_proc = nullptr;
};

// Posted from the session's worker thread and read on the receiver's: what
// the constructor wrote is handed over through Qt's event queue (see
// hidden_sync.h).
class CPreviewProcEvent final : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(1001);

    CPreviewProcEvent(PreviewResult result, ViewProcRef proc) noexcept
        : QEvent(kType), m_result(result), m_proc(std::move(proc))
    {
        hidden_sync::Release(this);
    }

    PreviewResult result() const noexcept
    {
        hidden_sync::Acquire(this);
        return m_result;
    }
    CBaseViewProc* proc() const noexcept
    {
        hidden_sync::Acquire(this);
        return m_proc.get();
    }

private:
    PreviewResult m_result;
    ViewProcRef m_proc;
};
