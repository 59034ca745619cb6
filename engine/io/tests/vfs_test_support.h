// Fixtures of the VFS and path tests: a temporary folder, the local VFS
// over one, text helpers and a scripted in-memory VFS.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/io/abs_attributes.h"
#include "engine/io/abs_volume.h"
#include "engine/io/vfs.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/objects/if_ptr.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"
#include "testsupport/counted_part.h"
#include "testsupport/scratch_dir.h"

namespace vfs_test {

// A fresh scratch folder (its real path), removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        const std::string made = testsupport::MakeScratchFolder("qm-vfs");
        if (!made.empty()) {
            char resolved[PATH_MAX];
            m_path = realpath(made.c_str(), resolved) != nullptr ? resolved : made;
        }
    }
    ~TempFolder() { testsupport::RemoveScratchTree(m_path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool ok() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Whether the OS layer's volume query finds the root folder of "/" in this
// build.
inline bool VolumeQueryAnswers()
{
    AbsVolumeInfo info{};
    return (AbsGetVolumeInfo(u"/", kAbsVolRoot, &info, 256) & kAbsVolRoot) != 0;
}

// Tests that need the volume query are skipped, with the reason, when it
// does not answer; under CI they run and fail instead.
#define VFS_TEST_NEEDS_VOLUME_QUERY()                                                         \
    do {                                                                                      \
        const char* ci = getenv("CI");                                                        \
        if (!vfs_test::VolumeQueryAnswers() && !(ci != nullptr && std::string(ci) == "true")) \
            GTEST_SKIP() << "the OS layer's volume query finds no root folder in this build"; \
    } while (false)

// UTF-8 <-> UTF-16 for test texts (characters of the BMP), shared with the
// platform tests.
using file_test::U8;
using file_test::W;

inline std::string U8(const char16_t* text) { return text != nullptr ? U8(std::u16string(text)) : std::string(); }

inline void WriteFile(const std::string& path, const std::string& contents)
{
    std::ofstream(path, std::ios::binary) << contents;
}

// The local VFS over a fresh scratch folder; Path(name) is a file's path in
// it.
class LocalVfsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.ok());
        vfs.attach(CreateLocalVfs());
        ASSERT_TRUE(vfs);
    }

    std::u16string Path(const std::string& name) const { return W(temp / name); }

    TempFolder temp;
    if_ptr<IRVfs> vfs;
};

// An IRVfs over a scripted set of folders and files, with every changing
// call recorded. Paths are taken as given (no normalisation).
class FakeVfs : public testsupport::CountedPart<IRVfs, IID_IRVfs, IID_IRObj> {
public:
    explicit FakeVfs(uint32_t flags, int32_t capabilities = 0x19F, char16_t separator = u'\\')
    {
        info.flags = flags;
        info.capabilities = capabilities;
        info.separator = separator;
    }
    virtual ~FakeVfs() = default;

    void Release() noexcept override
    {
        if (--refs == 0) delete this;
    }

    const VfsInfoBlock* GetVfsInfo() noexcept override { return &info; }
    uint32_t DescribeError(uint32_t, uint32_t* status, char16_t*, uint32_t) noexcept override
    {
        if (status != nullptr) *status = 0;
        return 0;
    }
    IRIOSequential* OpenFile(void*, const char16_t*, uint32_t, uint32_t* osError) noexcept override
    {
        if (osError != nullptr) *osError = ERROR_NOT_SUPPORTED;
        return nullptr;
    }
    IRVfsDirEnum* OpenDirEnum(void*, const char16_t*, uint32_t, uint32_t, const NameMask*, const NameMask*,
                              uint32_t* osError) noexcept override
    {
        // Folders are told by GetItemInfo alone.
        if (osError != nullptr) *osError = ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    uint32_t GetItemInfo(const char16_t* path, VfsItemInfo* item, VfsVolumeInfoRecord* volume, const NameMask*,
                         CWideCharArray*) noexcept override
    {
        const std::u16string p = path != nullptr ? path : u"";
        queried.push_back(p);
        if (volume != nullptr) {
            const uint32_t wanted = volume->mask;
            volume->mask = 0;
            if (!volumeRoot.empty() && Lower(p.substr(0, volumeRoot.size())) == Lower(volumeRoot)) {
                volume->mask = volumeAnswer & (wanted | kVfsVolRootFolder | kVfsVolMappedName);
                std::memcpy(volume->rootFolder, volumeRoot.c_str(), (volumeRoot.size() + 1) * 2);
                std::memcpy(volume->mappedName, mappedName.c_str(), (mappedName.size() + 1) * 2);
                volume->fsType = fsType;
                volume->maxNameChars = maxName;
            }
        }
        if (item == nullptr) return 0;
        item->mask = 0;
        if (folders.count(p) != 0) {
            item->attributes = kAbsAttrFolder | kAbsAttrAlways;
        } else if (files.count(p) != 0) {
            item->attributes = kAbsAttrFile | kAbsAttrAlways;
        } else {
            return ERROR_PATH_NOT_FOUND;
        }
        item->mask = kVfsItemAttributes;
        return 0;
    }
    uint32_t SetItemInfo(const char16_t*, const VfsItemInfo*, const VfsVolumeInfoRecord*) noexcept override
    {
        return 0;
    }
    uint32_t MoveItem(const char16_t*, const char16_t*) noexcept override { return ERROR_NOT_SUPPORTED; }
    uint32_t DeleteItem(const char16_t*) noexcept override { return ERROR_NOT_SUPPORTED; }
    uint32_t CreateFolder(const char16_t* path) noexcept override
    {
        created.push_back(path);
        auto failure = createErrors.find(path);
        if (failure != createErrors.end()) return failure->second;
        folders.insert(path);
        return 0;
    }
    uint32_t RemoveFolder(const char16_t*) noexcept override { return ERROR_NOT_SUPPORTED; }
    void Refresh() noexcept override {}
    void Reserved16() noexcept override {}
    bool QueryVolumeDetails(const char16_t*) noexcept override { return false; }
    bool ForgetVolumeDetails(const char16_t*) noexcept override { return false; }
    bool Reserved19() noexcept override { return false; }
    uint32_t NetConnection(NetConnectRequest* request, uint8_t* accessDenied) noexcept override
    {
        connects.push_back(*request);
        if (accessDenied != nullptr) *accessDenied = 0;
        if (connectError == 0) folders.insert(request->remoteName);
        return connectError;
    }

    static std::u16string Lower(std::u16string text)
    {
        for (char16_t& c : text) {
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        }
        return text;
    }

    VfsInfoBlock info;
    std::set<std::u16string> folders;
    std::set<std::u16string> files;
    std::map<std::u16string, uint32_t> createErrors;
    uint32_t connectError = 0;
    // The volume answer: paths starting with volumeRoot lie on it.
    std::u16string volumeRoot;
    std::u16string mappedName;
    uint32_t volumeAnswer = 0;
    int32_t fsType = 0;
    uint32_t maxName = 0;

    std::vector<std::u16string> queried;
    std::vector<std::u16string> created;
    std::vector<NetConnectRequest> connects;
};

}  // namespace vfs_test
