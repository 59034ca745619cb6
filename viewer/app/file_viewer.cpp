#include "viewer/app/file_viewer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

CFileViewer::CFileViewer(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
}

bool CFileViewer::Activate() {
    // The stored window placement is applied by the frame's integration.
    show();
    return true;
}

bool CFileViewer::Open(CRClientFile* file, const ConversionEnvironment& environment, WaitWhileConverting wait,
                       void* waitUser) {
    ConversionRequest request{file, {}};
    std::thread worker;
    try {
        worker = std::thread([&request, &environment] { ConversionThreadProc(&request, environment); });
    } catch (...) {
        return false;
    }
    if (wait) wait(waitUser, file ? QString::fromStdU16String(file->Name()) : QString());
    worker.join();
    if (request.resultPath.size() < 2) return false;
    Navigate(QString::fromStdU16String(BrowserAddressFromResultPath(request.resultPath)));
    return true;
}

void CFileViewer::Navigate(const QString& address) {
    const QFileInfo page(address);
    m_folder = page.absoluteDir().canonicalPath();
    setSource(QUrl::fromLocalFile(page.absoluteFilePath()));
}

QString CFileViewer::AllowedPath(const QUrl& name) const {
    if (m_folder.isEmpty()) return {};
    QUrl url = name;
    if (url.isRelative()) url = QUrl::fromLocalFile(m_folder + QLatin1Char('/')).resolved(url);
    if (!url.isLocalFile()) return {};
    // Links and ".." are resolved before the check, so neither leads out.
    const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
    if (path.isEmpty() || !path.startsWith(m_folder + QLatin1Char('/'))) return {};
    return path;
}

QVariant CFileViewer::loadResource(int type, const QUrl& name) {
    const QString path = AllowedPath(name);
    if (path.isEmpty()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    if (type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource) return QString::fromUtf8(bytes);
    return bytes;
}
