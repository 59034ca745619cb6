#include "engine/io/vfs_managed_dir_enum.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine/io/abs_attributes.h"
#include "engine/io/abs_find_file.h"
#include "engine/io/abs_link.h"
#include "engine/io/extended_path.h"
#include "engine/io/heap_text.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_helpers.h"

namespace {

// Link targets are read into a buffer this long: a VFS path may be shorter
// than the OS path it stands for.
constexpr uint32_t kLinkTargetUnits = 512;

void DropReparseTarget(VfsItemInfo* item) noexcept
{
    item->reparseTarget[0] = 0;
    item->reparseKind = 0;
    item->mask &= ~kVfsItemReparse;
}

class CRVfsDirEnumOverAbsLibManaged : public CTRObjWithIfs<IRVfsDirEnum> {
public:
    CRVfsDirEnumOverAbsLibManaged(IRVfs* vfs, IRVfsDirEnum* inner, uint32_t itemMask, uint32_t volumeMask) noexcept
        : m_vfs(vfs), m_inner(inner), m_itemMask(itemMask), m_volumeMask(volumeMask)
    {
        m_vfs->AddRefInterface(m_vfs);
    }

    bool Init(const char16_t* osFolder) noexcept
    {
        const uint32_t length = SafeWideLength(osFolder);
        m_folder = static_cast<char16_t*>(std::malloc((static_cast<size_t>(length) + 1) * sizeof(char16_t)));
        if (m_folder == nullptr) return false;
        std::memcpy(m_folder, osFolder, length * sizeof(char16_t));
        m_folder[length] = 0;
        return true;
    }

    bool Next(char16_t* name, uint32_t capacity, VfsItemInfo* item, VfsVolumeInfoRecord* volume) noexcept override
    {
        if (volume != nullptr) volume->mask = 0;
        // The whole name is needed for the child path, whatever the
        // caller's buffer holds.
        if (!m_inner->Next(m_name, kAbsFindNameUnits, item, nullptr)) return false;
        if (name != nullptr && capacity != 0) CopyWideStringN(name, m_name, capacity);

        const bool wantVolume = volume != nullptr && m_volumeMask != 0;
        const bool wantRootTest = item != nullptr && (m_itemMask & kVfsItemVolumeRoot) != 0;
        const bool isLink = item != nullptr && (item->mask & kVfsItemAttributes) != 0 &&
                            (item->attributes & kAbsAttrReparsePoint) == kAbsAttrReparsePoint;
        if (!wantVolume && !wantRootTest && !isLink) return true;
        // An entry that is no folder is never the root of a volume: it lies
        // on the volume of the folder listed, asked once per listing, so that
        // a folder of many files costs no volume question per file.
        const bool notFolder =
            item != nullptr && (item->mask & kVfsItemAttributes) != 0 && (item->attributes & kAbsAttrFolder) == 0;
        if (notFolder && !isLink && AnswerFromFolder(item, volume, wantVolume, wantRootTest)) return true;
        // Without the memory for the child path the entry has no extras.
        HeapText child(MakeChildPath(m_folder, m_name));
        if (!child) {
            if (isLink) DropReparseTarget(item);
            return true;
        }
        if (isLink) TranslateReparseTarget(m_vfs, child.get(), item);
        if (!wantVolume && !wantRootTest) return true;
        if (notFolder && AnswerFromFolder(item, volume, wantVolume, wantRootTest)) return true;

        bool answered = false;
        std::unique_ptr<char16_t[]> vfsPath(new (std::nothrow) char16_t[kAbsFindNameUnits * 2]);
        std::unique_ptr<VfsItemInfo> local(new (std::nothrow) VfsItemInfo());
        if (vfsPath && local && m_vfs->OsToVfsPath(child.get(), vfsPath.get(), kAbsFindNameUnits * 2)) {
            local->mask = kVfsItemVolumeRoot;
            if (wantVolume) volume->mask = m_volumeMask;
            if (m_vfs->GetItemInfo(vfsPath.get(), local.get(), wantVolume ? volume : nullptr, nullptr, nullptr) == 0) {
                answered = true;
                if (wantRootTest && (local->mask & kVfsItemVolumeRoot) != 0) {
                    item->isVolumeRoot = local->isVolumeRoot;
                    item->mask |= kVfsItemVolumeRoot;
                }
            }
        }
        if (!answered && volume != nullptr) volume->mask = 0;
        return true;
    }

private:
    // The volume answers of an entry that is no folder, from the listed
    // folder's record; false when that record cannot be had (the entry is
    // then asked about on its own).
    bool AnswerFromFolder(VfsItemInfo* item, VfsVolumeInfoRecord* volume, bool wantVolume, bool wantRootTest) noexcept
    {
        if (wantVolume) {
            if (!m_folderVolumeAsked) {
                m_folderVolumeAsked = true;
                std::unique_ptr<char16_t[]> vfsPath(new (std::nothrow) char16_t[kAbsFindNameUnits * 2]);
                std::unique_ptr<VfsVolumeInfoRecord> record(new (std::nothrow) VfsVolumeInfoRecord());
                if (vfsPath && record && m_vfs->OsToVfsPath(m_folder, vfsPath.get(), kAbsFindNameUnits * 2)) {
                    record->mask = m_volumeMask;
                    if (m_vfs->GetItemInfo(vfsPath.get(), nullptr, record.get(), nullptr, nullptr) == 0)
                        m_folderVolume = std::move(record);
                }
            }
            if (!m_folderVolume) return false;
            *volume = *m_folderVolume;
        }
        if (wantRootTest) {
            item->isVolumeRoot = 0;
            item->mask |= kVfsItemVolumeRoot;
        }
        return true;
    }

protected:
    ~CRVfsDirEnumOverAbsLibManaged() override
    {
        m_inner->Release();
        std::free(m_folder);
        m_vfs->Release();
    }

private:
    IRVfs* m_vfs;
    IRVfsDirEnum* m_inner;
    uint32_t m_itemMask;
    uint32_t m_volumeMask;
    char16_t* m_folder = nullptr;
    char16_t m_name[kAbsFindNameUnits] = {};
    bool m_folderVolumeAsked = false;
    std::unique_ptr<VfsVolumeInfoRecord> m_folderVolume;  // the listed folder's, when asked and answered
};

}  // namespace

void TranslateReparseTarget(IRVfs* vfs, const char16_t* osPath, VfsItemInfo* item) noexcept
{
    if (vfs == nullptr || osPath == nullptr || item == nullptr || (item->mask & kVfsItemAttributes) == 0 ||
        (item->attributes & kAbsAttrReparsePoint) != kAbsAttrReparsePoint)
        return;
    std::unique_ptr<char16_t[]> target(new (std::nothrow) char16_t[kLinkTargetUnits]);
    ExtendedPathRef extended;
    ExtendedPath(&extended, osPath, -1);
    uint32_t kind = 0;
    if (!target || extended.text == nullptr || AbsReadLink(extended.text, target.get(), kLinkTargetUnits, &kind) != 0) {
        DropReparseTarget(item);
        return;
    }
    if (target[0] == u'/') {
        // An absolute OS path: the VFS's own name of that place.
        if (!vfs->OsToVfsPath(target.get(), item->reparseTarget, kVfsReparseTargetUnits)) {
            DropReparseTarget(item);
            return;
        }
    } else if (SafeWideLengthMax(target.get(), kVfsReparseTargetUnits) >= kVfsReparseTargetUnits) {
        DropReparseTarget(item);
        return;
    } else {
        CopyWideStringN(item->reparseTarget, target.get(), kVfsReparseTargetUnits);
    }
    item->reparseKind = kind;
    item->mask |= kVfsItemReparse;
}

IRVfsDirEnum* CreateManagedDirEnum(IRVfs* vfs, IRVfsDirEnum* inner, const char16_t* osFolder, uint32_t itemMask,
                                   uint32_t volumeMask) noexcept
{
    if (inner == nullptr) return nullptr;
    if (vfs == nullptr || osFolder == nullptr) {
        inner->Release();
        return nullptr;
    }
    auto* listing = new (std::nothrow) CRVfsDirEnumOverAbsLibManaged(vfs, inner, itemMask, volumeMask);
    if (listing == nullptr) {
        inner->Release();
        return nullptr;
    }
    if (!listing->Init(osFolder)) {
        listing->Release();
        return nullptr;
    }
    return listing;
}
