#include "engine/io/vfs_managed_dir_enum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/io/abs_attributes.h"
#include "engine/objects/if_ptr.h"

namespace {

struct PlainEntry {
    std::u16string name;
    uint32_t attributes;
};

// The OS listing the managed listing wraps: names and attributes only.
class PlainListing : public CTRObjWithIfs<IRVfsDirEnum> {
public:
    explicit PlainListing(std::vector<PlainEntry> entries) : m_entries(std::move(entries)) {}
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        return id == 0x10041 ? PartOf<IRVfsDirEnum>() : CRObj::GetInterface(id);
    }
    bool Next(char16_t* name, uint32_t capacity, VfsItemInfo* item, VfsVolumeInfoRecord* volume) noexcept override
    {
        if (m_next >= m_entries.size()) return false;
        const PlainEntry& entry = m_entries[m_next++];
        const size_t n = entry.name.size() < capacity ? entry.name.size() : capacity - 1;
        std::memcpy(name, entry.name.data(), n * sizeof(char16_t));
        name[n] = 0;
        if (item != nullptr) {
            item->mask = kVfsItemAttributes;
            item->attributes = entry.attributes;
        }
        if (volume != nullptr) volume->mask = 0;
        return true;
    }

private:
    std::vector<PlainEntry> m_entries;
    size_t m_next = 0;
};

// Answers every path with a volume record labelled by the path and counts
// the questions; paths ending in "mnt" are volume roots.
class CountingVfs : public CTRObjWithIfs<IRVfs> {
public:
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        return id == IID_IRVfs ? PartOf<IRVfs>() : CRObj::GetInterface(id);
    }
    const VfsInfoBlock* GetVfsInfo() noexcept override { return &m_info; }
    uint32_t DescribeError(uint32_t, uint32_t*, char16_t*, uint32_t) noexcept override { return 0; }
    IRIOSequential* OpenFile(void*, const char16_t*, uint32_t, uint32_t*) noexcept override { return nullptr; }
    IRVfsDirEnum* OpenDirEnum(void*, const char16_t*, uint32_t, uint32_t, const NameMask*, const NameMask*,
                              uint32_t*) noexcept override
    {
        return nullptr;
    }
    uint32_t GetItemInfo(const char16_t* path, VfsItemInfo* item, VfsVolumeInfoRecord* volume, const NameMask*,
                         CWideCharArray*) noexcept override
    {
        const std::u16string text(path);
        asked.push_back(text);
        if (text == failing) return 2;
        const bool root = text.size() >= 3 && text.compare(text.size() - 3, 3, u"mnt") == 0;
        if (item != nullptr) {
            item->mask = kVfsItemVolumeRoot;
            item->isVolumeRoot = root ? 1 : 0;
        }
        if (volume != nullptr) {
            volume->mask = kVfsVolLabel;
            const size_t n = text.size() < kVfsVolumeTextUnits - 1 ? text.size() : kVfsVolumeTextUnits - 1;
            std::memcpy(volume->label, text.data(), n * sizeof(char16_t));
            volume->label[n] = 0;
        }
        return 0;
    }
    uint32_t SetItemInfo(const char16_t*, const VfsItemInfo*, const VfsVolumeInfoRecord*) noexcept override
    {
        return 0;
    }
    uint32_t MoveItem(const char16_t*, const char16_t*) noexcept override { return 0; }
    uint32_t DeleteItem(const char16_t*) noexcept override { return 0; }
    uint32_t CreateFolder(const char16_t*) noexcept override { return 0; }
    uint32_t RemoveFolder(const char16_t*) noexcept override { return 0; }
    bool OsToVfsPath(const char16_t* path, char16_t* target, uint32_t capacity) noexcept override
    {
        const std::u16string text(path);
        if (text.size() + 1 > capacity) return false;
        std::memcpy(target, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        return true;
    }
    void Refresh() noexcept override {}
    void Reserved16() noexcept override {}
    bool QueryVolumeDetails(const char16_t*) noexcept override { return false; }
    bool ForgetVolumeDetails(const char16_t*) noexcept override { return false; }
    bool Reserved19() noexcept override { return false; }
    uint32_t NetConnection(NetConnectRequest*, uint8_t*) noexcept override { return 0; }

    std::vector<std::u16string> asked;
    std::u16string failing;

private:
    VfsInfoBlock m_info;
};

struct Listed {
    std::u16string name;
    uint32_t itemMask;
    uint8_t isVolumeRoot;
    std::u16string label;
};

std::vector<Listed> List(CountingVfs* vfs, uint32_t itemMask, uint32_t volumeMask)
{
    auto* inner = new PlainListing({{u"a.txt", kAbsAttrArchive},
                                    {u"mnt", kAbsAttrFolder},
                                    {u"b.bin", kAbsAttrArchive},
                                    {u"plain", kAbsAttrFolder}});
    if_ptr<IRVfsDirEnum> listing(CreateManagedDirEnum(vfs, inner, u"/data", itemMask, volumeMask));
    std::vector<Listed> entries;
    EXPECT_TRUE(listing);
    if (!listing) return entries;
    char16_t name[64];
    VfsItemInfo item;
    auto volume = std::make_unique<VfsVolumeInfoRecord>();
    while (listing->Next(name, 64, &item, volume.get()))
        entries.push_back(
            {name, item.mask, item.isVolumeRoot, (volume->mask & kVfsVolLabel) != 0 ? volume->label : u""});
    return entries;
}

TEST(ManagedDirEnum, FilesTakeTheFoldersVolumeAskedOnce)
{
    if_ptr<CountingVfs> vfs(new CountingVfs());
    const std::vector<Listed> entries = List(vfs.get(), kVfsItemAttributes | kVfsItemVolumeRoot, kVfsVolLabel);
    ASSERT_EQ(entries.size(), 4u);
    // The folder once, and every folder entry on its own: no question per file.
    EXPECT_EQ(vfs->asked, (std::vector<std::u16string>{u"/data", u"/data/mnt", u"/data/plain"}));
    for (const Listed& entry : entries) {
        EXPECT_NE(entry.itemMask & kVfsItemVolumeRoot, 0u) << std::string(entry.name.begin(), entry.name.end());
        const bool folder = entry.name == u"mnt" || entry.name == u"plain";
        EXPECT_EQ(entry.label, folder ? u"/data/" + entry.name : u"/data");
        EXPECT_EQ(entry.isVolumeRoot, entry.name == u"mnt" ? 1 : 0);
    }

    // Only the root test: no question at all for the files.
    if_ptr<CountingVfs> rootsOnly(new CountingVfs());
    List(rootsOnly.get(), kVfsItemAttributes | kVfsItemVolumeRoot, 0);
    EXPECT_EQ(rootsOnly->asked, (std::vector<std::u16string>{u"/data/mnt", u"/data/plain"}));
}

TEST(ManagedDirEnum, FilesAreAskedOnTheirOwnWhenTheFolderIsNotAnswered)
{
    if_ptr<CountingVfs> vfs(new CountingVfs());
    vfs->failing = u"/data";
    const std::vector<Listed> entries = List(vfs.get(), kVfsItemAttributes | kVfsItemVolumeRoot, kVfsVolLabel);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(vfs->asked,
              (std::vector<std::u16string>{u"/data", u"/data/a.txt", u"/data/mnt", u"/data/b.bin", u"/data/plain"}));
    EXPECT_EQ(entries[0].label, u"/data/a.txt");
}

}  // namespace
