/*
 * Runs previews of found files and acts on their results on the user-interface thread.
 * startPreview puts a new session in m_previews, where it stays until event has handled its result
 * or stopAll has moved it to m_stopped. event is where both lists meet: a session found in
 * m_stopped ends silently, while another whose result has a message may lead to the hex viewer.
 * m_lock guards both lists and is not recursive, so code holding it must not call a method that
 * locks it again.
 */
#include "gui/filemanager/preview_helper.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMutexLocker>

#include <memory>

#include "gui/recovery/show_again_message_box.h"

CPreviewHelper* CPreviewHelper::instance()
{
    static std::unique_ptr<CPreviewHelper> helper(new CPreviewHelper());
    return helper.get();
}

CPreviewHelper::~CPreviewHelper() { stopAll(); }

void CPreviewHelper::startPreview(QObject* ownerTab, IRIO* file, const QString& name, PreviewKind kind)
{
    QMutexLocker locker(&m_lock);
    auto* proc = new CWtlPreviewProc(file, name.toStdU16String(), kind, ownerTab, this, QLocale().name().toStdString());
    // The entry takes its own reference first; only then may the creation reference be released.
    Entry entry{ViewProcRef(proc), QPointer<QObject>(ownerTab)};
    proc->Release();  // the list holds it now
    m_previews.push_back(std::move(entry));
}

void CPreviewHelper::removePreview(CBaseViewProc* proc)
{
    QMutexLocker locker(&m_lock);
    for (auto it = m_previews.begin(); it != m_previews.end(); ++it) {
        if (it->proc.get() == proc) {
            m_previews.erase(it);
            return;
        }
    }
}

void CPreviewHelper::stopAll()
{
    QMutexLocker locker(&m_lock);
    for (Entry& entry : m_previews) {
        entry.proc->stop();  // returns once that session's worker has ended
        m_stopped.push_back(entry.proc);
    }
    m_previews.clear();
}

bool CPreviewHelper::isBusy()
{
    QMutexLocker locker(&m_lock);
    return !m_previews.empty();
}

QString CPreviewHelper::MessageFor(int result, const QString& name)
{
    QString message;
    if (result == kPreviewFailed || result == kPreviewAborted)
        message = QCoreApplication::translate(
            "CPreviewHelper",
            "<p>The file %1 is damaged or the file format is not supported by previewer.</p><p>Press OK to view the "
            "file content in HexView or Cancel to abort previewing.</p>");
    else if (result == kPreviewFailedWithReason)
        message = QCoreApplication::translate(
            "CPreviewHelper",
            "<p>%1</p><p>Press OK to view the file content in HexView or Cancel to abort previewing.</p>");
    // The message is rich text, so a name such as "a<b>.doc" is escaped to show literally instead
    // of being read as a tag.
    return message.isEmpty() ? message : message.arg(name.toHtmlEscaped());
}

bool CPreviewHelper::AskOpenInHexView(const QString& message)
{
    CQuestDialog question(message, QString());
    return question.ask() == CShowAgainMessageBox::Ok;
}

bool CPreviewHelper::event(QEvent* event)
{
    if (event->type() != CPreviewProcEvent::kType) return false;
    auto* result = static_cast<CPreviewProcEvent*>(event);
    CBaseViewProc* proc = result->proc();
    if (proc == nullptr) return true;
    bool stoppedByUs = false;
    // A guarded pointer: the tab may be closed while the question is open, and then reads as null
    // below.
    QPointer<QObject> tab;
    {
        QMutexLocker locker(&m_lock);
        for (auto it = m_stopped.begin(); it != m_stopped.end(); ++it) {
            if (it->get() == proc) {
                stoppedByUs = true;
                m_stopped.erase(it);
                break;
            }
        }
        for (const Entry& entry : m_previews)
            if (entry.proc.get() == proc) tab = entry.ownerTab;
    }
    const QString name = QString::fromStdU16String(proc->name());
    const QString message = stoppedByUs ? QString() : MessageFor(result->result(), name);
    // Asked after the lock is released, because a dialog runs its own event loop, in which a call
    // to isBusy would otherwise deadlock.
    const bool open = !message.isEmpty() && (m_question ? m_question(message) : AskOpenInHexView(message));
    if (open && !tab.isNull() && m_openHexView) m_openHexView(tab.data(), proc->file(), name);
    // Removed only now, so isBusy stays true while the question is open. After stopAll the entry
    // is already gone and this finds nothing.
    removePreview(proc);
    return true;
}
