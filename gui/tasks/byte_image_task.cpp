// Before any Qt header: the event set names a member "slots".
#include "engine/runtime/event.h"

#include "gui/tasks/byte_image_task.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <atomic>
#include <vector>

#include "engine/io/vfs.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/scan_interfaces.h"
#include "gui/app/log_front_end.h"
#include "gui/drives/drive_info.h"
#include "gui/drives/drive_names.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/image_texts.h"

namespace {

// The two codes are the first argument of logMessage in this task: kImageInfo goes with a removed
// file and a finished image, kImageError with failures.
constexpr uint32_t kImageInfo = 0x10001;
constexpr uint32_t kImageError = 0x10004;

const char16_t* wide(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

// The pointer is kept without a reference. prepare() takes a reference when it uses the object, so
// whoever installs a source has to keep it alive until a null is stored or the task has picked it
// up.
std::atomic<IRIO*> g_testSource{nullptr};

}  // namespace

// For example 500000 bytes give 5000, raised to 10240; 50000000 bytes give 500000 as it stands; 1
// GiB gives 10737418, cut to 1048576. The upper bound also lets copy() pass a block length as
// uint32_t.
int64_t byteImageBlockSize(int64_t bytes)
{
    int64_t block = bytes / 100;
    if (block < 10240) block = 10240;
    if (block > 0x100000) block = 0x100000;
    return block;
}

// Returns false at the first file that cannot be removed, with the reason in errorText; files
// removed before it stay removed. A null provider also gives false, but leaves errorText
// untouched. QFileInfo splits the name at its first dot, so the number goes before the whole
// suffix: disk.tar.gz is followed by disk2.tar.gz.
bool removeExistingImageFiles(const QString& path, const ProviderPtr& provider, bool onlyFirstName, QString& errorText)
{
    if (!provider) return false;
    const QFileInfo info(path);
    QString folder = info.path();
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    const QString base = info.baseName();
    const QString suffix = info.completeSuffix();
    QString name = folder + base + QLatin1Char('.') + suffix;
    // Counting starts at 2 because the first volume carries no number. The first missing name ends
    // the walk, so with disk.img, disk2.img and disk4.img present, disk4.img is left alone. A
    // missing first file is a success with nothing to do.
    for (int k = 2;; ++k) {
        if (!provider->exists(name, nullptr)) break;
        QString error;
        if (!provider->removeFile(name, error)) {
            errorText = QCoreApplication::translate("ogui", "The file \"%1\" cannot be overwritten. Error: %2")
                            .arg(provider->toNativeSeparators(name), error);
            logMessage(kImageError, errorText);
            return false;
        }
        logMessage(kImageInfo, QCoreApplication::translate("ogui", "The file \"%1\" was successfully removed")
                                   .arg(provider->toNativeSeparators(name)));
        if (onlyFirstName) break;
        name = folder + base + QString::number(k) + QLatin1Char('.') + suffix;
    }
    return true;
}

void CCreateByteImageTask::setSourceForTest(IRIO* source) { g_testSource.store(source); }

CCreateByteImageTask::CCreateByteImageTask(int driveIndex, const VirtualPathPtr& target, QWidget* parentWidget)
    : CDriveImageTask(driveIndex, parentWidget), m_target(target)
{
}

CCreateByteImageTask::~CCreateByteImageTask() = default;

// Leaves the bare reason in m_errorText and logs it together with the drive name. prepare() uses
// it when the target cannot be opened, copy() when a block cannot be written.
void CCreateByteImageTask::reportWriteFailure(uint32_t code)
{
    m_errorText = image_texts::osErrorText(code);
    logMessage(kImageError, tr("Cannot create image file for %1.\n%2").arg(m_driveName, m_errorText));
}

// Opens the source, then the target, and leaves m_source, m_bytesRemaining and m_targetFile ready
// for copy(). The drive is opened and its size checked before the old image is deleted, so a drive
// that cannot be read does not cost the user an existing file. Several early exits return false
// without a message.
bool CCreateByteImageTask::prepare()
{
    const CDriveInfo info(m_driveIndex);
    if_ptr<IRInfos> infos(CDriveInfo::driveInfos(info));
    if (!infos) {
        m_errorText = tr("Cannot create image file for %1").arg(m_driveName);
        logMessage(kImageError, m_errorText);
        return false;
    }
    // An image of a volume holds every byte of the device it lies on.
    const CDriveHandle drive = deviceOfVolume(CDriveHandle::fromObject(infos.get()));
    if (!m_target) return false;
    if (m_ioTries > 0) setDriveIoTries(drive, m_ioTries);
    if (driveTotalSize(drive) <= 0) return false;
    if (IRIO* test = g_testSource.load()) {
        // attach() takes over a reference instead of adding one, so the test object needs an extra
        // one here; otherwise releasing m_source would use up the installer's.
        test->AddRefInterface(test);
        m_source.attach(test);
    } else {
        m_source.attach(driveIoObject(drive, false, false));
    }
    if (!m_source) return false;
    QString name;
    driveDisplayName(drive, name);
    m_driveName = name;
    m_bytesRemaining = m_source->GetSize();
    if (m_bytesRemaining <= 0) return false;
    // m_status goes into each Read of copy(), so the source receives the task's cancel event with
    // it.
    m_status.cancelEvent = m_cancelEvent.get();
    const QString path = virtualPathString(m_target);
    // The image is written as one file, so just the target name is cleared and numbered files
    // beside it are kept.
    if (!removeExistingImageFiles(path, m_target->provider(), true, m_errorText)) return false;
    IRVfs* vfs = virtualPathVfs(m_target);
    if (vfs == nullptr) return false;
    uint32_t osError = 0;
    m_targetFile.attach(vfs->OpenFile(nullptr, wide(path), kVfsOpenWrite | kVfsOpenCreate, &osError));
    if (!m_targetFile) {
        reportWriteFailure(osError);
        return false;
    }
    return true;
}

bool CCreateByteImageTask::execute()
{
    // Failure here returns before the wait dialog is shown, so showing and hiding stay paired. The
    // time measured below covers copy() alone.
    if (!prepare()) return false;
    showWaitDialog(tr("Creating image file for %1").arg(m_driveName), 6);
    const qint64 started = now();
    const bool ok = copy();
    const QString elapsed = m_timeFormatter.format(now() - started, 5, 2, false);
    if (m_status.statusCode != 0)
        logMessage(kImageError, tr("Image creation time is %1, status=%2[0x%3]")
                                    .arg(elapsed, image_texts::statusText(m_status.statusCode, 256),
                                         QString::number(m_status.statusCode, 16)));
    else
        logMessage(kImageInfo, tr("Image was built in %1").arg(elapsed));
    hideWaitDialog();
    return ok;
}

// Each pass reads a block, writes it, offers it to the scanner if there is one, and then moves the
// offset. A write or scan failure ends the loop with false, while a cancel ends it with ok still
// true.
bool CCreateByteImageTask::copy()
{
    // Block size and total are taken before the loop because m_bytesRemaining shrinks with each
    // block.
    const int64_t block = byteImageBlockSize(m_bytesRemaining);
    const int64_t total = m_bytesRemaining;
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(size_t(block));
    } catch (...) {
        return false;
    }
    int64_t offset = 0;
    int lastPosition = 0;
    bool ok = true;

    if_ptr<IRScanPure> feed;
    if (m_scanWhileImaging && m_scanInfoTarget) {
        if_ptr<IRInterface> scanner(CreateDriveRecognize(nullptr));
        // The step number in the log tells which stage failed: 1 for creating the recognizer, 2
        // for its scanning interface, 3 for the push scanner. Any of them ends the task before a
        // byte is copied.
        auto scanFailed = [](int step) {
            logMessage(kImageError, tr("Cannot create scan recognizer. Status = %1").arg(step));
            return false;
        };
        if (!scanner) return scanFailed(1);
        if_ptr<IRScanning> recognize(static_cast<IRScanning*>(scanner->QueryInterface(IID_IRScanning)));
        if (!recognize) return scanFailed(2);
        const QString scanPath = virtualPathString(m_scanInfoTarget);
        feed.attach(recognize->CreatePushScanner(0, total, static_cast<uint32_t>(m_scanOptions),
                                                 virtualPathVfs(m_scanInfoTarget), wide(scanPath)));
        if (!feed) return scanFailed(3);
    }

    while (m_bytesRemaining > 0) {
        // The last block is cut to what is left: 25000 bytes are asked for as 10240, 10240 and
        // 4520. A shorter answer from the source is fine, since the offset moves by the bytes
        // really read and the next pass asks for the rest.
        const uint32_t wanted = static_cast<uint32_t>(m_bytesRemaining < block ? m_bytesRemaining : block);
        const uint32_t read = m_source->Read(buffer.data(), offset, wanted, &m_status);
        if (read == 0) {
            // A source that gives nothing before its end leaves a short image:
            // that is a failure, with the status text, unless it was canceled.
            if (!isCanceled()) {
                const uint32_t code = m_status.statusCode != 0 ? m_status.statusCode : kStatusReadFailed;
                m_errorText = image_texts::statusText(code, 256);
                if (m_errorText.isEmpty()) m_errorText = image_texts::osErrorText(code);
                ok = false;
            }
            break;
        }
        IoErrorTriple error;
        const uint32_t written = m_targetFile->WriteNext(buffer.data(), read, &error);
        if (written != read || error.statusCode != 0 || error.osError != 0) {
            ok = false;
            // The operating system's code is preferred for the message; the engine's status is
            // used when there is none.
            reportWriteFailure(error.osError != 0 ? error.osError : error.statusCode);
            break;
        }
        // The scanner gets a block after it has been written, so its data never runs ahead of the
        // image.
        if (feed && !feed->PushData(buffer.data(), offset, read)) {
            ok = false;
            logMessage(kImageError, tr("Data scan failed"));
            break;
        }
        offset += read;
        m_bytesRemaining -= read;
        // Multiplying in 64 bits before dividing keeps the fraction: at a scale of 1000, 10240 of
        // 25000 bytes give 409, where dividing first would give 0.
        const int position = static_cast<int>(int64_t(progressScale()) * offset / (total > 1 ? total : 1));
        if (position != lastPosition) {
            setProgress(position);
            lastPosition = position;
        }
    }
    // Success, cancel and failure inside the loop all arrive here, so a partial image is flushed
    // and left in place.
    feed.reset();
    m_targetFile->Flush();
    return ok;
}
