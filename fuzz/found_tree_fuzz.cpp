// The real found-file tree over hostile enumerator output: the input is a
// list of items (ids, parents, kinds, versions and second records from a
// small id space, so cycles, self-parents, duplicates and deep chains come
// up often), imported, finished, and then walked, named, marked, filtered,
// sorted and rescanned. The tree's own invariants are checked as it goes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/fsview/real_fs.h"
#include "gui/fsview/tests/fake_fs_enum.h"

using namespace file_system;
using fsview_test::FakeFsEnum;
using fsview_test::FakeItem;

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool more() const { return m_at < m_size; }
    uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

int64_t smallId(uint8_t b)
{
    // Mostly small ids, now and then a reserved or huge one.
    switch (b >> 5) {
    case 7:
        return -int64_t(b & 7) - 1;
    case 6:
        return INT64_MAX - (b & 3);
    default:
        return b & 31;
    }
}

void check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    Reader in(data, size);
    const uint32_t flags = (in.byte() & 1) != 0 ? 0x800 : 0;
    const int64_t root = smallId(in.byte());
    std::vector<FakeItem> items;
    while (in.more() && items.size() < 400) {
        const uint8_t kind = in.byte();
        FakeItem item;
        static const uint32_t kBits[8] = {kAttrExisting,     kAttrFolder,     kAttrMetafile,    kAttrVersion,
                                          kAttrSecondRecord, kAttrExtraFound, kAttrParentKnown, kAttrOverlay};
        for (int bit = 0; bit < 8; ++bit)
            if ((kind >> bit) & 1) item.attributes |= kBits[bit];
        item.id = smallId(in.byte());
        item.parentId = smallId(in.byte());
        const uint8_t extra = in.byte();
        item.linkId = (extra & 0x80) != 0 ? smallId(extra & 0x3F) : -1;
        item.matchKey = smallId(in.byte());
        item.size = int64_t(extra & 0x0F) - 2;
        const int nameLength = in.byte() % 6;
        for (int i = 0; i < nameLength; ++i) item.name.push_back(char16_t(u" .aA\0zé"[in.byte() % 7]));
        items.push_back(item);
    }
    // A deep chain now and then.
    if ((data[0] & 2) != 0)
        for (int i = 0; i < 120; ++i)
            items.push_back(
                FakeItem{kAttrFolder | kAttrExisting | kAttrParentKnown, 1000 + i, i == 0 ? root : 999 + i, u"d"});

    ViewPtr view = makeRealView(8);
    FakeFsEnum source(items, root, flags);
    fsview_test::importAll(*view, source);
    auto& tree = *static_cast<CContainerFS*>(view.get());

    // No folder lists itself among its children.
    for (intptr_t at = view->firstFolderCursorLocked(); CItemData* record = view->nextFolderLocked(at);) {
        const CFolderContainer* folder = tree.findFolder(record->info.id);
        check(folder != nullptr);
        if (folder->index != nullptr)
            for (int64_t child : folder->index->allFolders) check(child != record->info.id);
    }

    // Walk forward and back: every step ends, each folder is seen once.
    int64_t cursor = kBeforeFirst;
    int64_t forward = 0;
    while (view->walkFoldersLocked(&cursor, true)) check(++forward <= view->folderCount());
    cursor = kNoItem;
    int64_t backward = 0;
    while (view->walkFoldersLocked(&cursor, false)) check(++backward <= view->folderCount());
    check(forward == backward);

    // Names, paths and ancestry of everything.
    intptr_t position = view->firstFileCursorLocked();
    QString text;
    while (CItemData* record = view->nextFileLocked(position)) {
        view->filePath(record->info.id, &text, true, true);
        view->isAncestor(kRootId, record->info.id);
    }
    position = view->firstFolderCursorLocked();
    int asked = 0;
    while (CItemData* record = view->nextFolderLocked(position)) {
        if (++asked > 64) break;
        view->folderPath(record->info.id, &text, true, false);
        // Files are looked up first, so only a folder whose id no file
        // shares can be asked whether it contains itself.
        if (!view->hasFile(record->info.id)) check(!view->isAncestor(record->info.id, record->info.id));
    }

    // Marks: all, then none, leave the marked block empty.
    view->markItemLocked(CItemKey(kRootId, 1), true, 0);
    check(view->statistics(2).files <= view->fileCount());
    CFileFilterCriteria mask;
    mask.flags = 0x3 | 0x200 | (uint32_t(1 + data[1] % 3) << 24);
    mask.mask = QStringLiteral("*a*;?");
    view->applyFilterLocked(mask);
    view->unmarkByFilterLocked(CItemKey(root, 1), false, (data[1] & 8) != 0, mask, nullptr);
    view->markByFilterLocked(CItemKey(root, 1), false, (data[1] & 16) != 0, mask, nullptr);
    CCommonFile ref;
    if (view->folderRefLocked(root, &ref)) {
        ref.sortChildren(0x30000 + ((data[1] & 0x70) << 12), false);
        ref.reindexChildren();
    }
    view->resetFilter();
    view->unmarkItemLocked(CItemKey(kRootId, 1), true, 0);
    check(view->statistics(2) == CItemStatistics());
    for (const FakeItem& item : items)
        if ((item.attributes & kAttrVersion) != 0) view->selectCrossLinkedFolderLocked(item.id);
    source.acceptScan = true;
    source.rescanItems = std::vector<FakeItem>(items.begin(), items.begin() + std::min<size_t>(items.size(), 8));
    if (view->rescanFolderLocked(&source, root)) {
        while (source.Next()) view->importItemLocked(&source, false, nullptr, nullptr);
        view->finishEnumerationLocked(&source);
        view->recountStatisticsLocked();
    }
    // The whole block counts what the view holds.
    const CItemStatistics whole = view->statistics(0);
    check(whole.files == view->fileCount());
    check(whole.folders == view->folderCount());
    (void)tree;
    return 0;
}
