#include "gui/tasks/image_files.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/io/os_file.h"
#include "engine/io/vfs.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "gui/app/log_front_end.h"
#include "gui/app/product_texts.h"
#include "gui/tasks/get_passwd_dialog.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/tasks/drive_operations.h"
#include "gui/tasks/image_callback.h"
#include "gui/tasks/image_texts.h"
#include "gui/tasks/ovz_image_task.h"
#include "gui/vfs/choosers.h"
#include "gui/vfs/target_file_choosers.h"
#include "gui/vfs/data_provider_path.h"
#include "platform/win32/code_pages.h"

namespace {

constexpr uint32_t kOpenedImageFlag = 0x80;
constexpr uint32_t kOpenImageFlags = 0x40000;
constexpr int kMaxPasswordBytes = 10240;
constexpr int kImageFileKind = 9;

const char16_t* wide(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

// Two paths name the same file when their canonical forms are equal (so a
// link and its target match); a path that cannot be resolved is compared
// as it is. Never ignoring case: on Linux two names that differ in case are
// two files.
QString comparable(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// The path as the OS names it, when the VFS maps it to one.
QString osPathOf(IRInterface* source, const QString& path)
{
    if (source == nullptr) return path;
    if_ptr<IRVfs> vfs(static_cast<IRVfs*>(source->QueryInterface(IID_IRVfs)));
    char16_t buffer[4096] = {};
    if (vfs && vfs->VfsToOsPath(wide(path), buffer, 4096)) return QString::fromUtf16(buffer);
    return path;
}

// The prompt object of image openings: they run on the user-interface
// thread, and the engine may ask again while an image stays open.
CImageCallbackUI* openingPrompt()
{
    static CImageCallbackUI* prompt = new CImageCallbackUI(nullptr);
    return prompt;
}

// The disk of an image opened as a drive. A compressed image comes into
// the array as an image computer that holds the image's disk (the computer
// answers the new index); a plain image file comes in as the disk itself.
// Either way the caller gets the disk, the drive the user goes on with.
int imageDiskOf(int index)
{
    if (index < 0 || driveKind(CDriveHandle(index)) != kDriveKindComputer) return index;
    if_ptr<IRDriveArray> array(CDriveListManager::instance().driveArray());
    if (!array) return index;
    for (uint32_t i = 0; i < array->GetCount(); ++i) {
        const CDriveHandle drive(static_cast<int>(i));
        if (drive.isNull() || driveKind(drive) == kDriveKindComputer || driveParentCount(drive) != 0) continue;
        QList<int> computers;
        if (driveComputers(drive, computers) && computers.contains(index)) return static_cast<int>(i);
    }
    return index;
}

}  // namespace

bool isImageFileOpen(IRInterface* source, const QString& path)
{
    QList<int> sourceComputers;
    if (source != nullptr) driveComputers(CDriveHandle::fromObject(source), sourceComputers);
    const QString wanted = comparable(osPathOf(source, path));
    CDriveListManager& manager = CDriveListManager::instance();
    manager.lock();
    // Images opened since the last rebuild count too.
    manager.rebuild(false);
    bool found = false;
    for (int index : manager.allDrives()) {
        const CDriveHandle drive(index);
        if (drive.isNull()) continue;
        if (driveComputerType(drive) != 3 && (driveGuiFlags(drive) & kOpenedImageFlag) == 0) continue;
        bool compared = driveKind(drive) == kDriveKindComputer;
        if (!compared) {
            QList<int> computers;
            driveComputers(drive, computers);
            // A plain image opened from a local file belongs to no computer.
            compared = computers.isEmpty() && sourceComputers.isEmpty();
            for (int computer : computers) compared = compared || sourceComputers.contains(computer);
        }
        QString name;
        if (compared && driveOsObjectName(drive, name) && comparable(name) == wanted) {
            found = true;
            break;
        }
    }
    manager.unlock();
    return found;
}

int openImageFileAsDrive(const QString& path, IRVfs* source, const QByteArray& password, bool* alreadyOpen,
                         uint32_t* status, bool rebuild)
{
    uint32_t ignoredStatus = 0;
    bool ignoredOpen = false;
    if (status == nullptr) status = &ignoredStatus;
    if (alreadyOpen == nullptr) alreadyOpen = &ignoredOpen;
    *status = 0xFF0000;
    *alreadyOpen = false;
    if (path.isEmpty()) return -1;
    try {
        if_ptr<IRDriveArray> array(CDriveListManager::instance().driveArray());
        if (!array) return -1;
        *alreadyOpen = isImageFileOpen(source, path);
        if (*alreadyOpen) return -1;
        auto* callback = new CImageCallback(openingPrompt(), isOnRemovableMedia(path), nullptr);
        // The engine takes the argument as the callback interface itself.
        CRMultiVolImgCallback* engineCallback = callback;
        if_ptr<IRInfosRW> object(
            OpenImageFileObject(source, wide(path), kImageOpenDetect, kOpenImageFlags, engineCallback));
        if (!object) {
            callback->Release();
            return -1;
        }
        const uint32_t detect = 0xFFFFFFFF;
        SetInfoDword(object.get(), DI_PART_LAYOUT_DETECT, &detect);
        if (!password.isEmpty()) {
            const QByteArray bytes = password.left(kMaxPasswordBytes);
            const int units =
                MultiByteToWideChar(CP_ACP, 0, bytes.constData(), static_cast<int>(bytes.size()), nullptr, 0);
            std::vector<char16_t> text(size_t(units > 0 ? units : 0) + 1, 0);
            if (units > 0)
                MultiByteToWideChar(CP_ACP, 0, bytes.constData(), static_cast<int>(bytes.size()), text.data(), units);
            object->SetInfo(DI_COMP_ACCOUNT, CBufRef(text.data(), uint32_t(text.size() * sizeof(char16_t))), 0, 0);
            std::fill(text.begin(), text.end(), char16_t(0));
        }
        SetInfoDword(object.get(), kCustomFlags, &kOpenedImageFlag);
        *status = 0;
        const int index = array->SetDrive(object.get(), -1, status);
        callback->Release();
        if (rebuild) rebuildDriveList(false);
        return index;
    } catch (...) {
        return -1;
    }
}

int openImageFile(const VirtualPathPtr& file, QWidget* drivePage)
{
    const QString title = productNameWithVersion(2, true);
    const QString path = virtualPathString(file);
    IRVfs* vfs = virtualPathVfs(file);
    const QString shown = dataProviderPath(file);
    if (isImageFileOpen(vfs, path)) {
        QMessageBox::warning(
            drivePage, title,
            QCoreApplication::translate("ogui", "File \"<b>%1</b>\" is already opened!").arg(shown.toHtmlEscaped()),
            QMessageBox::Ok);
        return kAlreadyOpenImage;
    }
    QByteArray password;
    int index = -1;
    uint32_t status = 0;
    for (bool tried = false;; tried = true) {
        bool alreadyOpen = false;
        index = openImageFileAsDrive(path, vfs, password, &alreadyOpen, &status, false);
        if (index != -1 || status != kStatusImagePasswordNeeded) break;
        CGetPasswdDialog dialog(shown, drivePage);
        // Asked again: the image refused the password typed.
        dialog.setRefused(tried);
        if (dialog.exec() != QDialog::Accepted) break;
        // The code page the image computer reads the password back in.
        password = passwordBytes(dialog.password());
    }
    password.fill('\0');
    if (index == -1) {
        const QString text = QCoreApplication::translate("ogui", "Cannot open image file \"%1\": ");
        const QString reason = image_texts::statusText(status, 1024);
        logMessage(4, text.arg(shown) + reason);
        QMessageBox::critical(
            drivePage, title,
            text.arg(QStringLiteral("<b>") + shown.toHtmlEscaped() + QStringLiteral("</b>")) + reason.toHtmlEscaped(),
            QMessageBox::Ok);
    }
    return imageDiskOf(index);
}

int openImageFiles(QWidget* drivePage)
{
    VirtualPathPtrList files;
    if (!selectTargetFilesToOpen(kImageFileKind, files, nullptr, makeDataProvidersList(false)) || files.isEmpty())
        return -1;
    int result = -1;
    for (const VirtualPathPtr& file : files) {
        const int index = openImageFile(file, drivePage);
        if (index != kAlreadyOpenImage) result = index;
    }
    rebuildDriveList(false);
    return result;
}
