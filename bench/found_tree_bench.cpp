// The real found-file tree at scale: a synthetic enumerator (names of 8 to
// 60 characters, some non-ASCII; folders of about 20 files and 3 subfolders,
// and a second run with every file in one folder) is imported into a real
// view in the file enumeration task's order, then every folder is sorted by
// Name and by Size, a mask filter is applied, and everything is marked and
// unmarked. Beside each figure stands a reference from the same run: the
// same records in std::unordered_map with std::vector child lists, sorted
// by std::sort on the same keys.
//
// Then the grouping views over the realistic tree's real view: an
// extension view and a modification-time view, built the way the drive
// files task builds them, beside a reference that groups the same records
// into an std::unordered_map of std::vectors by the same keys; the bytes
// each view adds per file; and a file-name list of every file saved from
// the real view and loaded into a second enumeration of the same items.
//
//   found_tree_bench [files] [scratch folder] [groupings]
//   (1000000 files, $TMPDIR; "groupings": only the grouping views and lists)
#include <QCollatorSortKey>
#include <QElapsedTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/io/fs_enum.h"
#include "engine/scan/fs_enum_base.h"
#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "gui/app/date_time_value.h"
#include "gui/fsview/extension_fs.h"
#include "gui/fsview/file_time_fs.h"
#include "gui/fsview/name_order.h"
#include "gui/fsview/real_fs.h"
#include "gui/fsview/user_file_type_registrar.h"
#include "gui/vfs/irvfs_data_provider.h"

using namespace file_system;

namespace {

double Milliseconds(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

int64_t ResidentBytes()
{
    // Freed memory of an earlier run goes back first, so each run's growth
    // is its own.
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}

// The items of one synthetic file system, made on the fly by index.
class SyntheticEnum final : public IRFsEnum {
public:
    SyntheticEnum(int64_t files, bool flat) : m_files(files), m_flat(flat)
    {
        m_folders = flat ? 1 : std::max<int64_t>(1, files / 20);
        m_info.locatorSize = 8;
        m_info.rootId = 5;
        m_info.expectedEntries = files + m_folders + 1;
    }
    IRInterface* QueryInterface(InterfaceId) noexcept override { return nullptr; }
    IRInterface* AddRefInterface(IRInterface*) noexcept override { return nullptr; }
    void Release() noexcept override {}
    const void* GetEnumInfo() noexcept override { return &m_info; }
    void Rewind() noexcept override
    {
        m_folder = -1;
        m_fileInFolder = 0;
        m_filesDone = 0;
        m_seed = 12345;
    }
    bool Next() noexcept override
    {
        // The root, then each folder followed by its files.
        if (m_folder == -1) {
            m_folder = 0;
            m_fileInFolder = -1;
            setEntry(kAttrFolder | kAttrExisting, 5, -1, 0, u"");
            return true;
        }
        for (;;) {
            if (m_folder >= m_folders) return false;
            const int64_t perFolder = m_flat ? m_files : 20;
            if (m_fileInFolder == -1) {
                m_fileInFolder = 0;
                const int64_t parent = m_folder == 0 ? 5 : folderId((m_folder - 1) / 3);
                makeName(false);
                setEntry(kAttrFolder | kAttrExisting | kAttrParentKnown, folderId(m_folder), parent, 0, m_name16);
                return true;
            }
            if (m_fileInFolder < perFolder && m_filesDone < m_files) {
                ++m_fileInFolder;
                const int64_t id = 10000000 + m_filesDone++;
                makeName(true);
                setEntry(kAttrExisting | kAttrParentKnown, id, folderId(m_folder), int64_t(next() % 1000000), m_name16);
                return true;
            }
            ++m_folder;
            m_fileInFolder = -1;
        }
    }
    bool ScanFolder(const void*, uint32_t, void*) noexcept override { return false; }
    bool GotoEntry(int64_t) noexcept override { return false; }
    uint32_t GetState() noexcept override { return 1; }
    const void* GetEntry() noexcept override { return &m_entry; }
    const void* GetName() noexcept override { return &m_name; }
    const void* GetLocator() noexcept override { return &m_locator; }
    int64_t GetLinkId() noexcept override { return -1; }
    uint32_t GetFileType() noexcept override { return 0; }
    int64_t GetMatchKey() noexcept override { return -1; }
    int64_t GetDataPos() noexcept override { return -1; }
    IRIO* OpenData(IRIO** out, void*, const void*, uint32_t, CRIoStatus*) noexcept override
    {
        if (out != nullptr) *out = nullptr;
        return nullptr;
    }
    const SFsEnumEntry& entry() const { return m_entry; }
    const std::u16string& name() const { return m_name16; }

private:
    static int64_t folderId(int64_t index) { return 100 + index; }
    uint64_t next()
    {
        m_seed = m_seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return m_seed >> 33;
    }
    void makeName(bool file)
    {
        static const char16_t kLetters[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-";
        static const char16_t kWide[] = u"éüßжщ日本語ñø";
        const size_t length = 8 + next() % 53;
        m_name16.clear();
        const bool wide = next() % 8 == 0;
        for (size_t i = 0; i < length; ++i) {
            if (wide && i % 5 == 2)
                m_name16.push_back(kWide[next() % 11]);
            else
                m_name16.push_back(kLetters[next() % 64]);
        }
        if (file) {
            static const char16_t* kExt[] = {u".txt", u".jpg", u".doc", u".dat"};
            const std::u16string ext = kExt[next() % 4];
            m_name16.replace(m_name16.size() - 4, 4, ext);
        }
    }
    void setEntry(uint32_t attributes, int64_t id, int64_t parent, int64_t size, const std::u16string& name)
    {
        if (&name != &m_name16) m_name16 = name;
        m_entry = SFsEnumEntry{attributes, id, parent, 0, 0, 0, 0, size};
        m_name = SFsEnumName{uint32_t(m_name16.size()), m_name16.data()};
        m_locator = uint64_t(id);
    }

    int64_t m_files;
    bool m_flat;
    int64_t m_folders;
    int64_t m_folder = -1;
    int64_t m_fileInFolder = 0;
    int64_t m_filesDone = 0;
    uint64_t m_seed = 12345;
    SFsEnumInfo m_info{};
    SFsEnumEntry m_entry{};
    SFsEnumName m_name{0, nullptr};
    std::u16string m_name16;
    uint64_t m_locator = 0;
};

// The reference: the same records in standard containers.
struct RefRecord {
    QString name;
    CItemInfo info;
    uint32_t state;
    uint64_t extra;
};
struct RefFolder {
    RefRecord record;
    std::vector<int64_t> files;
    std::vector<int64_t> folders;
};
struct Reference {
    std::unordered_map<int64_t, RefRecord> files;
    std::unordered_map<int64_t, RefFolder> folders;
};

template <class Lookup>
void refSortByName(std::vector<int64_t>& ids, Lookup lookup)
{
    std::vector<QCollatorSortKey> keys;
    keys.reserve(ids.size());
    for (int64_t id : ids) keys.push_back(itemNameSortKey(lookup(id).name));
    std::vector<uint32_t> order(ids.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a].compare(keys[b]) < 0; });
    std::vector<int64_t> sorted;
    sorted.reserve(ids.size());
    for (uint32_t at : order) sorted.push_back(ids[at]);
    ids.swap(sorted);
}

template <class Lookup>
void refSortBySize(std::vector<int64_t>& ids, Lookup lookup)
{
    std::vector<std::pair<int64_t, int64_t>> keyed;
    keyed.reserve(ids.size());
    for (int64_t id : ids) keyed.emplace_back(lookup(id).info.size, id);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ids.clear();
    for (const auto& k : keyed) ids.push_back(k.second);
}

struct Figures {
    double import = 0, name = 0, size = 0, filter = 0, mark = 0, unmark = 0;
    int64_t bytes = 0;
};

ViewPtr ImportReal(SyntheticEnum& source)
{
    ViewPtr view = makeRealView(8);
    CEnumInfo info;
    readEnumInfo(&source, &info);
    view->initLocked(info.expectedItems, info.expectedVersions, info.rootId);
    view->beginEnumeration(&source);
    source.Rewind();
    while (source.Next()) view->importItemLocked(&source, false, nullptr, nullptr);
    view->finishEnumerationLocked(&source);
    view->recountStatisticsLocked();
    return view;
}

Figures RunView(int64_t files, bool flat, int64_t* imported)
{
    Figures f;
    SyntheticEnum source(files, flat);
    const int64_t before = ResidentBytes();
    QElapsedTimer timer;
    timer.start();
    ViewPtr view = ImportReal(source);
    f.import = Milliseconds(timer);
    f.bytes = ResidentBytes() - before;
    *imported = view->fileCountLocked();
    auto& tree = *static_cast<CContainerFS*>(view.get());
    auto sortAll = [&](uint32_t mode) {
        timer.restart();
        tree.sortFolder(tree.rootContainer(), mode, true);
        intptr_t cursor = view->firstFolderCursorLocked();
        while (CItemData* record = view->nextFolderLocked(cursor))
            tree.sortFolder(tree.findFolder(record->info.id), mode, true);
        return Milliseconds(timer);
    };
    f.name = sortAll(0x30000);
    f.size = sortAll(0x40000);
    CFileFilterCriteria mask;
    mask.flags = 0x7 | 0x200;
    mask.mask = QStringLiteral("*.txt;*.doc");
    timer.restart();
    view->applyFilterLocked(mask);
    f.filter = Milliseconds(timer);
    view->resetFilter();
    timer.restart();
    view->markItemLocked(CItemKey(kRootId, 1), true, 0);
    f.mark = Milliseconds(timer);
    timer.restart();
    view->unmarkItemLocked(CItemKey(kRootId, 1), true, 0);
    f.unmark = Milliseconds(timer);
    return f;
}

Figures RunReference(int64_t files, bool flat)
{
    Figures f;
    SyntheticEnum source(files, flat);
    const int64_t before = ResidentBytes();
    QElapsedTimer timer;
    timer.start();
    Reference ref;
    ref.files.reserve(size_t(files));
    source.Rewind();
    while (source.Next()) {
        const SFsEnumEntry& e = source.entry();
        RefRecord record{QString::fromUtf16(source.name().data(), qsizetype(source.name().size())),
                         CItemInfo::fromBlock(&e), kStateShown, uint64_t(e.id)};
        if ((e.flags & kAttrFolder) != 0) {
            RefFolder& folder = ref.folders[e.id];
            folder.record = record;
            ref.folders[e.parentId].folders.push_back(e.id);
        } else {
            ref.files.emplace(e.id, record);
            ref.folders[e.parentId].files.push_back(e.id);
        }
    }
    f.import = Milliseconds(timer);
    f.bytes = ResidentBytes() - before;
    auto fileOf = [&](int64_t id) -> const RefRecord& { return ref.files.at(id); };
    auto folderOf = [&](int64_t id) -> const RefRecord& { return ref.folders.at(id).record; };
    timer.restart();
    for (auto& [id, folder] : ref.folders) {
        refSortByName(folder.files, fileOf);
        refSortByName(folder.folders, folderOf);
    }
    f.name = Milliseconds(timer);
    timer.restart();
    for (auto& [id, folder] : ref.folders) {
        refSortBySize(folder.files, fileOf);
        refSortBySize(folder.folders, folderOf);
    }
    f.size = Milliseconds(timer);
    CWildcardMaskList masks;
    const QString text = QStringLiteral("*.txt;*.doc");
    masks.setMasks(&text, false, false);
    timer.restart();
    int64_t shown = 0;
    for (auto& [id, record] : ref.files)
        if (masks.matches(record.name)) {
            record.state = kStateShown;
            ++shown;
        } else {
            record.state = kStateHidden;
        }
    f.filter = Milliseconds(timer);
    timer.restart();
    for (auto& [id, record] : ref.files) record.state |= kStateMarked;
    f.mark = Milliseconds(timer);
    timer.restart();
    for (auto& [id, record] : ref.files) record.state &= ~kStateMarked;
    f.unmark = Milliseconds(timer) + double(shown == -1);
    return f;
}

struct GroupingFigures {
    double build = 0, reference = 0;
    int64_t bytes = 0;
    int64_t folders = 0, groups = 0;
};

// A grouping view over the real view, filled as the drive files task does.
GroupingFigures RunGroupingView(CBaseFS* real, int kind)
{
    GroupingFigures f;
    const int64_t before = ResidentBytes();
    QElapsedTimer timer;
    timer.start();
    ViewPtr view = makeViewOverSource(kind, real);
    view->initLocked(real->fileCountLocked(), real->crossLinkCountLocked(), real->sourceRootIdLocked());
    intptr_t cursor = real->firstFileCursorLocked();
    while (CItemData* record = real->nextFileLocked(cursor)) {
        CCommonFile file, folder;
        view->addSourceItemLocked(record, &file, &folder);
    }
    f.build = Milliseconds(timer);
    f.bytes = ResidentBytes() - before;
    f.folders = view->folderCountLocked();
    return f;
}

// The reference: the same records into an unordered map of vectors by the
// same key (the lower-cased extension; the calendar day of the time).
template <class Key, class KeyOf>
GroupingFigures RunGroupingReference(CBaseFS* real, KeyOf keyOf)
{
    GroupingFigures f;
    QElapsedTimer timer;
    timer.start();
    std::unordered_map<Key, std::vector<const CItemData*>> groups;
    intptr_t cursor = real->firstFileCursorLocked();
    while (const CItemData* record = real->nextFileLocked(cursor)) groups[keyOf(*record)].push_back(record);
    f.reference = Milliseconds(timer);
    f.groups = int64_t(groups.size());
    return f;
}

struct ListFigures {
    double save = 0, load = 0;
    int64_t marked = 0, bytes = 0;
};

ListFigures RunList(CBaseFS* real, int64_t files, const QString& folder)
{
    ListFigures f;
    ProviderPtr provider = vfs::makeEngineProvider(vfs::ComputerRef{vfs::ComputerRef::OsFileSystem, nullptr, -1});
    const VirtualPathPtr path = VirtualPath::make(provider, folder + QStringLiteral("/found_tree_bench.lst"));
    FileNamesOptions options;
    options.encoding = 2;
    options.writeBom = true;
    options.markedOnly = false;
    QElapsedTimer timer;
    timer.start();
    if (!real->saveFileNamesLocked(path, CItemKey(kRootId, 1), nullptr, options))
        std::printf("saving the list failed\n");
    f.save = Milliseconds(timer);
    SyntheticEnum again(files, false);
    ViewPtr second = ImportReal(again);
    timer.restart();
    if (!second->loadFileNamesLocked(path, nullptr)) std::printf("loading the list failed\n");
    f.load = Milliseconds(timer);
    f.marked = second->statistics(2).files;
    std::ifstream size((folder + QStringLiteral("/found_tree_bench.lst")).toStdString(),
                       std::ios::ate | std::ios::binary);
    f.bytes = int64_t(size.tellg());
    std::remove((folder + QStringLiteral("/found_tree_bench.lst")).toStdString().c_str());
    return f;
}

void RunGroupings(int64_t files, const QString& folder)
{
    RegisterFileTypeGroups();
    RegisterBuiltinFileTypes();
    CUserFileTypeRegistrar::instance().resetGroups();
    extensionTypeTable();  // built once, outside the timings
    SyntheticEnum source(files, false);
    ViewPtr real = ImportReal(source);
    // Modification times over 25 years, set on the records before timing.
    uint64_t seed = 99;
    intptr_t cursor = real->firstFileCursorLocked();
    const int64_t from = CDateTimeValue::fromParts(2000, 1, 1).ticks();
    while (CItemData* record = real->nextFileLocked(cursor)) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        record->info.modified = from + int64_t((seed >> 20) % (25ULL * 365 * 86400)) * 10000000;
        record->info.attributes |= kAttrModifiedValid;
    }
    const int64_t count = real->fileCountLocked();
    const double scale = 1e6 / double(std::max<int64_t>(count, 1));
    GroupingFigures ext = RunGroupingView(real.get(), 1);
    const GroupingFigures extRef = RunGroupingReference<QString>(
        real.get(), [](const CItemData& r) { return CExtensionFS::extensionKey(r.displayName(false)); });
    GroupingFigures time = RunGroupingView(real.get(), 3);
    const GroupingFigures timeRef = RunGroupingReference<int32_t>(real.get(), [](const CItemData& r) {
        CCalendarParts parts{};
        CDateTimeValue(r.info.modified).calendarParts(&parts);
        return parts.year * 10000 + parts.month * 100 + parts.day;
    });
    std::printf("\ngrouping views over the real view (%lld files)\n", static_cast<long long>(count));
    std::printf("%-28s %12s %12s %8s %10s %8s\n", "view", "build", "reference", "ratio", "bytes/file", "folders");
    auto row = [&](const char* what, const GroupingFigures& v, const GroupingFigures& r) {
        std::printf("%-28s %10.1f ms %10.1f ms %7.2fx %10.1f %8lld\n", what, v.build * scale, r.reference * scale,
                    r.reference > 0 ? v.build / r.reference : 0.0, double(v.bytes) / double(count),
                    static_cast<long long>(v.folders));
    };
    row("extensions", ext, extRef);
    row("modification time", time, timeRef);
    const ListFigures list = RunList(real.get(), files, folder);
    std::printf("\nfile-name list of every file (UTF-8, %lld bytes)\n", static_cast<long long>(list.bytes));
    std::printf("%-28s %10.1f ms per million files\n", "save from the real view", list.save * scale);
    std::printf("%-28s %10.1f ms per million files (%lld of %lld files marked)\n", "load into a fresh view",
                list.load * scale, static_cast<long long>(list.marked), static_cast<long long>(count));
}

}  // namespace

int main(int argc, char** argv)
{
    const int64_t files = argc > 1 ? std::atoll(argv[1]) : 1000000;
    std::printf("found_tree_bench: %lld files per run (per 1,000,000 found files)\n", static_cast<long long>(files));
    // A third argument "groupings" runs only the grouping views and lists.
    const bool groupingsOnly = argc > 3 && std::string(argv[3]) == "groupings";
    for (bool flat : {false, true}) {
        if (groupingsOnly) break;
        int64_t imported = 0;
        const Figures view = RunView(files, flat, &imported);
        const Figures ref = RunReference(files, flat);
        const double scale = 1e6 / double(std::max<int64_t>(imported, 1));
        std::printf("\n%s (%lld files imported)\n",
                    flat ? "all files in one folder" : "about 20 files and 3 subfolders a folder",
                    static_cast<long long>(imported));
        std::printf("%-28s %12s %12s %8s\n", "operation", "view", "reference", "ratio");
        auto row = [&](const char* what, double a, double b) {
            std::printf("%-28s %10.1f ms %10.1f ms %7.2fx\n", what, a * scale, b * scale, b > 0 ? a / b : 0.0);
        };
        row("import + finish", view.import, ref.import);
        row("sort every folder by Name", view.name, ref.name);
        row("sort every folder by Size", view.size, ref.size);
        row("mask filter", view.filter, ref.filter);
        row("mark all", view.mark, ref.mark);
        row("unmark all", view.unmark, ref.unmark);
        std::printf("%-28s %9.1f MB %9.1f MB\n", "resident memory", double(view.bytes) / 1e6 * scale,
                    double(ref.bytes) / 1e6 * scale);
        std::printf("%-28s %12.0f %12.0f\n", "bytes per found file", double(view.bytes) / double(imported),
                    double(ref.bytes) / double(imported));
    }
    const char* tmp = std::getenv("TMPDIR");
    const QString folder =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString::fromLocal8Bit(tmp != nullptr ? tmp : "/tmp");
    RunGroupings(files, folder);
    return 0;
}
