/*
 * Starts a viewer session on construction and stops it before deleting it on destruction.
 */
#include "preview/preview_proc.h"

#include "preview/viewer_proc_stub.h"

CWtlPreviewProc::CWtlPreviewProc(IRIO* file, std::u16string name, PreviewKind kind, QObject* ownerTab,
                                 QObject* receiver, std::string localeName)
    : CBaseViewProc(file, name, kind, ownerTab)
{
    m_stub = new CViewerProcStub(file, std::move(name), kind, receiver, ViewProcRef(this), std::move(localeName));
    // m_stub is already set here, so a stop() that comes once the worker runs reaches the session.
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
