// A scripted file enumerator for the view tests: it hands out a list of
// items in order, with the records laid out as the engine's enumerators lay
// them out, and answers a folder rescan with a second list.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/io/fs_enum.h"
#include "engine/scan/fs_enum_base.h"
#include "gui/fsview/base_fs.h"
#include "gui/fsview/item_data.h"

namespace fsview_test {

using namespace file_system;

// One scripted record. The helpers below fill it by position, so the order of the fields matters:
// a field inserted before size would shift their values. A locator of 0 makes the enumerator
// derive one from the id.
struct FakeItem {
    uint32_t attributes = 0;
    int64_t id = 0;
    int64_t parentId = 0;
    std::u16string name;
    int64_t size = 0;
    int64_t linkId = -1;    // base folder of a version
    int64_t matchKey = -1;  // the item a second record belongs to
    int64_t modified = 0;
    uint64_t locator = 0;
};

// Short forms for tables: an existing folder or file under a parent.
inline FakeItem folderItem(int64_t id, int64_t parent, std::u16string name, uint32_t extra = 0)
{
    return FakeItem{kAttrFolder | kAttrExisting | kAttrParentKnown | extra, id, parent, std::move(name)};
}
inline FakeItem fileItem(int64_t id, int64_t parent, std::u16string name, int64_t size = 10, uint32_t extra = 0)
{
    return FakeItem{kAttrExisting | kAttrParentKnown | extra, id, parent, std::move(name), size};
}

// Lives in the test, not on a reference count: Release does nothing, so a holder that lets go
// can't destroy it. The getters return pointers to members that the next successful Next
// overwrites, so a caller must copy what it wants to keep.
class FakeFsEnum final : public IRFsEnum {
public:
    explicit FakeFsEnum(std::vector<FakeItem> items, int64_t rootId = 5, uint32_t flags = 0) : m_items(std::move(items))
    {
        m_info.capabilities = flags;
        m_info.locatorSize = 8;
        m_info.rootId = rootId;
        m_info.expectedEntries = int64_t(m_items.size());
        m_info.expectedA = 0;
    }

    IRInterface* QueryInterface(InterfaceId) noexcept override { return nullptr; }
    IRInterface* AddRefInterface(IRInterface*) noexcept override { return nullptr; }
    void Release() noexcept override {}

    const void* GetEnumInfo() noexcept override { return &m_info; }
    // Puts the position before the first item, so Next has to be called before anything is read.
    void Rewind() noexcept override
    {
        m_at = 0;
        m_started = false;
    }
    bool Next() noexcept override
    {
        // The first call after a rewind stays on item 0 and later calls step on. With two items
        // the calls yield item 0, item 1, then false.
        if (m_started) ++m_at;
        m_started = true;
        if (m_at >= m_items.size()) return false;
        const FakeItem& item = m_items[m_at];
        m_entry = SFsEnumEntry{item.attributes, item.id, item.parentId, 0, 0, uint64_t(item.modified), 0, item.size};
        // The name is not copied: it points into the item list and goes stale when a rescan
        // replaces that list.
        m_name = SFsEnumName{uint32_t(item.name.size()), item.name.data()};
        // Adding 1 gives item 0 a non-zero locator; item 5 gets 6.
        m_locator = item.locator != 0 ? item.locator : uint64_t(item.id) + 1;
        return true;
    }
    // Records every request, refused ones too, and takes the attributes from the first four bytes
    // of the entry. When accepted, the second list replaces the first and the position is rewound,
    // so the following Next calls deliver the new items.
    bool ScanFolder(const void*, uint32_t size, void* entry) noexcept override
    {
        ++scanCalls;
        lastScanSize = size;
        if (entry != nullptr) std::memcpy(&lastScanAttributes, entry, 4);
        if (!acceptScan) return false;
        m_items = rescanItems;
        Rewind();
        return true;
    }
    bool GotoEntry(int64_t) noexcept override { return false; }
    uint32_t GetState() noexcept override { return 1; }
    const void* GetEntry() noexcept override { return &m_entry; }
    const void* GetName() noexcept override { return &m_name; }
    const void* GetLocator() noexcept override { return &m_locator; }
    // Indexes the list directly, as GetMatchKey does, so it may be called only after Next has
    // returned true.
    int64_t GetLinkId() noexcept override { return m_items[m_at].linkId; }
    uint32_t GetFileType() noexcept override { return 0; }
    int64_t GetMatchKey() noexcept override { return m_items[m_at].matchKey; }
    int64_t GetDataPos() noexcept override { return -1; }
    IRIO* OpenData(IRIO** out, void*, const void*, uint32_t, CRIoStatus*) noexcept override
    {
        if (out != nullptr) *out = nullptr;
        return nullptr;
    }

    SFsEnumInfo& info() { return m_info; }

    bool acceptScan = false;
    std::vector<FakeItem> rescanItems;
    int scanCalls = 0;
    uint32_t lastScanSize = 0;
    uint32_t lastScanAttributes = 0;

private:
    std::vector<FakeItem> m_items;
    size_t m_at = 0;
    bool m_started = false;
    SFsEnumInfo m_info{};
    SFsEnumEntry m_entry{};
    SFsEnumName m_name{0, nullptr};
    uint64_t m_locator = 0;
};

// Fills a view the way the file enumeration task does.
inline void importAll(CBaseFS& view, IRFsEnum& source, bool finish = true)
{
    CEnumInfo info;
    readEnumInfo(&source, &info);
    view.initLocked(info.expectedItems, info.expectedVersions, info.rootId);
    view.beginEnumeration(&source);
    // Starts from the first item even if the source has been read before.
    source.Rewind();
    while (source.Next()) view.importItemLocked(&source, false, nullptr, nullptr);
    if (finish) {
        view.finishEnumerationLocked(&source);
        view.recountStatisticsLocked();
    }
}

}  // namespace fsview_test
