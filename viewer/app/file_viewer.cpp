/*
 * Shows a document by converting it to an HTML page on a worker thread and then browsing to that
 * page. Open waits for the thread and hands the page's address to Navigate, which records its
 * folder in m_folder; the browser then asks loadResource for the page and what it refers to, and
 * AllowedPath checks each address against that folder.
 */
#include "viewer/app/file_viewer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <thread>

#include "platform/win32/registry_api.h"

CFileViewer::CFileViewer(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    hide();
    AddIdleHandler(this);
}

CFileViewer::~CFileViewer()
{
    if (Frame() != nullptr) m_placement.Capture(Frame());
    m_placement.Save(kViewerKeyPath, kDocumentViewerPrefix, HKEY_CURRENT_USER);
    RemoveIdleHandler(this);
}

bool CFileViewer::Activate()
{
    m_placement.Load(kViewerKeyPath, kDocumentViewerPrefix, HKEY_CURRENT_USER);
    if (Frame() != nullptr) m_placement.Apply(Frame(), SW_SHOW);
    show();
    return true;
}

bool CFileViewer::Open(CRClientFile* file, const ConversionEnvironment& environment, WaitWhileConverting wait,
                       void* waitUser)
{
    // The worker uses this stack frame's request and flag by reference, so Open must join it
    // before returning.
    ConversionRequest request{file, {}};
    std::atomic<bool> ended{false};
    std::thread worker;
    try {
        worker = std::thread([&request, &environment, &ended] {
            ConversionThreadProc(&request, environment);
            ended.store(true);
        });
    } catch (...) {
        return false;
    }
    if (wait) wait(waitUser, file ? QString::fromStdU16String(file->Name()) : QString());
    // The thread's close request is delivered by the wait dialog's loop; a
    // dialog that could not be shown leaves it waiting for this thread, so
    // messages are handled here until the thread has ended.
    while (wait && !ended.load()) {
        // User input stays queued, so no click or key acts on the viewer in the middle of Open.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        QThread::msleep(2);
    }
    worker.join();
    // A path under two characters means no page was made; the current page stays and the placement
    // is not marked as used.
    if (request.resultPath.size() < 2) return false;
    Navigate(QString::fromStdU16String(BrowserAddressFromResultPath(request.resultPath)));
    m_placement.MarkUsed();
    return true;
}

void CFileViewer::Navigate(const QString& address)
{
    const QFileInfo page(address);
    // Set before setSource, which calls loadResource at once. A folder that does not exist gives
    // an empty path, and then nothing loads.
    m_folder = page.absoluteDir().canonicalPath();
    setSource(QUrl::fromLocalFile(page.absoluteFilePath()));
}

QString CFileViewer::AllowedPath(const QUrl& name) const
{
    if (m_folder.isEmpty()) return {};
    QUrl url = name;
    // With the folder /tmp/c1, "img/a.png" becomes /tmp/c1/img/a.png.
    if (url.isRelative()) url = QUrl::fromLocalFile(m_folder + QLatin1Char('/')).resolved(url);
    if (!url.isLocalFile()) return {};
    // Links and ".." are resolved before the check, so neither leads out.
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    // The added slash keeps a sibling such as /tmp/c10 from matching /tmp/c1. A missing file has
    // an empty canonical path.
    if (path.isEmpty() || !path.startsWith(m_folder + QLatin1Char('/'))) return {};
    return path;
}

QVariant CFileViewer::loadResource(int type, const QUrl& name)
{
    const QString path = AllowedPath(name);
    if (path.isEmpty()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    // Text is decoded as UTF-8 here; other types go to Qt as raw bytes.
    if (type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource)
        return QString::fromUtf8(bytes);
    return bytes;
}
