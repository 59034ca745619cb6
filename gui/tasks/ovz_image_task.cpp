// Before any Qt header: the event set names a member "slots".
#include "engine/runtime/event.h"

#include "gui/tasks/ovz_image_task.h"

#include <QMutexLocker>

#include "engine/images/image_builder.h"
#include "engine/objects/interface_ids.h"
#include "gui/app/log_front_end.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_info.h"
#include "gui/drives/drive_names.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/byte_image_task.h"
#include "gui/tasks/drive_operations.h"
#include "gui/tasks/image_callback.h"
#include "gui/tasks/image_texts.h"
#include "platform/win32/code_pages.h"

namespace {

constexpr uint32_t kImageInfo = 0x10001;
constexpr uint32_t kImageError = 0x10004;

const char16_t* wide(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

}  // namespace

QByteArray passwordBytes(const QString& text)
{
    if (text.isEmpty()) return QByteArray();
    const int units = static_cast<int>(text.size());
    // The first call only measures and the second fills. The explicit length keeps a terminating
    // zero out of the count.
    const int size = WideCharToMultiByte(CP_ACP, 0, wide(text), units, nullptr, 0, "?", nullptr);
    // If the conversion cannot be sized, each UTF-16 unit becomes one "?", so a non-empty password
    // never turns into an empty array, which would read as no password.
    if (size <= 0) return QByteArray(units, '?');
    QByteArray bytes(size, '\0');
    WideCharToMultiByte(CP_ACP, 0, wide(text), units, bytes.data(), size, "?", nullptr);
    return bytes;
}

CCreateOvzImageTask::CCreateOvzImageTask(int driveIndex, QWidget* parentWidget)
    : CDriveImageTask(driveIndex, parentWidget),
      m_prompt(new CImageCallbackUI(parentWidget)),
      m_ownsPrompt(parentWidget == nullptr)
{
}

CCreateOvzImageTask::~CCreateOvzImageTask()
{
    {
        // A progress or cancel call already inside this lock finishes before the pointer is
        // cleared.
        QMutexLocker lock(&m_progressLock);
        m_progress = nullptr;
    }
    // Without a parent widget nothing else owns the prompt object.
    if (m_ownsPrompt) delete m_prompt;
}

bool CCreateOvzImageTask::prepare()
{
    if (!m_target) return false;
    const CDriveInfo info(m_driveIndex);
    m_drive.attach(CDriveInfo::driveInfos(info));
    if (!m_drive) {
        m_errorText = tr("Cannot create image file for %1").arg(m_driveName);
        logMessage(kImageError, m_errorText);
        return false;
    }
    const CDriveHandle drive = CDriveHandle::fromObject(m_drive.get());
    if (m_ioTries > 0) setDriveIoTries(drive, m_ioTries);
    const qint64 size = driveTotalSize(drive);
    if (size <= 0) return false;
    QString name;
    driveDisplayName(drive, name);
    m_driveName = name;
    m_driveSize = size;
    m_status.cancelEvent = m_cancelEvent.get();
    // Existing image files are removed last, after the drive has been opened and its size found
    // positive, so the earlier failures leave them in place.
    return removeExistingImageFiles(virtualPathString(m_target), m_target->provider(), false, m_errorText);
}

bool CCreateOvzImageTask::execute()
{
    // prepare comes first because it sets m_driveName, which the wait dialog shows.
    if (!prepare()) return false;
    showWaitDialog(tr("Creating image file for %1").arg(m_driveName), 6);
    const bool ok = build();
    hideWaitDialog();
    return ok;
}

// Records and logs the failure, then returns false so that build can return the call itself. The
// code is passed as hexadecimal digits without a prefix: status 0x13440000 arrives as "13440000",
// while "1" and "2" mark the two failures found here rather than by the engine.
bool CCreateOvzImageTask::builderFailed(const QString& reason, const QString& code)
{
    m_errorText = tr("Unable to create ImageBuilder, status=%1[0x%2]").arg(reason, code);
    logMessage(kImageError, m_errorText);
    return false;
}

bool CCreateOvzImageTask::build()
{
    const CDriveHandle drive = CDriveHandle::fromObject(m_drive.get());
    if_ptr<IRInterface> control(driveControl(drive));
    if_ptr<IRIfsContainer> array;
    if (control) array.attach(static_cast<IRIfsContainer*>(control->QueryInterface(IID_IRIfsContainer)));
    if (!array) return builderFailed(tr("Could not open Drive Array"), QStringLiteral("1"));

    // Kept in a named local because settings.path points into this string's own storage; a
    // temporary would leave it dangling.
    const QString path = virtualPathString(m_target);
    const bool removable = isOnRemovableMedia(path);
    auto* callback = new CImageCallback(m_prompt, removable, nullptr);
    ImageArchiveSettings settings;
    settings.path = wide(path);
    settings.callback = callback;
    // Zero or a negative size passes the largest 64-bit value, which means no splitting in
    // practice. The default of 0x40000000 gives volumes of 1 GiB.
    settings.splitSize = m_volumeSize > 0 ? uint64_t(m_volumeSize) : ~0ull;
    ImgFsMakeSettings files;
    files.vfs = virtualPathVfs(m_target);
    ImgStatus status;
    std::unique_ptr<CKsiImageBuilder> builder(CreateImageBuilder(array.get(), settings, files, &status));
    // The task's own reference is given up before the result is checked, so the success and
    // failure paths need no separate release.
    callback->Release();
    if (!builder || status.code != 0)
        return builderFailed(image_texts::statusText(status.code, 256), QString::number(status.code, 16));

    // A negative level is raised to 0 before the cast; -1 would otherwise become 0xFFFFFFFF.
    builder->SetCompressionLevel(static_cast<uint32_t>(m_compressionLevel < 0 ? 0 : m_compressionLevel));
    if (!m_password.isEmpty()) {
        const QByteArray bytes = passwordBytes(m_password);
        // An image meant to be enciphered is never written in clear.
        if (!builder->SetPassword(bytes.constData(), static_cast<uint32_t>(bytes.size()))) {
            m_errorText = tr("The password could not be set; the image was not created.");
            logMessage(kImageError, m_errorText);
            return false;
        }
    }
    const uint32_t arrayIndex = static_cast<uint32_t>(driveArrayIndex(drive));
    bool added = false;
    // Scanning needs both the flag and a target file; with either absent, the drive is added with
    // null scan arguments and all option bits set.
    if (m_scanWhileImaging && m_scanInfoTarget) {
        const QString scanPath = virtualPathString(m_scanInfoTarget);
        added = builder->AddObject(1, arrayIndex, virtualPathVfs(m_scanInfoTarget), wide(scanPath),
                                   static_cast<uint32_t>(m_scanOptions));
    } else {
        added = builder->AddObject(1, arrayIndex, nullptr, nullptr, 0xFFFFFFFFu);
    }
    if (!added) return builderFailed(tr("Could not add object"), QStringLiteral("2"));

    {
        // Publishing the pointer and testing for a cancel happen under one lock. cancel() calls
        // the base class first and takes this lock afterwards, so a cancel is either noticed here
        // or finds m_progress set and stops the build itself.
        QMutexLocker lock(&m_progressLock);
        m_progress = builder->Progress();
        // A cancel that came before the builder existed still stops it.
        if (isCanceled()) m_progress->Cancel();
    }
    const qint64 started = now();
    // Runs without the lock, so updateProgress and cancel can take it during the build.
    const uint32_t result = builder->Build();
    const QString elapsed = m_timeFormatter.format(now() - started, 5, 2, false);
    {
        // Cleared before the builder goes out of scope, because m_progress is a plain pointer
        // obtained from it and keeps nothing alive.
        QMutexLocker lock(&m_progressLock);
        m_progress = nullptr;
    }
    if (result != 0) {
        // arg fills the lowest-numbered placeholders first, so the status text goes to %2 and the
        // hexadecimal code to %3.
        m_errorText = QStringLiteral("%2[0x%3]").arg(image_texts::statusText(result, 256), QString::number(result, 16));
        logMessage(kImageError, tr("Image creation time is %1, status=%2").arg(elapsed, m_errorText));
    } else {
        logMessage(kImageInfo, tr("Image was built in %1").arg(elapsed));
    }
    return result == 0;
}

void CCreateOvzImageTask::updateProgress()
{
    // Stays 0 while no build is running. Otherwise the builder's progress, where 65535 is
    // complete, is scaled to the bar: with a scale of 1000, a progress of 32768 gives 32768 * 1000
    // / 65535 = 500.
    int position = 0;
    {
        QMutexLocker lock(&m_progressLock);
        if (m_progress != nullptr)
            position = static_cast<int>(uint32_t(progressScale()) * uint32_t(m_progress->GetTotalProgress()) / 65535u);
    }
    setProgress(position);
}

void CCreateOvzImageTask::cancel()
{
    // The base class must see the cancel before the lock is taken; build relies on that order when
    // it checks isCanceled() while publishing the progress pointer.
    CDriveImageTask::cancel();
    QMutexLocker lock(&m_progressLock);
    if (m_progress != nullptr) m_progress->Cancel();
}
