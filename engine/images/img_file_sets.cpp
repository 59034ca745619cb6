#include "engine/images/img_file_sets.h"

#include <cstring>
#include <new>

#include "engine/io/abs_find_file.h"
#include "engine/io/abs_fs.h"
#include "engine/io/extended_path.h"
#include "engine/io/vfs.h"
#include "engine/runtime/status_codes.h"

namespace {

constexpr uint32_t kRenameLimit = 1000;

bool PathExists(IRVfs* vfs, const char16_t* path) noexcept
{
    if (vfs != nullptr) {
        VfsItemInfo item;
        item.mask = kVfsItemAttributes;  // the entry itself must be looked up
        return vfs->GetItemInfo(path, &item, nullptr, nullptr, nullptr) == 0;
    }
    ExtendedPathRef extended;
    ExtendedPath(&extended, path, -1);
    AbsDirEntry entry;
    return extended.text != nullptr && AbsGetFileInfo(extended.text, &entry, 0) == 0;
}

class CImgFsGetFiles final : public CArcGetFiles {
public:
    CImgFsGetFiles(IRVfs* vfs, const char16_t* path) noexcept : m_vfs(vfs)
    {
        if (vfs != nullptr) vfs->AddRefInterface(vfs);
        m_caseSensitive = IsCaseSensitivePath(vfs, path);
        CopyImgText(m_base, kImgStatusPathChars, path);
    }
    ~CImgFsGetFiles() override
    {
        if (m_vfs != nullptr) m_vfs->Release();
    }
    bool GetVfs(ArcProviderInfo* out) noexcept override
    {
        *out = ArcProviderInfo{kArcProviderVfs, m_vfs};
        return true;
    }
    bool IsCaseSensitive() noexcept override { return m_caseSensitive; }
    const char16_t* GetBaseName() noexcept override { return m_base; }
    IImgIO* OpenVolumeFile(ImgStatus* status, int64_t, const char16_t* name) noexcept override
    {
        if (name == nullptr || name[0] == 0) {
            status->Set(kStatusInternalError);
            return nullptr;
        }
        return CreateFileVolume(status, m_vfs, name, false);
    }

private:
    IRVfs* m_vfs;
    bool m_caseSensitive = false;
    char16_t m_base[kImgStatusPathChars];
};

class CImgFsMakeFiles final : public CArcMakeFiles {
public:
    CImgFsMakeFiles(const char16_t* path, IRVfs* vfs) noexcept : m_vfs(vfs)
    {
        if (vfs != nullptr) vfs->AddRefInterface(vfs);
        m_template = new (std::nothrow) VolumeNameTemplate;
        if (m_template != nullptr) {
            MakeVolumeNameTemplate(m_template, path, IsCaseSensitivePath(vfs, path));
            MarkUnderscoreOne(m_template);
        }
    }
    ~CImgFsMakeFiles() override
    {
        delete m_template;
        if (m_vfs != nullptr) m_vfs->Release();
    }
    bool Valid() const noexcept { return m_template != nullptr; }
    bool GetVfs(ArcProviderInfo* out) noexcept override
    {
        *out = ArcProviderInfo{kArcProviderVfs, m_vfs};
        return true;
    }
    bool CanCreateSilently(uint32_t) noexcept override { return false; }
    IImgIO* CreateVolume(ImgStatus* status, uint32_t volumeNumber, bool overwrite) noexcept override
    {
        char16_t name[kVolumeNameChars];
        if (!GetVolumeName(volumeNumber, name, kVolumeNameChars) || name[0] == 0) {
            status->Set(0x123001);
            return nullptr;
        }
        if (!overwrite && PathExists(m_vfs, name)) {
            status->Set(kStatusFileExists);
            status->flags = 0x31;
            CopyImgText(status->path, kImgStatusPathChars, name);
            return nullptr;
        }
        IImgIO* volume = CreateFileVolume(status, m_vfs, name, true);
        if (volume != nullptr) CopyImgText(m_lastCreated, kImgStatusPathChars, name);
        return volume;
    }
    bool AdoptVolumeName(int64_t volumeNumber, const char16_t* fileName) noexcept override
    {
        if (volumeNumber == 0 || fileName == nullptr || fileName[0] == 0 || m_template == nullptr) return false;
        VolumeNameTemplate* t = new (std::nothrow) VolumeNameTemplate;
        if (t == nullptr) return false;
        MakeVolumeNameTemplate(t, fileName, m_template->caseSensitive != 0);
        if (volumeNumber != -1) StripVolumeNumber(t, volumeNumber);
        const bool merged = MergeTemplate(m_template, *t);
        delete t;
        return merged;
    }
    bool GetVolumeName(uint32_t volumeNumber, char16_t* out, uint32_t capacity) noexcept override
    {
        uint32_t alt = 0;
        return m_template != nullptr && MakeVolumeName(*m_template, volumeNumber, out, capacity, &alt);
    }
    void DeleteVolume(uint32_t volumeNumber, uint32_t* code) noexcept override
    {
        char16_t name[kVolumeNameChars];
        if (!GetVolumeName(volumeNumber, name, kVolumeNameChars)) {
            *code = 0x123003;
            return;
        }
        if (m_vfs != nullptr) {
            *code = MapVfsErrorToStatus(m_vfs, m_vfs->DeleteItem(name), kStatusFileNotFound);
            return;
        }
        ExtendedPathRef extended;
        ExtendedPath(&extended, name, -1);
        *code = extended.text == nullptr ? kStatusFileNotFound
                                         : MapOsErrorToStatus(AbsDeleteFile(extended.text, 0), kStatusFileNotFound);
    }
    bool MoveExistingAside(uint32_t volumeNumber, char16_t* newName, uint32_t capacity) noexcept override
    {
        char16_t name[kVolumeNameChars];
        if (!GetVolumeName(volumeNumber, name, kVolumeNameChars)) return false;
        const SplitName split = SplitPathName(name);
        const uint32_t nameStart = split.nameStart < 0 ? 0 : uint32_t(split.nameStart);
        if (nameStart >= uint32_t(split.length)) return false;
        for (; m_renameCounter < kRenameLimit; ++m_renameCounter) {
            // "$bad%1$" with the counter in at least 3 digits.
            char16_t mark[16];
            uint32_t n = 0;
            const char16_t* head = u"$bad";
            for (; head[n] != 0; ++n) mark[n] = head[n];
            mark[n++] = char16_t(u'0' + m_renameCounter / 100 % 10);
            mark[n++] = char16_t(u'0' + m_renameCounter / 10 % 10);
            mark[n++] = char16_t(u'0' + m_renameCounter % 10);
            mark[n++] = u'$';
            char16_t candidate[kVolumeNameChars + 16];
            std::memcpy(candidate, name, nameStart * sizeof(char16_t));
            std::memcpy(candidate + nameStart, mark, n * sizeof(char16_t));
            std::memcpy(candidate + nameStart + n, name + nameStart,
                        (uint32_t(split.length) - nameStart + 1) * sizeof(char16_t));
            if (PathExists(m_vfs, candidate)) continue;
            uint32_t error;
            if (m_vfs != nullptr) {
                error = m_vfs->MoveItem(name, candidate);
            } else {
                ExtendedPathRef from;
                ExtendedPathRef to;
                ExtendedPath(&from, name, -1);
                ExtendedPath(&to, candidate, -1);
                error = (from.text == nullptr || to.text == nullptr) ? 8 : AbsMoveFile(from.text, to.text, 0, 0);
            }
            CopyImgText(newName, capacity, candidate);
            return error == 0;
        }
        return false;
    }
    void Commit(uint32_t* code) noexcept override
    {
        // The names of the volumes reach the disk with their folder.
        if (m_vfs == nullptr && m_lastCreated[0] != 0) {
            ExtendedPathRef extended;
            ExtendedPath(&extended, m_lastCreated, -1);
            if (extended.text != nullptr) SyncParentFolder(extended.text);
        }
        *code = 0;
    }

private:
    VolumeNameTemplate* m_template = nullptr;
    uint32_t m_renameCounter = 1;
    IRVfs* m_vfs;
    char16_t m_lastCreated[kImgStatusPathChars] = {};
};

class CMemBufMakeFiles final : public CArcMakeFiles {
public:
    explicit CMemBufMakeFiles(ImgByteArray* array) noexcept : m_array(array) {}
    bool GetVfs(ArcProviderInfo* out) noexcept override
    {
        *out = ArcProviderInfo{kArcProviderMemory, nullptr};
        return true;
    }
    bool CanCreateSilently(uint32_t) noexcept override { return false; }
    IImgIO* CreateVolume(ImgStatus* status, uint32_t, bool) noexcept override
    {
        if (m_array == nullptr) {
            status->Set(0x123001);
            return nullptr;
        }
        IImgIO* volume = new (std::nothrow) CImgIOOverMemBuffer(m_array);
        if (volume == nullptr)
            status->Set(0xA1003000);
        else
            status->Clear();
        return volume;
    }
    bool AdoptVolumeName(int64_t, const char16_t*) noexcept override { return false; }
    bool GetVolumeName(uint32_t, char16_t* out, uint32_t capacity) noexcept override
    {
        CopyImgText(out, capacity, u" ");
        return true;
    }
    void DeleteVolume(uint32_t, uint32_t* code) noexcept override { *code = kStatusNotSupported; }
    bool MoveExistingAside(uint32_t, char16_t*, uint32_t) noexcept override { return false; }
    void Commit(uint32_t* code) noexcept override { *code = 0; }

private:
    ImgByteArray* m_array;
};

}  // namespace

CArcGetFiles* CreateImgFsGetFiles(IRVfs* vfs, const char16_t* path) noexcept
{
    return new (std::nothrow) CImgFsGetFiles(vfs, path != nullptr ? path : u"");
}

CArcMakeFiles* CreateImgFsMakeFiles(const char16_t* path, const ImgFsMakeSettings& settings) noexcept
{
    if (path == nullptr || path[0] == 0) return nullptr;
    CImgFsMakeFiles* files = new (std::nothrow) CImgFsMakeFiles(path, settings.vfs);
    if (files != nullptr && !files->Valid()) {
        delete files;
        return nullptr;
    }
    return files;
}

CArcMakeFiles* CreateMemBufMakeFiles(ImgByteArray* array) noexcept
{
    return new (std::nothrow) CMemBufMakeFiles(array);
}
