// CPreviewHelper: the user-interface side of previewing. The file-manager
// tab asks it to preview a found file, to close all previews and whether
// any runs; it keeps the running previews in start order, receives each
// session's result (CPreviewProcEvent) on the user-interface thread and,
// when a preview failed, asks whether to look at the file in the hex viewer.
//
// The question is the recovery prompts' CQuestDialog asked through
// CShowAgainMessageBox::ask: it remembers its answer under program
// parameter 16 ("Show dialog open HexView") when the user asks not to be
// asked again. The hex-viewer open is the tab's (bound with
// SetHexViewOpener). A preview ended by stopAll asks nothing (the helper
// stopped it itself).
#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

#include "preview/preview_kind.h"
#include "preview/preview_proc.h"

class IRIO;

class CPreviewHelper final : public QObject {
public:
    using Question = std::function<bool(const QString& message)>;
    using HexViewOpener = std::function<void(QObject* tab, IRIO* file, const QString& name)>;

    static CPreviewHelper* instance();

    void startPreview(QObject* ownerTab, IRIO* file, const QString& name, PreviewKind kind);
    void removePreview(CBaseViewProc* proc);
    void stopAll();
    bool isBusy();

    // Replaces the question (the hex-viewer question box when empty).
    void SetQuestion(Question question) { m_question = std::move(question); }
    // The hex-viewer question box: true when the user (or the remembered
    // answer) chose OK.
    static bool AskOpenInHexView(const QString& message);
    void SetHexViewOpener(HexViewOpener opener) { m_openHexView = std::move(opener); }

    // The message for a result (%1 replaced by the name); empty for none.
    static QString MessageFor(int result, const QString& name);

    bool event(QEvent* event) override;

    ~CPreviewHelper() override;

private:
    CPreviewHelper() = default;

    struct Entry {
        ViewProcRef proc;
        QPointer<QObject> ownerTab;
    };
    QMutex m_lock;
    std::vector<Entry> m_previews;
    std::vector<ViewProcRef> m_stopped;  // ended by stopAll: no question
    Question m_question;
    HexViewOpener m_openHexView;
};
