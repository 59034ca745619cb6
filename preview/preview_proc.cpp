#include "preview/preview_proc.h"

#include "preview/viewer_proc_stub.h"

CBaseViewProc::CBaseViewProc(IRIO* file, std::u16string name, PreviewKind kind, QObject* ownerTab) noexcept
    : m_name(std::move(name)), m_kind(kind), m_ownerTab(ownerTab)
{
    if (file != nullptr) m_file.attach(static_cast<IRIO*>(file->AddRefInterface(file)));
}

CBaseViewProc::~CBaseViewProc() = default;

int32_t CBaseViewProc::Release() noexcept
{
    const int32_t left = m_count.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

CWtlPreviewProc::CWtlPreviewProc(IRIO* file, std::u16string name, PreviewKind kind, QObject* ownerTab,
                                 QObject* receiver, std::string localeName)
    : CBaseViewProc(file, name, kind, ownerTab)
{
    m_stub = new CViewerProcStub(file, std::move(name), kind, receiver, ViewProcRef(this), std::move(localeName));
    m_stub->start();
}

CWtlPreviewProc::~CWtlPreviewProc()
{
    stop();
    delete m_stub;
}

void CWtlPreviewProc::stop()
{
    if (m_stub != nullptr) m_stub->stop();
}
