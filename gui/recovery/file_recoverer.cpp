#include "gui/recovery/file_recoverer.h"

#include <QMutexLocker>

#include "gui/app/log_front_end.h"

namespace recovery {

CFileRecoverer::CFileRecoverer(const CRecoverOptions& options, QWidget* owner)
    : CDriveTask(owner),
      m_options(options),
      m_naming(options.restoreFolders),
      m_existsAnswer(options.existsPolicy),
      m_brokenNameAnswer(options.brokenNamePolicy),
      m_hiddenAnswer(options.hiddenPolicy),
      m_recoverFactory([](IRInterface* target) { return CreateFileRecover(nullptr, target); })
{
    m_folderNameCache.reserve(17);
    setProgressSteps(300);
    m_requests.fill(RecoverFileRecord{});
    m_batch.reserve(kBatchSize);
}

CFileRecoverer::~CFileRecoverer()
{
    QMutexLocker lock(&m_runLock);
    if (m_run != nullptr) {
        m_run->Release();
        m_run = nullptr;
    }
}

void CFileRecoverer::setRecoverFactory(RecoverFactory factory)
{
    m_recoverFactory = std::move(factory);
}

bool CFileRecoverer::explorerShowsHidden(bool refresh)
{
    if (refresh)
        m_explorerShowsHidden = readExplorerShowsHidden();
    return m_explorerShowsHidden;
}

QString CFileRecoverer::title()
{
    return tr("Recover files");
}

void CFileRecoverer::cancel()
{
    CDriveTask::cancel();
    QMutexLocker lock(&m_runLock);
    if (m_run != nullptr)
        m_run->Cancel();
}

void CFileRecoverer::updateProgress()
{
    const int scale = progressScale();
    bool haveRun = false;
    uint32_t total = 0;
    {
        QMutexLocker lock(&m_runLock);
        if (m_run != nullptr) {
            haveRun = true;
            total = m_run->GetTotalProgress();
        }
    }
    if (haveRun) {
        setProgressMessage(QStringLiteral("[%1/%2] %3")
                               .arg(m_statistics.processedFiles.load())
                               .arg(m_statistics.totalFiles.load())
                               .arg(m_naming.fullPath()));
        setSubProgress(total == 0 ? 0 : static_cast<int>(static_cast<int64_t>(total) * scale / 0x10000));
    } else {
        setProgressMessage(tr("Recovering..."));
        setSubProgress(0);
    }
    const int64_t totalBytes = m_statistics.totalBytes.load();
    const int64_t doneBytes = m_statistics.processedBytes.load();
    setProgress(totalBytes == 0 ? 0
                                : static_cast<int>(static_cast<double>(doneBytes) / static_cast<double>(totalBytes) *
                                                   scale));
}

void CFileRecoverer::reloadTarget()
{
    m_naming.setTarget(m_options.providers ? m_options.providers->current() : ProviderPtr());
}

bool CFileRecoverer::execute()
{
    // The walk over the items joins here.
    reloadTarget();
    return true;
}

}  // namespace recovery
