// The preview kind in use, CWtlPreviewProc: a CBaseViewProc
// (view_proc.h) that owns one session (CViewerProcStub).
#pragma once

#include <string>

#include "preview/view_proc.h"

class CViewerProcStub;

class CWtlPreviewProc final : public CBaseViewProc {
public:
    // Builds the session with `receiver` as the result's receiver and starts
    // its worker. The creator holds the first reference.
    CWtlPreviewProc(IRIO* file, std::u16string name, PreviewKind kind, QObject* ownerTab, QObject* receiver,
                    std::string localeName);

    // The session runs on its own worker: nothing to run here.
    PreviewResult run() override { return static_cast<PreviewResult>(0); }
    void stop() override;

    CViewerProcStub* session() const noexcept { return m_stub; }

private:
    ~CWtlPreviewProc() override;

    CViewerProcStub* m_stub = nullptr;
};
