/*
 * Exercises CFileDataModel through the interface that views use: row order, column texts, roles,
 * listing on demand, refresh, rename, folder creation, removal and mounting. Most tests seed a
 * CMemoryProvider, let the model read it on the first request, and compare what the indexes return
 * with the provider's counters and contents. Fake engine file systems serve the remote drive and
 * mount tests, and a real folder on disk serves the last fixture. Changes made in the provider
 * reach the rows only through a refresh, and a refresh ends the old row indexes, so tests look
 * rows up again or hold persistent indexes.
 */
#include "gui/vfs/file_data_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QSortFilterProxyModel>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui/testing/modal_box_answerer.h"
#include "gui/vfs/irvfs_data_provider.h"
#include "gui/vfs/tests/fake_vfs.h"
#include "gui/vfs/tests/vfs_test_support.h"
#include "gui/vfs/tests/memory_provider.h"
#include "testsupport/scratch_dir.h"

namespace {

using vfs::CFileDataItem;
using vfs::CFileDataModel;
using vfs_test::CMemoryProvider;
using Item = CFileDataItem;

// Reads the name role of column 0 in row order. Asking for the row count can trigger the first
// listing of the parent, which matters to tests that count listings.
QStringList Names(const CFileDataModel& model, const QModelIndex& parent)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row)
        names << model.index(row, 0, parent).data(CFileDataModel::NameRole).toString();
    return names;
}

// The comparison respects letter case, so "docs" does not find "Docs". An invalid result used as a
// parent would mean the top level, which is why several tests assert validity before going on.
QModelIndex Child(const CFileDataModel& model, const QModelIndex& parent, const QString& name)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        if (index.data(CFileDataModel::NameRole).toString() == name) return index;
    }
    return QModelIndex();
}

// Builds a record without a provider. The path is set first because setPath decides between folder
// and file; the remaining flags are then added on top. A size of -1 means unknown and leaves the
// size unset, whereas 0 is a known size: a file shows "" for the first and "0 Bytes" for the
// second.
Item Record(const QString& path, int flags, qint64 size = -1, int iconKind = vfs::kIconUnknown)
{
    Item item;
    item.setPath(path, (flags & Item::Folder) != 0);
    item.flags |= flags;
    if (size >= 0) item.setSize(size);
    item.iconKind = iconKind;
    return item;
}

// The flag set of an ordinary drive root: a drive that is also a volume and can be opened as a
// folder. Tests add Network, Cd or Mountable to it for special drives.
constexpr int kDriveVolume = Item::Drive | Item::Volume | Item::DriveVolume | Item::Folder;

// ---- Display order ---------------------------------------------------------

TEST(FileDataModel, DisplayOrderPutsVolumesFoldersAndNamesInTheirFixedOrder)
{
    struct Case {
        const char* what;
        std::vector<std::pair<QString, int>> entries;  // added in this order under X:/
        QStringList expected;
    };
    const int file = Item::File;
    const int folder = Item::Folder;
    const int volume = Item::Folder | Item::Volume;
    const std::vector<Case> cases = {
        {"volumes before folders and files",
         {{"f.txt", file}, {"dir/", folder}, {"vol/", volume}},
         {"vol", "dir", "f.txt"}},
        {"local, then removable, then network volumes",
         {{"net/", volume | Item::Network}, {"usb/", volume | Item::Removable}, {"fixed/", volume}},
         {"fixed", "usb", "net"}},
        {"network wins over removable",
         {{"both/", volume | Item::Network | Item::Removable}, {"usb/", volume | Item::Removable}},
         {"usb", "both"}},
        {"folders before files whatever the names", {{"a.txt", file}, {"z/", folder}}, {"z", "a.txt"}},
        {"names without regard to case", {{"b/", folder}, {"A/", folder}, {"c/", folder}}, {"A", "b", "c"}},
        {"files by name too", {{"Zeta", file}, {"alpha", file}, {"Beta", file}}, {"alpha", "Beta", "Zeta"}},
    };
    // Each case gets its own provider and model, so the order seen can only come from the entries
    // of that case. They are added in an order that differs from the expected one, which shows
    // that the model sorts them.
    for (const Case& c : cases) {
        CMemoryProvider* memory = nullptr;
        ProviderPtr provider = vfs_test::MakeMemoryProvider(&memory);
        memory->add(QStringLiteral("X:/"));
        for (const auto& [name, flags] : c.entries) memory->add(QStringLiteral("X:/") + name, flags);
        CFileDataModel model(provider);
        const QModelIndex drive = model.index(0, 0);
        EXPECT_EQ(Names(model, drive), c.expected) << c.what;
    }
}

TEST(FileDataModel, NamesAreOrderedAsTheCaseInsensitiveCompareOrdersThem)
{
    // The names mix letters outside ASCII in both cases, a character that takes two UTF-16 units,
    // a dotted capital I, an underscore and digits, where a simplified comparison would be likely
    // to differ from Qt's.
    QStringList names{QStringLiteral("\u00c4rger"),
                      QStringLiteral("\u00e4rmel"),
                      QStringLiteral("Zebra"),
                      QStringLiteral("zebra2"),
                      QStringLiteral("\u03a3igma"),
                      QStringLiteral("\u03c3igmb"),
                      QStringLiteral("\U0001D400x"),
                      QStringLiteral("a"),
                      QStringLiteral("A1"),
                      QStringLiteral("_x"),
                      QStringLiteral("\u0130stanbul"),
                      QStringLiteral("i")};
    CMemoryProvider* memory = nullptr;
    ProviderPtr provider = vfs_test::MakeMemoryProvider(&memory);
    memory->add(QStringLiteral("X:/"));
    for (const QString& name : names) memory->add(QStringLiteral("X:/") + name, Item::File);
    CFileDataModel model(provider);
    // The expected order is computed with Qt's own case-insensitive compare instead of being
    // written out by hand. No two of these names compare equal, so it does not matter that
    // std::sort is not stable.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(Names(model, model.index(0, 0)), names);
}

// ---- Texts ----------------------------------------------------------------

TEST(FileDataModel, NameSizeAndTypeTexts)
{
    // The text methods work on a record passed to them, so a model without a provider is enough
    // here.
    CFileDataModel model{ProviderPtr()};
    struct Case {
        const char* what;
        Item item;
        QString name, size, type;
    };
    // The cast comes before the shift because 100 << 30 does not fit into a 32-bit int. The result
    // is 107374182400 bytes, shown as 100 GB.
    Item system = Record(QStringLiteral("C:/"), kDriveVolume, qint64(100) << 30, vfs::kIconHardDisk);
    system.label = QStringLiteral("System");
    system.flags |= Item::LabelValid;
    system.setFileSystem(QStringLiteral("NTFS"));
    Item data = Record(QStringLiteral("D:/"), kDriveVolume, 2048, vfs::kIconHardDisk);
    data.label = QStringLiteral("Data");
    data.flags |= Item::LabelValid;
    data.setFileSystem(QStringLiteral("NTFS"));
    data.setLocation(QStringLiteral("Disk 0, Partition 1"));
    // The copy keeps LabelValid, so the label is left out because its text is blank and not
    // because the flag is missing.
    Item blankLabel = data;
    blankLabel.label = QStringLiteral("  ");
    // The size is known and 0. For a drive this gives an empty size text, but its place in the
    // brackets stays, hence "C: (NTFS, )"; a file of 0 bytes shows "0 Bytes" instead.
    Item zeroSize = Record(QStringLiteral("C:/"), kDriveVolume, 0, vfs::kIconHardDisk);
    zeroSize.setFileSystem(QStringLiteral("NTFS"));
    // Label, file system and size are all still set in this copy; the added flag alone reduces the
    // name to "C:", while the size column still shows 100 GB.
    Item folderVolume = system;
    folderVolume.flags |= Item::FolderVolume;
    const std::vector<Case> cases = {
        {"drive with label, file system and size", system, "C: (System, NTFS, 100 GB)", "100 GB", "Local Drive"},
        {"drive with a location", data, "D: (Data, NTFS, 2 KB, Disk 0, Partition 1)", "2 KB", "Local Drive"},
        {"a blank label is left out", blankLabel, "D: (NTFS, 2 KB, Disk 0, Partition 1)", "2 KB", "Local Drive"},
        {"a valid size of 0 gives an empty part", zeroSize, "C: (NTFS, )", "", "Local Drive"},
        {"a folder volume shows its name alone", folderVolume, "C:", "100 GB", "Local Drive"},
        {"floppy", Record(QStringLiteral("A:/"), Item::Drive | Item::Folder, -1, vfs::kIconRemovable), "A:", "",
         "Floppy Drive"},
        {"cd", Record(QStringLiteral("E:/"), Item::Drive | Item::Folder, -1, vfs::kIconCd), "E:", "", "CD Drive"},
        {"network", Record(QStringLiteral("N:/"), Item::Drive | Item::Folder, -1, vfs::kIconNetwork), "N:", "",
         "Network Drive"},
        {"dvd kind is a local drive", Record(QStringLiteral("F:/"), Item::Drive | Item::Folder, -1, 19), "F:", "",
         "Local Drive"},
        {"one byte", Record(QStringLiteral("C:/a"), Item::File, 1), "a", "1 Byte", "File"},
        {"no bytes", Record(QStringLiteral("C:/a"), Item::File, 0), "a", "0 Bytes", "File"},
        {"512 bytes", Record(QStringLiteral("C:/a"), Item::File, 512), "a", "512 Bytes", "File"},
        {"1536 bytes", Record(QStringLiteral("C:/a"), Item::File, 1536), "a", "1.50 KB", "File"},
        {"2048 bytes", Record(QStringLiteral("C:/a"), Item::File, 2048), "a", "2 KB", "File"},
        {"a file without a size", Record(QStringLiteral("C:/a"), Item::File), "a", "", "File"},
        {"a folder shows no size", Record(QStringLiteral("C:/d/"), Item::Folder, 4096), "d", "", "Folder"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model.nameText(c.item), c.name) << c.what;
        EXPECT_EQ(model.sizeText(c.item), c.size) << c.what;
        EXPECT_EQ(model.typeText(c.item), c.type) << c.what;
    }
    // Kind 19 has a type text in the table above but no icon, so a valid type text does not imply
    // a picture.
    EXPECT_TRUE(vfs::fileDataIcon(19).isNull());
    EXPECT_TRUE(vfs::fileDataIcon(vfs::kIconUnknown).isNull());
    for (int kind : {13, 14, 15, 16, 17, 18, 20, 23, 24, 25, 37})
        EXPECT_FALSE(vfs::fileDataIcon(kind).isNull()) << kind;
}

// A remote computer's VFS whose top level lists drives with their volume
// records.
struct FakeDrive {
    std::u16string name;
    std::u16string label;
    int64_t size;
    std::string location;  // empty: none
    bool network;
};

// Hands out one volume record per drive in the order given and then ends. The model has to build
// its names, sizes and types from these records alone.
class DrivesListing : public CTRObjWithIfs<IRVfsDirEnum> {
public:
    explicit DrivesListing(std::vector<FakeDrive> drives) : m_drives(std::move(drives)) {}
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        return id == 0x10041 ? PartOf<IRVfsDirEnum>() : CRObj::GetInterface(id);
    }
    bool Next(char16_t* name, uint32_t, VfsItemInfo* item, VfsVolumeInfoRecord* volume) noexcept override
    {
        if (m_next >= m_drives.size()) return false;
        const FakeDrive& drive = m_drives[m_next++];
        std::memcpy(name, drive.name.c_str(), (drive.name.size() + 1) * sizeof(char16_t));
        // The size bit is set for each drive, even when the size is 0. That makes the size of N a
        // known 0 and not an unknown one, which is what its expected name relies on.
        item->mask = kVfsItemAttributes | kVfsItemVolumeRoot | kVfsItemSize;
        item->attributes = 0x1;
        item->isVolumeRoot = 1;
        item->size = drive.size;
        // The location bit is the only optional one. Without it the name has no location part, as
        // for C and N; with it D ends in "Disk 0, Partition 2".
        volume->mask = kVfsVolLabel | kVfsVolFsType | kVfsVolNetwork | (drive.location.empty() ? 0 : kVfsVolLocation);
        std::memcpy(volume->label, drive.label.c_str(), (drive.label.size() + 1) * sizeof(char16_t));
        volume->fsType = 16;
        volume->network = drive.network ? 1 : 0;
        std::strncpy(volume->locationText, drive.location.c_str(), kVfsVolumeShortUnits - 1);
        return true;
    }

private:
    std::vector<FakeDrive> m_drives;
    size_t m_next = 0;
};

class DrivesVfs : public vfs_test::CFakeVfs {
public:
    // Replaces the fixed listing of the base class with the drives. The path is logged but does
    // not select anything, so each folder opened here would list the same drives.
    IRVfsDirEnum* OpenDirEnum(void*, const char16_t* path, uint32_t, uint32_t, const NameMask*, const NameMask*,
                              uint32_t*) noexcept override
    {
        listed.push_back(path);
        return new (std::nothrow) DrivesListing(drives);
    }
    std::vector<FakeDrive> drives;
};

TEST(FileDataModel, DriveTextsOfARemoteComputersVolumes)
{
    auto* engine = new DrivesVfs();
    // Given as N, D, C on purpose: the model must put the two local drives first by name and the
    // network volume last.
    engine->drives = {
        {u"N", u"  ", 0, "", true},
        {u"D", u"Data", 2048, "Disk 0, Partition 2", false},
        {u"C", u"System", int64_t(100) << 30, "", false},
    };
    // Declared before the provider and the model, which refer to it by plain pointer and index, so
    // that it is destroyed after them.
    vfs_test::ComputerContainer computers;
    const int index = computers.add(2, u"fileserver", {}, engine);
    ProviderPtr provider = vfs::makeEngineProvider(
        vfs::ComputerRef{vfs::ComputerRef::ContainerComputer, computers.container.get(), index});
    CFileDataModel model(provider);
    // Fatal on failure, because the loop below reads rows 0 to 2 and compares them with a table of
    // three.
    ASSERT_EQ(model.rowCount(), 3);
    struct Row {
        QString name, size, type;
    };
    const std::vector<Row> expected = {
        {QStringLiteral("C: (System, NTFS, 100 GB)"), QStringLiteral("100 GB"), QStringLiteral("Local Drive")},
        {QStringLiteral("D: (Data, NTFS, 2 KB, Disk 0, Partition 2)"), QStringLiteral("2 KB"),
         QStringLiteral("Local Drive")},
        // A blank label is left out, a valid size of 0 leaves an empty part;
        // the network volume comes last.
        {QStringLiteral("N: (NTFS, )"), QString(), QStringLiteral("Network Drive")},
    };
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(model.index(row, 0).data().toString(), expected[size_t(row)].name) << row;
        EXPECT_EQ(model.index(row, 1).data().toString(), expected[size_t(row)].size) << row;
        EXPECT_EQ(model.index(row, 2).data().toString(), expected[size_t(row)].type) << row;
    }
    EXPECT_TRUE(model.index(2, 0).data(CFileDataModel::IsNetworkDriveRole).toBool());
    // The engine listed this drive as "C"; the native path carries the colon.
    EXPECT_EQ(model.index(0, 0).data(CFileDataModel::NativePathRole).toString(), QStringLiteral("C:"));
    EXPECT_FALSE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));
}

// ---- Roles, flags and headers -----------------------------------------------

TEST(FileDataModel, RolesFlagsAndHeaders)
{
    CMemoryProvider* memory = nullptr;
    ProviderPtr provider = vfs_test::MakeMemoryProvider(&memory);
    // Only the native path follows this separator. The path role keeps forward slashes, so Docs is
    // "C:/Docs/" in one and "C:\Docs" in the other.
    memory->setSeparator(QLatin1Char('\\'));
    memory->add(QStringLiteral("C:/"));
    // add returns a reference to the stored record, so fields that have no parameter can be set
    // directly on it. This has to happen before the model lists the top level.
    memory->add(QStringLiteral("N:/"), kDriveVolume | Item::Network).iconKind = vfs::kIconNetwork;
    memory->add(QStringLiteral("E:/"), kDriveVolume | Item::Cd | Item::Removable | Item::Mountable).iconKind =
        vfs::kIconCd;
    memory->add(QStringLiteral("C:/Docs/"));
    memory->add(QStringLiteral("C:/Docs/a.txt"), 0, 10).time = QDateTime(QDate(2024, 5, 6), QTime(7, 8), Qt::UTC);
    CFileDataModel model(provider);

    const QModelIndex c = Child(model, QModelIndex(), QStringLiteral("C:"));
    const QModelIndex n = Child(model, QModelIndex(), QStringLiteral("N:"));
    const QModelIndex e = Child(model, QModelIndex(), QStringLiteral("E:"));
    const QModelIndex docs = Child(model, c, QStringLiteral("Docs"));
    const QModelIndex file = Child(model, docs, QStringLiteral("a.txt"));
    // Checked before the table is built, since an invalid index answers each role with an empty
    // variant and would turn one failed lookup into many confusing failures.
    ASSERT_TRUE(c.isValid() && n.isValid() && e.isValid() && docs.isValid() && file.isValid());

    struct RoleCase {
        const char* what;
        QModelIndex index;
        int role;
        QVariant expected;
    };
    const std::vector<RoleCase> cases = {
        {"path of a folder", docs, CFileDataModel::PathRole, QStringLiteral("C:/Docs/")},
        {"native path without the separator", docs, CFileDataModel::NativePathRole, QStringLiteral("C:\\Docs")},
        {"native path of a file", file, CFileDataModel::NativePathRole, QStringLiteral("C:\\Docs\\a.txt")},
        {"name", file, CFileDataModel::NameRole, QStringLiteral("a.txt")},
        {"drive", c, CFileDataModel::IsDriveRole, true},
        {"a folder is no drive", docs, CFileDataModel::IsDriveRole, false},
        {"network drive", n, CFileDataModel::IsNetworkDriveRole, true},
        {"a local drive is no network drive", c, CFileDataModel::IsNetworkDriveRole, false},
        {"drives are folders", c, CFileDataModel::IsFolderRole, true},
        {"a file is no folder", file, CFileDataModel::IsFolderRole, false},
        {"file", file, CFileDataModel::IsFileRole, true},
        {"cd", e, CFileDataModel::IsCdRole, true},
        {"folder or drive", docs, CFileDataModel::IsFolderOrDriveRole, true},
        {"a file is neither", file, CFileDataModel::IsFolderOrDriveRole, false},
        {"an unmounted mountable drive needs mounting", e, CFileDataModel::NeedsMountRole, true},
        {"a plain drive does not", c, CFileDataModel::NeedsMountRole, false},
        {"exists", file, CFileDataModel::ExistsRole, true},
        {"tool tip is the display text", file, Qt::ToolTipRole, QStringLiteral("a.txt")},
        {"edit text", file, Qt::EditRole, QStringLiteral("a.txt")},
        {"size column", file.sibling(file.row(), 1), Qt::DisplayRole, QStringLiteral("10 Bytes")},
        {"type column", docs.sibling(docs.row(), 2), Qt::DisplayRole, QStringLiteral("Folder")},
        {"date column in the system's short format", file.sibling(file.row(), 3), Qt::DisplayRole,
         QLocale::system().toString(QDateTime(QDate(2024, 5, 6), QTime(7, 8), Qt::UTC), QLocale::ShortFormat)},
        {"no date", docs.sibling(docs.row(), 3), Qt::DisplayRole, QString()},
        {"no decoration beside the name", file.sibling(file.row(), 1), Qt::DecorationRole, QVariant()},
        {"an unknown role", file, Qt::UserRole + 20, QVariant()},
        {"the invalid index", QModelIndex(), CFileDataModel::PathRole, QVariant()},
    };
    for (const RoleCase& rc : cases) EXPECT_EQ(rc.index.data(rc.role), rc.expected) << rc.what;
    // Finding a.txt has already listed Docs, so the folder can name the filter it was listed with;
    // the file has no listing of its own and returns none.
    EXPECT_EQ(docs.data(CFileDataModel::NameFiltersRole).toStringList(), QStringList{QStringLiteral("*")});
    EXPECT_TRUE(file.data(CFileDataModel::NameFiltersRole).toStringList().isEmpty());  // not listed
    EXPECT_FALSE(qvariant_cast<QIcon>(file.data(Qt::DecorationRole)).isNull());
    // Asked at the moment of the call.
    memory->erase(QStringLiteral("C:/Docs/a.txt"));
    // The row is still there because the model was not told about the removal. The role must
    // therefore ask the provider and not the record it holds.
    EXPECT_FALSE(file.data(CFileDataModel::ExistsRole).toBool());

    // What an item that cannot be renamed offers. Editing is added only on the name column, and
    // not for drives: the size column of the same file gets the plain flags back.
    const Qt::ItemFlags plain = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    EXPECT_EQ(model.flags(c), plain);
    EXPECT_EQ(model.flags(file), plain | Qt::ItemIsEditable);
    EXPECT_EQ(model.flags(file.sibling(file.row(), 1)), plain);
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);  // Qt's contract for the top

    const QStringList headers{QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Type"),
                              QStringLiteral("Date Modified")};
    for (int section = 0; section < 4; ++section)
        EXPECT_EQ(model.headerData(section, Qt::Horizontal).toString(), headers[section]);
    EXPECT_EQ(model.headerData(0, Qt::Vertical), QVariant(1));  // the inherited answer
    EXPECT_EQ(model.columnCount(docs), 4);
}

// ---- Listing ----------------------------------------------------------------

TEST(FileDataModel, EachFolderIsListedOnceAndHasChildrenNeverLists)
{
    CMemoryProvider* memory = nullptr;
    ProviderPtr provider = vfs_test::MakeMemoryTree(&memory, {"C:/", "C:/a/", "C:/a/x.txt", "C:/b/"});
    CFileDataModel model(provider);
    EXPECT_EQ(memory->totalListings(), 0);  // nothing until a view asks
    EXPECT_TRUE(model.hasChildren(QModelIndex()));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.rowCount(), 1);
    // Two row counts in a row, but a single listing of the top level: the first answer is kept.
    EXPECT_EQ(memory->listings(QString()), 1);
    const QModelIndex c = model.index(0, 0);
    EXPECT_TRUE(model.hasChildren(c));  // from the record: a drive volume
    EXPECT_EQ(memory->listings(QStringLiteral("C:/")), 0);
    const QModelIndex a = Child(model, c, QStringLiteral("a"));
    const QModelIndex b = Child(model, c, QStringLiteral("b"));
    EXPECT_TRUE(model.hasChildren(a));   // marked by the provider
    EXPECT_FALSE(model.hasChildren(b));  // no mark, not listed
    EXPECT_EQ(memory->listings(QStringLiteral("C:/a/")), 0);
    EXPECT_EQ(model.parent(a), c);
    EXPECT_EQ(model.parent(c), QModelIndex());
    // Both limits are tested apart: C:/ has the two rows a and b, so row 5 is out of range, and
    // the columns run from 0 to 3, so column 4 is.
    EXPECT_FALSE(model.index(5, 0, c).isValid());
    EXPECT_FALSE(model.index(0, 4, c).isValid());
    // Repeats the calls a view makes again and again. After three rounds the folder must still
    // have been listed only once, as the counts below confirm.
    for (int i = 0; i < 3; ++i) {
        model.rowCount(a);
        model.index(0, 0, a);
        model.findChildItem(a, model.itemInfo(model.index(0, 0, a)));
    }
    EXPECT_EQ(memory->listings(QStringLiteral("C:/")), 1);
    EXPECT_EQ(memory->listings(QStringLiteral("C:/a/")), 1);
    EXPECT_EQ(model.findChildItem(c, model.itemInfo(b)), b);
    // The search is confined to the children of the given parent: the record of C:/b/ is not found
    // under C:/a/.
    EXPECT_FALSE(model.findChildItem(a, model.itemInfo(b)).isValid());
    // The invalid index gives an empty record, so callers can look at its flags without testing
    // the index first.
    EXPECT_EQ(model.itemInfo(QModelIndex()).flags, 0);

    // A model without a provider lists nothing.
    CFileDataModel empty{ProviderPtr()};
    EXPECT_EQ(empty.rowCount(), 0);
}

// The refresh of a listed folder removes its rows with their own signals and
// announces the rows listed again; views, proxies and persistent indexes
// stay right. The tester checks every signal against the model.
TEST(FileDataModel, RefreshAnnouncesRemovedAndListedRows)
{
    CMemoryProvider* memory = nullptr;
    ProviderPtr provider = vfs_test::MakeMemoryTree(&memory, {"C:/", "C:/a.txt", "C:/b.txt"});
    CFileDataModel model(provider);
    // Attached before any change, so that it sees the signals from the start; in fatal mode a
    // broken model rule ends the test program at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // Persistent, because the test looks at these rows again after the refresh. The folder's row
    // must survive while the rows below it are replaced.
    const QPersistentModelIndex c(model.index(0, 0));
    const QPersistentModelIndex a(Child(model, c, QStringLiteral("a.txt")));
    const QModelIndex proxyC = proxy.mapFromSource(c);
    // Asking for the row count makes the proxy map the children of C:/ now. Without this it would
    // have nothing to keep in step during the refresh.
    ASSERT_EQ(proxy.rowCount(proxyC), 2);
    // Changes the provider only; the model goes on showing two files until it is refreshed.
    memory->add(QStringLiteral("C:/c.txt"));

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The testers have read the model too, so the test compares with the count at this point and
    // not with a fixed number.
    const int listed = memory->listings(QStringLiteral("C:/"));
    model.refresh(c);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(layout.count(), 0);
    EXPECT_EQ(changed.count(), 1);                                   // the folder's own row
    // The arguments of rowsInserted are parent, first and last, so the last row 2 means that all
    // three files were announced together.
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 2);                      // rows 0 to 2
    EXPECT_EQ(memory->listings(QStringLiteral("C:/")), listed + 1);  // listed again at once
    EXPECT_TRUE(c.isValid());
    EXPECT_FALSE(a.isValid());  // its row went away
    EXPECT_EQ(proxy.rowCount(proxy.mapFromSource(c)), 3);
    EXPECT_EQ(Names(model, c),
              (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
}

TEST(FileDataModel, RefreshOfAFolderNoViewListedWaitsForTheFirstRequest)
{
    CMemoryProvider* memory = nullptr;
    ProviderPtr provider = vfs_test::MakeMemoryTree(&memory, {"D:/", "D:/x.txt"});
    CFileDataModel model(provider);
    const QModelIndex d = model.index(0, 0);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // Only the top level has been listed so far. With no rows shown under D:/ there is nothing to
    // remove or announce, so the refresh neither lists nor signals.
    model.refresh(d);
    EXPECT_EQ(memory->listings(QStringLiteral("D:/")), 0);
    EXPECT_EQ(inserted.count(), 0);
    // This first request does the listing that the refresh put off.
    EXPECT_EQ(model.rowCount(d), 1);
    EXPECT_EQ(memory->listings(QStringLiteral("D:/")), 1);
}

TEST(FileDataModel, RefreshAfterSetProviderListsTheNewTopLevel)
{
    CMemoryProvider* first = nullptr;
    CMemoryProvider* second = nullptr;
    ProviderPtr a = vfs_test::MakeMemoryProvider(&first, QStringLiteral("A"));
    ProviderPtr b = vfs_test::MakeMemoryProvider(&second, QStringLiteral("B"));
    second->add(QStringLiteral("Q:/"));
    second->add(QStringLiteral("R:/"));
    CFileDataModel model(a);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Also makes the model list the top level of the first provider, so that the refresh further
    // down has to replace a finished, empty listing.
    EXPECT_EQ(model.rowCount(), 0);  // an empty top level
    // Swaps the provider without touching the rows. Until the refresh the model shows the old top
    // level although provider() already returns the new one.
    model.setProvider(b);
    EXPECT_EQ(model.provider().get(), b.get());
    EXPECT_EQ(model.rowCount(), 0);  // nothing changes before the refresh
    model.refresh(QModelIndex());
    EXPECT_EQ(Names(model, QModelIndex()), (QStringList{QStringLiteral("Q:"), QStringLiteral("R:")}));
    // The remaining reference is the local variable itself. A higher count would mean that the
    // model still holds the first provider.
    EXPECT_EQ(a->smartRefCount(), 1);  // the model let the old provider go
}

// ---- Rename ---------------------------------------------------------------

TEST(FileDataModel, RenameRefusalsAndSuccess)
{
    CMemoryProvider* memory = nullptr;
    ProviderPtr provider = vfs_test::MakeMemoryTree(&memory, {"C:/", "C:/Docs/", "C:/b.txt", "C:/c.txt"});
    CFileDataModel model(provider);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex c = model.index(0, 0);
    // Looks the row up at each call, because a rename lists the folder again and plain indexes
    // taken earlier do not survive that.
    auto file = [&](const char* name) { return Child(model, c, QString::fromLatin1(name)); };

    EXPECT_FALSE(model.setData(c, QStringLiteral("Z:"), Qt::EditRole));                // drives are not renamed
    EXPECT_FALSE(model.setData(file("b.txt"), QStringLiteral("x"), Qt::DisplayRole));  // only the edit role
    // The new name is trimmed first. "  b.txt " becomes the present name and "   " becomes empty;
    // both are refused without a message box, so no answer is prepared here.
    EXPECT_FALSE(model.setData(file("b.txt"), QStringLiteral("  b.txt "), Qt::EditRole));
    EXPECT_FALSE(model.setData(file("b.txt"), QStringLiteral("   "), Qt::EditRole));

    struct Refusal {
        const char* what;
        // The file to rename, looked up under C:/ again for each case.
        const char* item;
        QString newName;
        QString box;
    };
    const std::vector<Refusal> refusals = {
        {"bad characters", "b.txt", QStringLiteral("a?b"),
         QStringLiteral("The name contains invalid file name characters.")},
        {"an existing file", "b.txt", QStringLiteral("c.txt"),
         QStringLiteral("This destination already contains a file named 'c.txt'.")},
        {"an existing folder", "b.txt", QStringLiteral("docs"),
         QStringLiteral("This destination already contains a folder named 'docs'.")},
        // Changing only the letter case finds the item itself here.
        {"letter case only", "b.txt", QStringLiteral("B.TXT"),
         QStringLiteral("This destination already contains a file named 'B.TXT'.")},
    };
    for (const Refusal& r : refusals) {
        qm_testing::ModalBoxAnswerer boxes;
        // The answer must be prepared before setData, because the modal box opens inside that call
        // and blocks it until someone answers. The button is given together with the exact text
        // expected.
        boxes.expect(r.box, QMessageBox::Ok);
        EXPECT_FALSE(model.setData(file(r.item), r.newName, Qt::EditRole)) << r.what;
    }
    {
        // Makes the provider itself fail, after the model's own checks on the name have passed.
        // The provider's text must reach the user unchanged.
        memory->renameError = QStringLiteral("Access is denied.");
        qm_testing::ModalBoxAnswerer boxes;
        boxes.expect(QStringLiteral("Access is denied."), QMessageBox::Ok);
        EXPECT_FALSE(model.setData(file("b.txt"), QStringLiteral("d.txt"), Qt::EditRole));
        // Reset so that the successful rename below is not refused as well.
        memory->renameError.clear();
    }
    // None of the refusals may have changed a name or the order.
    EXPECT_EQ(Names(model, c), (QStringList{QStringLiteral("Docs"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The spaces around the name are dropped, so the file becomes "e.txt" and moves behind
    // "c.txt".
    EXPECT_TRUE(model.setData(file("b.txt"), QStringLiteral(" e.txt "), Qt::EditRole));
    // The folder was listed again at once: the renamed file stands at its
    // sorted place, and the last signal names a row under the folder.
    EXPECT_EQ(Names(model, c), (QStringList{QStringLiteral("Docs"), QStringLiteral("c.txt"), QStringLiteral("e.txt")}));
    ASSERT_FALSE(changed.isEmpty());
    const QModelIndex last = changed.last().at(0).value<QModelIndex>();
    EXPECT_EQ(last.parent(), c);
    // Argument 1 of dataChanged is the bottom right index. Column 3 is the last one, so the signal
    // reaches the end of the row and not just the name.
    EXPECT_EQ(changed.last().at(1).value<QModelIndex>().column(), 3);
    EXPECT_TRUE(memory->has(QStringLiteral("C:/e.txt")));
    EXPECT_FALSE(memory->has(QStringLiteral("C:/b.txt")));
}

// ---- New folder, create, remove ------------------------------------------

TEST(FileDataModel, NewFolderNamesTakeTheFirstFreeNumber)
{
    CMemoryProvider* memory = nullptr;
    ProviderPtr provider = vfs_test::MakeMemoryTree(
        &memory, {"C:/", "C:/one/", "C:/many/", "C:/one/New Folder/", "C:/one/New Folder (2)/", "C:/many/New Folder/"});
    // Together with the plain "New Folder" this occupies the names up to (998), leaving (999) as
    // the first free one.
    for (int n = 2; n <= 998; ++n) memory->add(QStringLiteral("C:/many/New Folder (%1)/").arg(n));
    CFileDataModel model(provider);
    const QModelIndex c = model.index(0, 0);
    EXPECT_EQ(model.newFolderName(QModelIndex()), QString());  // none at the top level
    // The folders of that name inside one and many do not count; only the children of the given
    // parent matter.
    EXPECT_EQ(model.newFolderName(c), QStringLiteral("New Folder"));
    EXPECT_EQ(model.newFolderName(Child(model, c, QStringLiteral("one"))), QStringLiteral("New Folder (3)"));
    // 998 numbered names are tried; (999) is taken untested.
    memory->add(QStringLiteral("C:/many/New Folder (999)/"));
    // The number 999 is the end of the search and is returned even though it has just been taken.
    // The caller therefore cannot rely on the name being free and needs the check that
    // createFolder makes.
    EXPECT_EQ(model.newFolderName(Child(model, c, QStringLiteral("many"))), QStringLiteral("New Folder (999)"));
}

TEST(FileDataModel, CreateFolderAndRemoveReportWhatWentWrong)
{
    CMemoryProvider* memory = nullptr;
    ProviderPtr provider = vfs_test::MakeMemoryTree(&memory, {"C:/", "C:/Docs/", "C:/a.txt"});
    CFileDataModel model(provider);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex c = model.index(0, 0);
    struct Case {
        const char* what;
        QModelIndex parent;
        QString name;
        QString error;
    };
    const std::vector<Case> cases = {
        {"the name of a file", c, QStringLiteral("a.txt"),
         QStringLiteral("This destination already contains a file named 'a.txt'.")},
        {"the name of a folder", c, QStringLiteral("docs"),
         QStringLiteral("This destination already contains a folder named 'docs'.")},
        {"bad characters", c, QStringLiteral("x|y"),
         QStringLiteral("x|y\nThe name contains invalid file name characters.")},
        {"the top level", QModelIndex(), QStringLiteral("x"), QStringLiteral("Internal error.")},
    };
    for (const Case& k : cases) {
        // Starts with an old text to show that each refusal replaces it, so that no message from
        // an earlier call is reported.
        QString error = QStringLiteral("stale");
        EXPECT_FALSE(model.createFolder(k.parent, k.name, error)) << k.what;
        EXPECT_EQ(error, k.error) << k.what;
    }
    QString error;
    // Unlike a rename in the view, this reports through the string and opens no message box, so no
    // answerer is needed in this test.
    EXPECT_TRUE(model.createFolder(c, QStringLiteral("New"), error));
    EXPECT_TRUE(error.isEmpty());
    // The new row can be found right away, without a refresh by the caller.
    EXPECT_TRUE(Child(model, c, QStringLiteral("New")).isValid());

    error = QStringLiteral("stale");
    // Refusing a drive returns false and empties the old text. A caller must look at the result,
    // since an empty error does not mean success.
    EXPECT_FALSE(model.remove(c, error));  // drives are never removed
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(model.remove(QModelIndex(), error));
    EXPECT_TRUE(model.remove(Child(model, c, QStringLiteral("a.txt")), error));
    // The index is taken anew for the second removal, because the first one has changed the rows
    // under C:/.
    EXPECT_TRUE(model.remove(Child(model, c, QStringLiteral("Docs")), error));
    EXPECT_EQ(Names(model, c), QStringList{QStringLiteral("New")});
}

// ---- Mounting ---------------------------------------------------------------

// Answers the volume flags of one volume and mounts it when asked.
class MountVfs : public vfs_test::CFakeVfs {
public:
    // Answers for whatever path is asked, and only about the volume flags; the item mask is
    // cleared so that no attributes are taken from it.
    uint32_t GetItemInfo(const char16_t* path, VfsItemInfo* item, VfsVolumeInfoRecord* volume, const NameMask*,
                         CWideCharArray*) noexcept override
    {
        asked.push_back(path);
        if (item != nullptr) item->mask = 0;
        if (volume != nullptr) {
            // Kept before the mask is overwritten with the answer, so the test can check exactly
            // what was requested.
            askedMask = volume->mask;
            // With answerFlags off the mask is 0, and the volume flags written next do not count.
            // A mounted volume then has to be treated as unmounted, which is the third case of the
            // table.
            volume->mask = answerFlags ? kVfsVolFlags : 0;
            volume->volumeFlags = mounted ? kVfsVolFlagMounted : 0;
        }
        return 0;
    }
    bool QueryVolumeDetails(const char16_t* path) noexcept override
    {
        // Counts the mount requests and keeps their paths. A successful one changes the state that
        // later GetItemInfo calls report.
        queried.push_back(path);
        if (queryAnswer) mounted = true;
        return queryAnswer;
    }
    bool mounted = false;
    bool answerFlags = true;
    bool queryAnswer = true;
    uint32_t askedMask = 0;
    std::vector<std::u16string> queried;
};

TEST(FileDataModel, MountingGoesThroughTheEngineVfs)
{
    struct Case {
        const char* what;
        bool mounted, answerFlags, queryAnswer;
        bool result;
        size_t queries;
    };
    const std::vector<Case> cases = {
        {"already mounted: no mount asked", true, true, true, true, 0},
        {"not mounted: mounted on request", false, true, true, true, 1},
        {"flags not answered count as unmounted", true, false, true, true, 1},
        {"the mount fails", false, true, false, false, 1},
    };
    for (const Case& k : cases) {
        // Declared before the provider, so the engine outlives it within the round.
        if_ptr<MountVfs> engine(new MountVfs());
        engine->mounted = k.mounted;
        engine->answerFlags = k.answerFlags;
        engine->queryAnswer = k.queryAnswer;
        CMemoryProvider* memory = nullptr;
        ProviderPtr provider = vfs_test::MakeMemoryProvider(&memory);
        memory->engineVfs = engine.get();
        memory->add(QStringLiteral("M:/"), kDriveVolume | Item::Mountable);
        CFileDataModel model(provider);
        const QModelIndex m = model.index(0, 0);
        // The record says mountable and not mounted, even in the first case where the engine
        // already reports the volume as mounted. The role reads the record and does not ask the
        // engine.
        ASSERT_TRUE(m.data(CFileDataModel::NeedsMountRole).toBool()) << k.what;
        EXPECT_EQ(model.mountDrive(m), k.result) << k.what;
        // Nothing but the volume flags may be requested to find out whether the drive is mounted.
        EXPECT_EQ(engine->askedMask, kVfsVolFlags) << k.what;
        // A volume that already reports itself mounted must not be mounted a second time: one
        // request in three of the cases, none in the first.
        EXPECT_EQ(engine->queried.size(), k.queries) << k.what;
        // A mount the provider made refreshed the drive: its record now says
        // mounted.
        if (k.queries != 0) {
            EXPECT_EQ(m.data(CFileDataModel::NeedsMountRole).toBool(), !k.result) << k.what;
        }
        // Detaches the engine before the objects of this round are destroyed.
        memory->engineVfs = nullptr;
    }
    // Listing an unmounted mountable drive mounts it first.
    if_ptr<MountVfs> engine(new MountVfs());
    CMemoryProvider* memory = nullptr;
    ProviderPtr provider = vfs_test::MakeMemoryProvider(&memory);
    memory->engineVfs = engine.get();
    memory->add(QStringLiteral("M:/"), kDriveVolume | Item::Mountable);
    memory->add(QStringLiteral("M:/inside.txt"));
    CFileDataModel model(provider);
    // The row count alone triggers the mount and then the listing, so the file on the drive is
    // visible without an explicit mountDrive call.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 1);
    EXPECT_EQ(memory->mountCalls, 1);
    // The invalid index names no drive, so the request fails.
    EXPECT_EQ(model.mountDrive(QModelIndex()), false);
    memory->engineVfs = nullptr;
}

// ---- Over the engine's OS VFS ------------------------------------------------

// Forwards to the engine provider with one temporary folder as its top
// level, and counts the listings of every folder.
class CRootedCountingProvider : public vfs::CFileDataProvider {
public:
    // The base class is initialised before the members, so inner can still be read for the name
    // and computer id before it is moved into m_inner.
    CRootedCountingProvider(ProviderPtr inner, const QString& root)
        : CFileDataProvider(nullptr, inner->name(), inner->computerId()), m_inner(std::move(inner)), m_root(root)
    {
    }
    // Counted by the folder really listed, so the top level appears under the root path and not
    // under an empty string.
    QMap<QString, int> listings;

    void setPath(const QString& folder) override { m_inner->setPath(folder); }
    void setNameFilters(const QStringList& filters) override { m_inner->setNameFilters(filters); }
    void setFilter(int bits) override { m_inner->setFilter(bits); }
    QStringList nameFilters() const override { return m_inner->nameFilters(); }
    int filter() const override { return m_inner->filter(); }
    bool makePath(const QString& path, QString& error, const VfsItemInfo* info) override
    {
        return m_inner->makePath(path, error, info);
    }
    bool exists(const QString& path, int* attributes) override { return m_inner->exists(path, attributes); }
    bool isWritable(const QString& folder, QString& reason) override { return m_inner->isWritable(folder, reason); }
    bool rename(const QString& path, const QString& newName, QString& error) override
    {
        return m_inner->rename(path, newName, error);
    }
    bool removeFile(const QString& path, QString& error) override { return m_inner->removeFile(path, error); }
    bool removeFolder(const QString& path, QString& error) override { return m_inner->removeFolder(path, error); }
    qint64 freeSpace(const QString& folder) override { return m_inner->freeSpace(folder); }
    bool mountVolume(const QString& path) override { return m_inner->mountVolume(path); }
    bool isWindowsStyleVfs() const override { return m_inner->isWindowsStyleVfs(); }
    bool folderExists(const QString& folder) override { return m_inner->folderExists(folder); }
    void clearPath() override { m_inner->clearPath(); }
    // An empty folder means the top level and is replaced by the root. Other folders pass through
    // unchanged, since the paths the model gets back are already full paths on disk.
    bool first(const QString& folder) override
    {
        const QString listed = folder.isEmpty() ? m_root : folder;
        listings[listed] += 1;
        return m_inner->first(listed);
    }
    // The position in a listing belongs to the inner provider; first, next and currentEntry must
    // all go to the same one.
    bool next() override { return m_inner->next(); }
    const CFileDataItem& currentEntry() const override { return m_inner->currentEntry(); }
    IRVfs* vfs() const override { return m_inner->vfs(); }
    CFileDataItem itemInfo(const QString& path) override { return m_inner->itemInfo(path); }
    bool isValidName(const QString& name, int kind) override { return m_inner->isValidName(name, kind); }
    bool isValidPath(const QString& path, int mode) override { return m_inner->isValidPath(path, mode); }

private:
    ProviderPtr m_inner;
    QString m_root;
};

class OsVfsModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tree has folders and files in mixed letter case at the top, one nested folder with a
        // file, and two taken "New Folder" names. The tests below depend on each of these.
        root = QString::fromStdString(testsupport::MakeScratchFolder("qm-model"));
        ASSERT_FALSE(root.isEmpty());
        for (const char* folder : {"alpha", "alpha/inner", "Beta", "New Folder", "New Folder (2)"})
            ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(folder)));
        for (const char* file : {"zeta.txt", "Apple.txt", "alpha/inner/deep.bin"}) {
            QFile out(root + QLatin1Char('/') + QString::fromLatin1(file));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            // Five bytes, which the size column later shows as "5 Bytes".
            out.write("12345");
        }
        ProviderPtr engine = vfs::makeEngineProvider(vfs::ComputerRef{vfs::ComputerRef::OsFileSystem, nullptr, -1});
        ASSERT_TRUE(engine->vfs() != nullptr);
        // The trailing slash makes the root a folder path like the ones the model passes. The
        // plain pointer is kept only to read the counts; the smart pointer taken on the next line
        // owns the object.
        counting = new CRootedCountingProvider(engine, root + QLatin1Char('/'));
        provider = adoptSmart<vfs::CFileDataProvider>(counting);
    }
    void TearDown() override { testsupport::RemoveScratchTree(root.toStdString()); }

    QString root;
    CRootedCountingProvider* counting = nullptr;
    ProviderPtr provider;
};

TEST_F(OsVfsModelTest, KeepsTheModelContractWhileBrowsingAndChanging)
{
    CFileDataModel model(provider);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The tester has walked the whole tree; every folder was read once.
    EXPECT_EQ(Names(model, QModelIndex()),
              (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("New Folder"),
                           QStringLiteral("New Folder (2)"), QStringLiteral("Apple.txt"), QStringLiteral("zeta.txt")}));
    // Plain indexes die with a refresh of the folder above; persistent ones
    // follow the rows.
    const QPersistentModelIndex alpha = Child(model, QModelIndex(), QStringLiteral("alpha"));
    const QPersistentModelIndex inner = Child(model, alpha, QStringLiteral("inner"));
    EXPECT_EQ(Names(model, inner), QStringList{QStringLiteral("deep.bin")});
    // No folder may have been read twice, although the tester, Names and Child have all asked for
    // the same rows.
    for (auto it = counting->listings.begin(); it != counting->listings.end(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    // A missing key would give 0, so this also proves that the deepest folder was reached; the
    // loop above checks only the folders that were listed.
    EXPECT_EQ(counting->listings.value(root + QStringLiteral("/alpha/inner/")), 1);
    // deep.bin is the only entry of its folder, so row 0 is its own row and column 1 its size.
    EXPECT_EQ(Child(model, inner, QStringLiteral("deep.bin")).sibling(0, 1).data().toString(),
              QStringLiteral("5 Bytes"));
    EXPECT_EQ(inner.data(CFileDataModel::PathRole).toString(), root + QStringLiteral("/alpha/inner/"));

    // A new folder, on disk and in the listing.
    EXPECT_EQ(model.newFolderName(alpha), QStringLiteral("New Folder"));
    QString error;
    // Lists alpha again, which replaces the rows below it. The row of alpha itself stays, so its
    // persistent index can still be used on the next lines.
    ASSERT_TRUE(model.createFolder(alpha, QStringLiteral("made"), error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/alpha/made")).isDir());
    EXPECT_TRUE(Child(model, alpha, QStringLiteral("made")).isValid());

    // Rename in place.
    const QModelIndex apple = Child(model, QModelIndex(), QStringLiteral("Apple.txt"));
    // The index is used directly after the lookup. The rename refreshes the top level, after which
    // it must not be used again.
    ASSERT_TRUE(model.setData(apple, QStringLiteral("yellow.txt"), Qt::EditRole));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/yellow.txt")).isFile());
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Apple.txt")));
    // Skips the four folders that come first; the renamed file is now sorted before "zeta.txt".
    EXPECT_EQ(Names(model, QModelIndex()).mid(4),
              (QStringList{QStringLiteral("yellow.txt"), QStringLiteral("zeta.txt")}));

    // Remove a file and a folder.
    // The rename listed the top level anew, the new folder alpha before it.
    EXPECT_FALSE(alpha.isValid());
    EXPECT_FALSE(inner.isValid());
    // The whole chain is looked up again from the top, since the persistent indexes ended with
    // their rows.
    const QModelIndex alphaNow = Child(model, QModelIndex(), QStringLiteral("alpha"));
    const QModelIndex innerNow = Child(model, alphaNow, QStringLiteral("inner"));
    const QModelIndex deep = Child(model, innerNow, QStringLiteral("deep.bin"));
    // remove also returns false for an invalid index, so a failed lookup is caught here and not
    // mistaken for a failed removal.
    ASSERT_TRUE(deep.isValid());
    ASSERT_TRUE(model.remove(deep, error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/alpha/inner/deep.bin")));
    // inner can go now that its only file is gone. It is looked up again because the removal
    // before this changed the rows.
    ASSERT_TRUE(model.remove(Child(model, alphaNow, QStringLiteral("inner")), error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/alpha/inner")));
    // Only the folder created earlier in this test is left, so both removals and the creation show
    // in the listing.
    EXPECT_EQ(Names(model, alphaNow), QStringList{QStringLiteral("made")});
    // Top-level rows of this provider are its drives: never removed.
    EXPECT_FALSE(model.remove(alphaNow, error));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/alpha")).isDir());
}

TEST_F(OsVfsModelTest, NewFolderNameSkipsTheNamesOnDisk)
{
    CFileDataModel model(provider);
    // A model whose top level is the folder above the tree, so that the
    // tree's root is a folder row.
    ProviderPtr engine = vfs::makeEngineProvider(vfs::ComputerRef{vfs::ComputerRef::OsFileSystem, nullptr, -1});
    // The top level offers no new folder name, so the tree has to appear one level lower, as a row
    // with a parent folder above it.
    const QString above = QFileInfo(root).absolutePath() + QLatin1Char('/');
    ProviderPtr rooted = adoptSmart<vfs::CFileDataProvider>(new CRootedCountingProvider(engine, above));
    CFileDataModel outer(rooted);
    // The folder above may hold other entries, so the row is found by name and not by position.
    const QModelIndex tree = Child(outer, QModelIndex(), QFileInfo(root).fileName());
    ASSERT_TRUE(tree.isValid());
    // "New Folder" and "New Folder (2)" were created on disk by SetUp, so 3 is the first free
    // number.
    EXPECT_EQ(outer.newFolderName(tree), QStringLiteral("New Folder (3)"));
}

}  // namespace
