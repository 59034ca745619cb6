/*
 * Opens a framed disk image as a computer object and places the objects recorded in it into a
 * drive array. EnumerateImageDrives opens the image on first use through OpenImage, which picks a
 * file system, creates the archive reader and derives the frame key; MountImageData then reads the
 * sessions, checks the password and fills the array. The opened data stays in m_imageData until
 * the destructor, so later enumerations reuse it. m_lastStatus carries the status of the last open
 * or a refused password.
 */
#include "engine/images/image_computer.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>

#include "engine/drives/drive_defs_import.h"
#include "engine/images/archive_reader.h"
#include "engine/images/framed_image_data_factories.h"
#include "engine/images/gost.h"
#include "engine/images/image_objects_import.h"
#include "engine/images/image_sessions.h"
#include "engine/images/img_file_sets.h"
#include "engine/io/vfs.h"
#include "engine/io/vfs_os_mountpoints.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/message_texts.h"
#include "engine/objects/object_types.h"

namespace {

// The same figure the image builder gives its own two importers.
constexpr uint32_t kMaxImageObjects = 4096;
// Values of DI_IMAGE_USE_VFS. 0 lets ChooseVfs decide from the listed computers, and a value
// outside 1 to 3 makes it fail.
constexpr uint32_t kUseVfsDirect = 1;
constexpr uint32_t kUseVfsOsMounts = 2;
constexpr uint32_t kUseVfsComputer = 3;

// The file system that opens the image's path, with a reference; null when
// the choice fails.
IRVfs* ChooseVfs(IRInfos* infos, IRDriveArray* array) noexcept
{
    uint32_t use = 0;
    QueryInfoDword(infos, DI_IMAGE_USE_VFS, use);
    CInfoBytes computers(infos, DI_COMPUTERS);
    const uint32_t listed = computers.Count() / sizeof(uint32_t);
    // Without an explicit choice, a listed computer means the path is opened through that
    // computer's file system, otherwise through the local one. Two or more listed computers also
    // lead to the computer case, which then fails because it needs exactly one.
    if (use == 0) use = listed != 0 ? kUseVfsComputer : kUseVfsDirect;
    switch (use) {
    case kUseVfsDirect:
        return CreateLocalVfs();
    case kUseVfsOsMounts:
        return GetOsVfs(nullptr);
    case kUseVfsComputer: {
        if (listed != 1 || array == nullptr) return nullptr;
        uint32_t index;
        std::memcpy(&index, computers.Data(), sizeof index);
        return static_cast<IRVfs*>(array->GetObject(nullptr, int32_t(index), IID_IRVfs));
    }
    default:
        return nullptr;
    }
}

// Gives 0 when there is no image data or it has no archive.
uint64_t ArchiveIdOf(CRFramedImageDataRead* data) noexcept
{
    CRArchive* archive = data != nullptr ? data->GetArchive() : nullptr;
    if (archive == nullptr) return 0;
    ArchiveInfo info;
    archive->GetArchiveInfo(&info);
    return info.archiveId;
}

// True when the array holds an object of an image under the computer at
// index: the image's objects were imported by an earlier enumeration, and
// importing them again would add every one of them a second time.
bool HoldsImportedObjects(IRDriveArray* array, int32_t index) noexcept
{
    const uint32_t count = array->GetCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (int32_t(i) == index) continue;
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        // Empty slots and objects without an image object number are passed over, so an ordinary
        // drive under the same computer does not count as imported.
        if (!infos || infos->GetInfoSize(DI_IMG_OBJ_NUM) == kInfoSizeAbsent) continue;
        CInfoBytes computers(infos.get(), DI_COMPUTERS);
        // Only the first listed computer is compared; an empty list matches nothing.
        uint32_t first = 0;
        if (computers.Count() >= sizeof first) {
            std::memcpy(&first, computers.Data(), sizeof first);
            if (int32_t(first) == index) return true;
        }
    }
    return false;
}

}  // namespace

CRComputerAdvancedImage::~CRComputerAdvancedImage() { delete m_imageData; }

// The framed-image interface is served by the member m_imgPart, not by a base class. An id not
// listed here gives null instead of going on to the base, so a further interface needs its own
// case.
IRInterface* CRComputerAdvancedImage::GetInterface(InterfaceId id) noexcept
{
    switch (id) {
    case IID_IRComputerImgFramed:
        return static_cast<IRInterface*>(static_cast<IRComputerImgFramed*>(&m_imgPart));
    case IID_IRObj:
    case IID_IRDrvArrObjCtrl:
    case IID_IRDrvArrObjCtrlComputer:
    case IID_IRComputerInt:
        return CRComputerGeneric::GetInterface(id);
    default:
        return nullptr;
    }
}

// Gives null both before the image is opened and when the opened data is of another kind; the
// object keeps ownership.
CRFramedImageDataRead* CRComputerAdvancedImage::GetImageData() noexcept
{
    return m_imageData != nullptr && m_imageData->GetDataKind() == kImageDataFramed ? m_imageData : nullptr;
}

bool CRComputerAdvancedImage::OpenImage(IRDriveArray* array) noexcept
{
    // Remains the status when the properties or the path cannot be read; it is cleared once a
    // usable path is at hand.
    m_lastStatus.store(0x120000);
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(QueryInterface(IID_IRInfos)));
    if (!infos) return false;
    CWideCharArray path;
    if (!ReadStringProperty(path, infos.get(), DI_OS_OBJ_NAME) || path.GetCount() == 0 || *path.ItemAt(0) == 0)
        return false;
    // The stored name may lack its terminating zero, yet the path is passed on below as a bare
    // pointer, so one is added when the last unit is not zero.
    if (*path.ItemAt(path.GetCount() - 1) != 0) {
        const char16_t zero = 0;
        if (!path.AppendChar(&zero)) return false;
    }
    m_lastStatus.store(0);
    CRMultiVolImgCallback* callback = nullptr;
    // The property holds the pointer itself, as CreateImageComputerInfos stores it; with any other
    // size the callback stays null.
    if (infos->GetInfoSize(DI_COMP_IMG_CALLBACK) == sizeof(void*))
        infos->GetInfo(DI_COMP_IMG_CALLBACK, CBufRef(&callback, sizeof callback));
    IRVfs* vfs = ChooseVfs(infos.get(), array);
    if (vfs == nullptr) return false;

    ImgStatus status;
    // Counts attempts that got as far as creating the archive reader, failed ones included.
    ++m_opens;
    CRArchiveReader* archive = CreateArchiveReader(&status, CreateImgFsGetFiles(vfs, path.ItemAt(0)), callback);
    m_lastStatus.store(status.code);
    // From here on, each exit has to release the file system reference obtained from ChooseVfs.
    if (archive == nullptr) {
        vfs->Release();
        return false;
    }
    uint8_t key[kFrameKeyMaterialSize] = {};
    {
        ImagePasswordFromInfos password(infos.get());
        if (password.Length() != 0) DeriveFrameKey(password.Bytes(), ptrdiff_t(password.Length()), key);
    }
    status.Clear();
    m_imageData = CreateFramedImageDataReader(&status, archive, key);
    // Wiped as soon as the reader has been created, before the result is looked at, so success and
    // failure both clear it. OPENSSL_cleanse is used because a compiler may drop a plain memset of
    // a local that is not read again.
    OPENSSL_cleanse(key, sizeof key);
    m_lastStatus.store(status.code);
    // Null with a zero status is the one case where the archive is deleted here. Deleting it after
    // a success would pull it from under the image data, which still hands it out through
    // GetArchive.
    if (m_imageData == nullptr && status.code == 0)
        delete archive;  // not framed image data: the archive stayed with us
    vfs->Release();
    return m_imageData != nullptr;
}

// With bit 0 of flags set, it succeeds without opening anything. Otherwise the image is opened
// once, and a failed open is tried again on the next call because m_imageData is still null.
bool CRComputerAdvancedImage::EnumerateImageDrives(IRDriveArray* array, int32_t index, uint32_t flags,
                                                   CADynArray<uint32_t>* newDrives) noexcept
{
    if (newDrives != nullptr) newDrives->RemoveAll();
    if ((flags & 1) != 0) return true;
    if (m_imageData == nullptr && !OpenImage(array)) return false;
    if (m_imageData->GetDataKind() != kImageDataFramed) return false;
    // The id is read every time: an open image keeps its archive.
    return MountImageData(array, index, ArchiveIdOf(m_imageData));
}

// Reads the image into a temporary importer first, so a wrong password returns before the array is
// changed. Once past that check it returns true, even if nothing was imported or the computer
// could not be fetched.
bool CRComputerAdvancedImage::MountImageData(IRDriveArray* array, int32_t index, uint64_t archiveId) noexcept
{
    CRFramedImageDataRead* data = GetImageData();
    if (data == nullptr) return false;
    CRInfosImporter importer(kMaxImageObjects);
    CADynArray<uint32_t> sessions;
    ImportImageObjects(data, &importer, data->GetCodingSettings(), &sessions);

    CWideCharArray description;
    if (sessions.Count() != 0) {
        if (IRInfosRW* first = importer.FindInfos(sessions[0])) {
            ReadStringProperty(description, first, DI_COMP_DESCR);
            // The first session is tried without a password; only if that fails is the password
            // from this computer's own properties needed. A missing or wrong one sets
            // kStatusInvalidPassword.
            if (!CheckImagePassword(first, nullptr, 0)) {
                if_ptr<IRInfos> own(static_cast<IRInfos*>(QueryInterface(IID_IRInfos)));
                ImagePasswordFromInfos password(own.get());
                if (password.Length() == 0 || !CheckImagePassword(first, password.Bytes(), password.Length())) {
                    m_lastStatus.store(kStatusInvalidPassword);
                    return false;
                }
            }
        }
    }
    CADynArray<uint32_t> stamps;
    for (uint32_t s : sessions) {
        IRInfosRW* session = importer.FindInfos(s);
        if (session == nullptr) continue;
        // Has to precede the import below, which takes its items from this same importer.
        SetInfoQword(session, DI_COMP_IMG_UID, &archiveId);
        uint32_t stamp = 0;
        QueryInfoDword(session, DI_COMP_IMG_SESSIONS, stamp);
        // A session without a stamp still adds a 0, so the list has one entry for each session
        // found.
        stamps.Append(stamp);
    }

    const uint32_t count = importer.GetObjectCount();
    CADynArray<IRInfos*> items;
    if (HoldsImportedObjects(array, index))
        items.RemoveAll();  // a later enumeration: the objects are there already
    else
        for (uint32_t i = 0; i < count; ++i) items.Append(importer.FindInfos(i));
    // An emptied list fails this comparison, which is how a repeated enumeration skips the import.
    // It also makes the import all or nothing: fewer items than objects means none are imported.
    if (items.Count() == count && count != 0) {
        const SDriveDefinitions source{count, items.Items()};
        const SDriveImportTarget target{kDriveImportToArray, kDriveImportCopyComputer, array, uint64_t(index)};
        ImportDrivesIntoArray(&source, &target);
    }

    // Runs even when the import was skipped, so the image id and the session stamps on the
    // computer are renewed at each enumeration.
    if_ptr<IRInfosRW> computer(static_cast<IRInfosRW*>(array->GetObject(nullptr, index, IID_IRInfosRW)));
    if (computer) {
        SetInfoQword(computer.get(), DI_COMP_IMG_UID, &archiveId);
        computer->SetInfo(DI_COMP_IMG_SESSIONS, CBufRef(stamps.Items(), stamps.Count() * uint32_t(sizeof(uint32_t))), 0,
                          0);
        // An empty description leaves the one the computer already has.
        if (description.GetCount() != 0 && *description.ItemAt(0) != 0)
            computer->SetInfo(DI_COMP_DESCR,
                              CBufRef(description.ItemAt(0), description.GetCount() * uint32_t(sizeof(char16_t))), 0,
                              0);
    }
    return true;
}

// Prepares the properties OpenImage later reads; the caller receives the reference, and a failed
// step releases the half-filled set and gives null. A null path or callback is simply left out,
// but without a path OpenImage fails. The callback is stored as a bare address, so the object must
// still exist when the image is opened.
IRInfosRW* CreateImageComputerInfos(const char16_t* path, CRMultiVolImgCallback* callback) noexcept
{
    IRInfosRW* infos = CreateObjInfos(kObjTypeComputer, kImageComputerFlags, GetEngineText(kMsgImageComputerName));
    if (infos == nullptr) return nullptr;
    const uint32_t type = kComputerTypeImage;
    bool ok = SetInfoDword(infos, DI_COMPUTER_TYPE, &type);
    if (ok && path != nullptr) {
        uint32_t units = 0;
        while (path[units] != 0) ++units;
        // The size is in bytes and includes the terminating zero: a path of 3 units is stored as 8
        // bytes.
        ok = infos->SetInfo(DI_OS_OBJ_NAME, CBufRef(path, (units + 1) * uint32_t(sizeof(char16_t))), 0, 0);
    }
    if (ok && callback != nullptr) ok = infos->SetInfo(DI_COMP_IMG_CALLBACK, CBufRef(&callback, sizeof callback), 0, 0);
    if (!ok) {
        infos->Release();
        return nullptr;
    }
    return infos;
}

// Gives null when memory runs out, since the allocation does not throw.
IRInterface* CreateImageComputer() noexcept
{
    auto* computer = new (std::nothrow) CRComputerAdvancedImage();
    return computer != nullptr ? static_cast<IRObj*>(computer) : nullptr;
}
