// A small engine VFS for the provider tests: Windows-style paths ("\" as
// separator, "/" accepted too), a table of entries by exact path, a folder
// listing of chosen records, and a log of the calls that change things or
// ask about a path.
#pragma once

#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "engine/io/vfs.h"
#include "engine/objects/if_ptr.h"

namespace vfs_test {

// The defaults describe a plain writable folder without size information, which is also what
// CreateFolder stores.
struct FakeEntry {
    uint32_t attributes = 0x1;  // folder
    bool volumeRoot = false;
    bool readOnly = false;
    std::string readOnlyReason;
    int64_t userFree = -1;  // -1: no sizes
};

struct FakeListEntry {
    std::u16string name;
    uint32_t itemMask = 0;  // answered mask (0: attributes not filled)
    uint32_t attributes = 0;
    bool volumeRoot = false;
    uint8_t cd = 0;
};

// Works on its own copy of the records, so changing the listing after the folder was opened does
// not affect a running enumeration. The position only moves forward; a second pass needs a new
// enumerator.
class CFakeDirEnum : public CTRObjWithIfs<IRVfsDirEnum> {
public:
    explicit CFakeDirEnum(std::vector<FakeListEntry> entries) : m_entries(std::move(entries)) {}
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        return id == 0x10041 ? PartOf<IRVfsDirEnum>() : CRObj::GetInterface(id);
    }
    bool Next(char16_t* name, uint32_t capacity, VfsItemInfo* item, VfsVolumeInfoRecord* volume) noexcept override
    {
        if (m_next >= m_entries.size()) return false;
        const FakeListEntry& entry = m_entries[m_next++];
        // A name that does not fit is cut to leave room for the terminator: with a capacity of 4,
        // "abcdef" copies three characters and the zero goes to index 3.
        const size_t n = entry.name.size() < capacity ? entry.name.size() : capacity - 1;
        std::memcpy(name, entry.name.data(), n * sizeof(char16_t));
        name[n] = 0;
        // The mask tells the caller which fields count. With a mask of 0 the attributes are still
        // written, but they are to be treated as not answered.
        item->mask = entry.itemMask;
        item->attributes = entry.attributes;
        item->isVolumeRoot = entry.volumeRoot ? 1 : 0;
        volume->mask = entry.cd != 0 ? kVfsVolCd : 0;
        volume->cd = entry.cd;
        return true;
    }

private:
    std::vector<FakeListEntry> m_entries;
    size_t m_next = 0;
};

class CFakeVfs : public CTRObjWithIfs<IRVfs> {
public:
    CFakeVfs()
    {
        m_info.flags = kVfsFlagWindowsPaths | kVfsFlagBothSeparators;
        m_info.separator = u'\\';
    }
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        return id == IID_IRVfs ? PartOf<IRVfs>() : CRObj::GetInterface(id);
    }

    const VfsInfoBlock* GetVfsInfo() noexcept override { return &m_info; }
    uint32_t DescribeError(uint32_t osError, uint32_t* status, char16_t* text, uint32_t capacity) noexcept override
    {
        // The error number comes back unchanged as status and as result. Only error 5 has a text;
        // other numbers give an empty string.
        if (status != nullptr) *status = osError;
        if (text != nullptr && capacity > 0) {
            const std::u16string message = osError == 5 ? u"Access is denied." : u"";
            std::memcpy(text, message.c_str(), (message.size() + 1) * sizeof(char16_t));
        }
        return osError;
    }
    IRIOSequential* OpenFile(void*, const char16_t*, uint32_t, uint32_t* osError) noexcept override
    {
        if (osError != nullptr) *osError = 50;
        return nullptr;
    }
    IRVfsDirEnum* OpenDirEnum(void*, const char16_t* path, uint32_t, uint32_t, const NameMask*, const NameMask*,
                              uint32_t*) noexcept override
    {
        // The path is only logged. Whatever folder is opened, the same listing is served.
        listed.push_back(path);
        return new (std::nothrow) CFakeDirEnum(listing);
    }
    // Entries are found without trailing separators.
    static std::u16string key(const char16_t* path)
    {
        // Strips separators at the end, so "C:\Docs\" finds "C:\Docs", while a lone "/" stays.
        // Separators inside are not unified: "C:/a" and "C:\a" are two different keys.
        std::u16string text(path);
        while (text.size() > 1 && (text.back() == u'/' || text.back() == u'\\')) text.pop_back();
        return text;
    }
    uint32_t GetItemInfo(const char16_t* path, VfsItemInfo* item, VfsVolumeInfoRecord* volume, const NameMask*,
                         CWideCharArray*) noexcept override
    {
        // Logged before the lookup and as passed, so failed questions and trailing separators show
        // up in the log as well.
        asked.push_back(path);
        auto found = entries.find(key(path));
        if (found == entries.end()) {
            // Clearing both masks tells the caller that nothing was filled in, in addition to the
            // error result.
            if (item != nullptr) item->mask = 0;
            if (volume != nullptr) volume->mask = 0;
            return 2;
        }
        const FakeEntry& entry = found->second;
        if (item != nullptr) {
            // The mask is the request on entry and the answer on return. Asking for attributes and
            // size gives back the attributes bit alone, because this fake has no item sizes.
            item->mask &= kVfsItemAttributes | kVfsItemVolumeRoot;
            item->attributes = entry.attributes;
            item->isVolumeRoot = entry.volumeRoot ? 1 : 0;
        }
        if (volume != nullptr) {
            // Saved first, because the next line replaces the request with the answer and the
            // optional fields below still depend on what was asked.
            const uint32_t request = volume->mask;
            volume->mask = request & kVfsVolFlags;
            volume->volumeFlags = entry.readOnly ? kVfsVolFlagReadOnly : 0;
            if (entry.readOnly && !entry.readOnlyReason.empty() && (request & kVfsVolReadOnlyReason) != 0) {
                volume->mask |= kVfsVolReadOnlyReason;
                std::strncpy(volume->readOnlyReasonText, entry.readOnlyReason.c_str(), kVfsVolumeShortUnits - 1);
            }
            // A free size of 0 is a real answer; only a negative value leaves the sizes bit out.
            if (entry.userFree >= 0 && (request & kVfsVolSizes) != 0) {
                volume->mask |= kVfsVolSizes;
                volume->userFreeBytes = entry.userFree;
            }
        }
        return 0;
    }
    uint32_t SetItemInfo(const char16_t*, const VfsItemInfo*, const VfsVolumeInfoRecord*) noexcept override
    {
        return 0;
    }
    uint32_t MoveItem(const char16_t* source, const char16_t* target) noexcept override
    {
        // A move is logged and reported as done, but the entries stay as they are: the source is
        // still found afterwards and the target is not.
        moved.push_back(std::u16string(source) + u" -> " + target);
        return 0;
    }
    // Deleting fails with the one error number that DescribeError has a text for.
    uint32_t DeleteItem(const char16_t*) noexcept override { return 5; }
    uint32_t CreateFolder(const char16_t* path) noexcept override
    {
        created.push_back(path);
        // Makes the folder visible to later GetItemInfo calls, replacing an entry that has the
        // same key. The listing is separate and does not gain a row.
        entries[key(path)] = FakeEntry();
        return 0;
    }
    uint32_t RemoveFolder(const char16_t*) noexcept override { return 145; }
    void Refresh() noexcept override {}
    void Reserved16() noexcept override {}
    bool QueryVolumeDetails(const char16_t*) noexcept override { return false; }
    bool ForgetVolumeDetails(const char16_t*) noexcept override { return false; }
    bool Reserved19() noexcept override { return false; }
    uint32_t NetConnection(NetConnectRequest* request, uint8_t* accessDenied) noexcept override
    {
        connected.push_back(request->remoteName);
        if (accessDenied != nullptr) *accessDenied = 0;
        return 0;
    }

    VfsInfoBlock m_info;
    // Keys must be written without trailing separators, since the lookup strips them from the path
    // it is asked for.
    std::map<std::u16string, FakeEntry> entries;
    std::vector<FakeListEntry> listing;
    std::vector<std::u16string> asked, created, moved, listed, connected;
};

}  // namespace vfs_test
