/*
 * Runs the wildcard and mask functions over tables of cases, then drives a VFS in a temporary
 * folder and compares its answers with what the file system itself shows. In GetItemInfo the mask
 * of a record works both ways: the caller sets the fields it wants, and the call leaves the fields
 * it filled, so the tests set the mask again before reusing a record. Listing tests go through one
 * helper that turns an enumeration into a map by name. The network tests put recording functions
 * in place of the system's connection calls; these share two globals that SetUp resets, and
 * TearDown takes the functions out again.
 */
#include "engine/io/vfs_over_abs_lib.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/io/abs_attributes.h"
#include "engine/io/net_connections.h"
#include "engine/io/tests/vfs_test_support.h"
#include "engine/objects/if_ptr.h"
#include "platform/win32/file_api.h"
#include "platform/win32/win_errors.h"

namespace {

using vfs_test::TempFolder;
using vfs_test::U8;
using vfs_test::W;

// ---- Name filters ----------------------------------------------------------------

TEST(MatchWildcard, FollowsThePatternRules)
{
    struct Case {
        const char16_t* name;
        const char16_t* pattern;
        bool caseSensitive;
        bool matches;
    };
    // In the row "abcabd" against "*ab?", the star first takes nothing, "ab" fits and "?" takes
    // "c", but "abd" is left over. The star must then grow to "abc", so that "ab" and "?" cover
    // "abd". A null name or null pattern is a plain mismatch, even against "*".
    const Case cases[] = {
        {u"a", u"a*", true, true},         {u"abc", u"a*", true, true},
        {u"abc", u"*", true, true},        {u"abc", u"a?c", true, true},
        {u"ac", u"a?c", true, false},      {u"README", u"*.*", true, false},  // "." is an ordinary character
        {u"x.txt", u"*.TXT", false, true}, {u"x.txt", u"*.TXT", true, false},
        {u"abcabd", u"*ab?", true, true},                                 // "*" goes back for a later match
        {u"ab", u"ab*", true, true},                                      // "*" matches an empty rest
        {u"ab", u"ab**", true, true},      {u"abc", u"ab", true, false},  // the pattern ends first
        {u"ab", u"abc", true, false},      {u"\u00C9t\u00E9", u"\u00E9T\u00C9", false, true},  // case beyond ASCII
        {u"a", u"", true, false},          {u"a", nullptr, true, false},
        {nullptr, u"*", true, false},
    };
    // The text after << is built only when a check fails, so U8 does not meet the null pointers of
    // the last two rows in a passing run.
    for (const Case& c : cases)
        EXPECT_EQ(MatchWildcard(c.name, c.pattern, c.caseSensitive), c.matches) << U8(c.name) << " ~ " << U8(c.pattern);
}

TEST(MatchWildcard, StaysFastOnHostilePatterns)
{
    // Exponential with naive back-tracking; bounded by length x length here.
    const std::u16string name(4000, u'a');
    // The name holds no "b", so the mismatch shows only at the last pattern character, after the
    // stars could have divided the 4000 letters in every possible way. No time is measured: a
    // matcher that tries them all shows up as a test that does not end.
    const std::u16string pattern = u"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
    EXPECT_FALSE(MatchWildcard(name.c_str(), pattern.c_str(), true));
}

TEST(MatchNameMaskList, AppliesMasksByKind)
{
    // The entry with kind 0 ends the list. A null pattern alone does not: the folder mask in
    // ListsWithNameAndChildFilters has one and still keeps files out.
    const NameMask foldersOnly[] = {{kNameMaskFolders, u"*"}, {0, nullptr}};
    EXPECT_FALSE(MatchNameMaskList(false, u"file.txt", foldersOnly));
    EXPECT_TRUE(MatchNameMaskList(true, u"dir", foldersOnly));
    // A list without masks and a null list both mean no filter. That differs from a list whose
    // masks are all for the other kind, which refuses the name, as the file above shows.
    const NameMask empty[] = {{0, nullptr}};
    EXPECT_TRUE(MatchNameMaskList(false, u"anything", empty));
    EXPECT_TRUE(MatchNameMaskList(false, u"anything", nullptr));
    // Masks are alternatives, and kind and pattern must fit in the same mask. The folder "keeper"
    // fails the first by kind and passes the second; a folder "a.txt" has the pattern of the first
    // but not its kind, and fails the second by pattern.
    const NameMask either[] = {{kNameMaskFiles, u"*.txt"}, {kNameMaskFiles | kNameMaskFolders, u"keep*"}, {0, nullptr}};
    EXPECT_TRUE(MatchNameMaskList(false, u"a.txt", either));
    EXPECT_TRUE(MatchNameMaskList(true, u"keeper", either));
    EXPECT_FALSE(MatchNameMaskList(true, u"a.txt", either));
    // A mask without a pattern takes every name of its kind.
    const NameMask all[] = {{kNameMaskFiles, nullptr}, {0, nullptr}};
    EXPECT_TRUE(MatchNameMaskList(false, u"x", all));
}

// ---- The VFS ------------------------------------------------------------------------

class VfsOverAbsLibTest : public vfs_test::LocalVfsFixture {
protected:
    // Every entry of a listing by name.
    std::map<std::string, VfsItemInfo> List(const std::u16string& folder, const NameMask* names,
                                            const NameMask* children = nullptr, uint32_t itemMask = 0x30F)
    {
        std::map<std::string, VfsItemInfo> entries;
        // Starts at a value that is not success, so the check for 0 also proves that the call
        // wrote the error.
        uint32_t error = 99;
        if_ptr<IRVfsDirEnum> listing(vfs->OpenDirEnum(nullptr, folder.c_str(), itemMask, 0, names, children, &error));
        EXPECT_TRUE(listing);
        EXPECT_EQ(error, 0u);
        // ASSERT_TRUE returns without a value and so cannot be used in a function that returns a
        // map; the failure is noted above and this line keeps the loop off a null listing.
        if (!listing) return entries;
        // A Linux file name has at most 255 bytes, which give at most 255 UTF-16 units, so with
        // the terminator no name is cut here. A cut name would become a wrong key.
        char16_t name[256];
        // One record serves all calls of Next; the map keeps a copy for each name.
        VfsItemInfo item;
        while (listing->Next(name, 256, &item, nullptr)) entries[U8(name)] = item;
        return entries;
    }

    // The set makes the comparison independent of the order in which the folder hands out its
    // entries, which no test here relies on.
    static std::set<std::string> Names(const std::map<std::string, VfsItemInfo>& entries)
    {
        std::set<std::string> names;
        for (const auto& [name, item] : entries) names.insert(name);
        return names;
    }
};

TEST_F(VfsOverAbsLibTest, DescribesAPosixFileSystem)
{
    const VfsInfoBlock* info = vfs->GetVfsInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->separator, u'/');
    EXPECT_EQ(info->capabilities, 0x19F);
    EXPECT_EQ(info->kind, 0u);
    // Flags are tested by name, so others may be added without breaking this. The check against
    // kVfsFlagsLocalWindowsFs compares with its whole value and fails only if all of its bits are
    // set.
    EXPECT_NE(info->flags & kVfsFlagCaseSensitive, 0u);
    EXPECT_NE(info->flags & kVfsFlagNativePaths, 0u);
    EXPECT_NE(info->flags & kVfsFlagBothSeparators, 0u);
    EXPECT_EQ(info->flags & kVfsFlagWindowsPaths, 0u);
    EXPECT_EQ(info->flags & kVfsFlagRelaxedNames, 0u);
    // No native Windows security or streams on this system.
    EXPECT_NE(info->flags & kVfsFlagsLocalWindowsFs, kVfsFlagsLocalWindowsFs);
    EXPECT_EQ(info->rootName[0], u'\0');

    // The name has 68 characters and 63 are kept. Reading it back as a string also needs the cut
    // name to be terminated.
    if_ptr<IRVfs> named(CreateVfsOverAbsLib(u"a root name that is longer than sixty-three characters, so it is cut"));
    ASSERT_TRUE(named);
    EXPECT_EQ(std::u16string(named->GetVfsInfo()->rootName).size(), 63u);
}

TEST_F(VfsOverAbsLibTest, AnswersOnlyItsOwnInterfaces)
{
    if_ptr<IRInterface> asVfs(vfs->QueryInterface(IID_IRVfs));
    EXPECT_EQ(static_cast<IRVfs*>(asVfs.get()), vfs.get());
    if_ptr<IRInterface> asObject(vfs->QueryInterface(IID_IRObj));
    EXPECT_TRUE(asObject);
    // An interface the object does not have gives a null pointer, not an error code. The files
    // this VFS opens do answer IID_IRIO, as OpensFilesForStreaming checks.
    if_ptr<IRInterface> other(vfs->QueryInterface(IID_IRIO));
    EXPECT_FALSE(other);
}

TEST_F(VfsOverAbsLibTest, ListsWithNameAndChildFilters)
{
    // The five bytes are for the size check, "b.TXT" differs from the pattern by case only, and
    // "sub" and "empty" are a folder with and one without a text file for the child filter.
    vfs_test::WriteFile(temp / "a.txt", "12345");
    vfs_test::WriteFile(temp / "b.TXT", "");
    vfs_test::WriteFile(temp / "c.dat", "");
    std::filesystem::create_directory(temp / "sub");
    vfs_test::WriteFile(temp / "sub/inner.txt", "");
    std::filesystem::create_directory(temp / "empty");

    // Everything, "." and ".." included.
    const auto all = List(W(temp.path()), nullptr);
    EXPECT_EQ(Names(all), (std::set<std::string>{".", "..", "a.txt", "b.TXT", "c.dat", "empty", "sub"}));
    const VfsItemInfo& file = all.at("a.txt");
    EXPECT_EQ(file.mask & 0x7u, 0x7u);
    EXPECT_EQ(file.size, 5);
    EXPECT_EQ(file.attributes & (kAbsAttrFile | kAbsAttrFolder), kAbsAttrFile);
    EXPECT_GT(file.lastWriteTime, 0);
    EXPECT_EQ(all.at("sub").attributes & kAbsAttrFolder, kAbsAttrFolder);

    // Files by pattern without case; folders not asked for.
    const NameMask texts[] = {{kNameMaskFiles, u"*.txt"}, {0, nullptr}};
    EXPECT_EQ(Names(List(W(temp.path()), texts)), (std::set<std::string>{"a.txt", "b.TXT"}));
    const NameMask textsByCase[] = {{kNameMaskFiles | kNameMaskCaseSensitive, u"*.txt"}, {0, nullptr}};
    EXPECT_EQ(Names(List(W(temp.path()), textsByCase)), (std::set<std::string>{"a.txt"}));

    // Folders, marked by whether they hold a text file.
    const NameMask folders[] = {{kNameMaskFolders, nullptr}, {0, nullptr}};
    // The child filter marks folders but drops none: "empty" is still listed, with 0, while "sub"
    // gets 1 for "inner.txt". "." and ".." are folders too, so the mask without a pattern lets
    // them through.
    const auto withChildren = List(W(temp.path()), folders, texts);
    EXPECT_EQ(Names(withChildren), (std::set<std::string>{".", "..", "empty", "sub"}));
    // The mask bit says that the children were looked at; only with it does hasMatchingChildren
    // mean anything.
    EXPECT_NE(withChildren.at("sub").mask & kVfsItemHasMatches, 0u);
    EXPECT_EQ(withChildren.at("sub").hasMatchingChildren, 1);
    EXPECT_EQ(withChildren.at("empty").hasMatchingChildren, 0);

    // An empty folder gives "." and ".." and then nothing.
    EXPECT_EQ(Names(List(Path("empty"), nullptr)), (std::set<std::string>{".", ".."}));
}

TEST_F(VfsOverAbsLibTest, ListingReportsLinksAndErrors)
{
    vfs_test::WriteFile(temp / "target", "x");
    std::filesystem::create_symlink(temp / "target", temp / "link");
    // An entry describes the link itself, not the file it leads to: it carries the reparse
    // attribute and the target as text. An ordinary file lacks the kVfsItemReparse bit, so its
    // reparse fields are not to be read.
    const auto entries = List(W(temp.path()), nullptr);
    const VfsItemInfo& link = entries.at("link");
    EXPECT_EQ(link.attributes & kAbsAttrReparsePoint, kAbsAttrReparsePoint);
    ASSERT_NE(link.mask & kVfsItemReparse, 0u);
    EXPECT_EQ(link.reparseKind, kVfsReparseSymlink);
    EXPECT_EQ(U8(link.reparseTarget), temp / "target");
    EXPECT_EQ(entries.at("target").mask & kVfsItemReparse, 0u);

    // Set to 0 so that a failing call which forgets to write its error is noticed.
    uint32_t error = 0;
    EXPECT_EQ(vfs->OpenDirEnum(nullptr, Path("missing").c_str(), 0, 0, nullptr, nullptr, &error), nullptr);
    // A missing folder is a path error when it is to be listed, whereas GetItemInfo reports a
    // missing name as ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(vfs->OpenDirEnum(nullptr, nullptr, 0, 0, nullptr, nullptr, &error), nullptr);
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_INVALID_PARAMETER));

    // A name buffer that is too small gets the name cut, terminated.
    if_ptr<IRVfsDirEnum> listing(vfs->OpenDirEnum(nullptr, W(temp.path()).c_str(), 0, 0, nullptr, nullptr, &error));
    ASSERT_TRUE(listing);
    const NameMask onlyTarget[] = {{kNameMaskFiles, u"target"}, {0, nullptr}};
    if_ptr<IRVfsDirEnum> filtered(vfs->OpenDirEnum(nullptr, W(temp.path()).c_str(), 0, 0, onlyTarget, nullptr, &error));
    ASSERT_TRUE(filtered);
    // Room for three characters and the terminator, so "target" arrives as "tar". The filter has
    // compared the whole name, else it would not have matched, and the next call moves on to the
    // next entry and does not return the rest of the name.
    char16_t small[4];
    ASSERT_TRUE(filtered->Next(small, 4, nullptr, nullptr));
    EXPECT_EQ(std::u16string(small), u"tar");
    EXPECT_FALSE(filtered->Next(small, 4, nullptr, nullptr));
}

TEST_F(VfsOverAbsLibTest, SetsAndReadsBackAttributesAndTimes)
{
    vfs_test::WriteFile(temp / "file", "abc");
    const std::u16string path = Path("file");

    // 2020-01-02 03:04:05 and 2021-06-07 08:09:10 UTC as file times.
    const int64_t lastWrite = 132224078450000000;
    const int64_t lastAccess = 132675269500000000;
    // Only the times are in the mask, so the size and attributes in this record are not applied.
    VfsItemInfo times;
    times.mask = kVfsItemTimes;
    times.lastWriteTime = lastWrite;
    times.lastAccessTime = lastAccess;
    EXPECT_EQ(vfs->SetItemInfo(path.c_str(), &times, nullptr), 0u);

    VfsItemInfo read;
    read.mask = kVfsItemAttributes | kVfsItemTimes;
    ASSERT_EQ(vfs->GetItemInfo(path.c_str(), &read, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(read.mask & 0x7u, 0x7u);
    EXPECT_EQ(read.lastWriteTime, lastWrite);
    EXPECT_EQ(read.lastAccessTime, lastAccess);
    EXPECT_EQ(read.size, 3);
    EXPECT_EQ(read.attributes & kAbsAttrReadOnly, 0u);
    // Checked against the file system itself.
    struct stat st;
    ASSERT_EQ(stat((temp / "file").c_str(), &st), 0);
    // File times count 100 ns steps from 1601. 132224078450000000 / 10000000 is 13222407845
    // seconds, and less the 11644473600 seconds between 1601 and 1970 that leaves 1577934245.
    EXPECT_EQ(st.st_mtime, 1577934245);

    VfsItemInfo readOnly;
    readOnly.mask = kVfsItemAttributes;
    readOnly.attributes = kAbsAttrReadOnly | kAbsAttrArchive;
    EXPECT_EQ(vfs->SetItemInfo(path.c_str(), &readOnly, nullptr), 0u);
    read.mask = kVfsItemAttributes;
    ASSERT_EQ(vfs->GetItemInfo(path.c_str(), &read, nullptr, nullptr, nullptr), 0u);
    EXPECT_NE(read.attributes & kAbsAttrReadOnly, 0u);
    ASSERT_EQ(stat((temp / "file").c_str(), &st), 0);
    // 0222 are the write bits of owner, group and others; the read-only attribute takes away all
    // three, not only the owner's.
    EXPECT_EQ(st.st_mode & 0222, 0u);

    // Owners cannot be set: 87, also when the attributes are applied.
    VfsItemInfo owner;
    owner.mask = kVfsItemOwner;
    EXPECT_EQ(vfs->SetItemInfo(path.c_str(), &owner, nullptr), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    // An error does not mean that nothing was changed. The owner is refused, yet attributes 0 is
    // applied in the same call and lifts the read-only state set above, as the next read shows.
    owner.mask = kVfsItemOwner | kVfsItemAttributes;
    owner.attributes = 0;
    EXPECT_EQ(vfs->SetItemInfo(path.c_str(), &owner, nullptr), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    read.mask = kVfsItemAttributes;
    ASSERT_EQ(vfs->GetItemInfo(path.c_str(), &read, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(read.attributes & kAbsAttrReadOnly, 0u);

    // A link made and removed through the reparse fields.
    VfsItemInfo link;
    // Setting the reparse fields on a name that does not exist creates the link there.
    link.mask = kVfsItemReparse;
    link.reparseKind = kVfsReparseSymlink;
    // The extra unit copies the terminator. memcpy knows no bounds, so the path has to fit into
    // reparseTarget.
    std::memcpy(link.reparseTarget, path.c_str(), (path.size() + 1) * sizeof(char16_t));
    const std::u16string linkPath = Path("link");
    ASSERT_EQ(vfs->SetItemInfo(linkPath.c_str(), &link, nullptr), 0u);
    EXPECT_TRUE(std::filesystem::is_symlink(temp / "link"));
    VfsItemInfo readLink;
    // Only the attributes are asked for, but for a link the answer brings the reparse fields as
    // well and says so in the mask.
    readLink.mask = kVfsItemAttributes;
    ASSERT_EQ(vfs->GetItemInfo(linkPath.c_str(), &readLink, nullptr, nullptr, nullptr), 0u);
    ASSERT_NE(readLink.mask & kVfsItemReparse, 0u);
    EXPECT_EQ(std::u16string(readLink.reparseTarget), path);
    EXPECT_EQ(readLink.reparseKind, kVfsReparseSymlink);
    VfsItemInfo unlink;
    // The same mask with the other fields left at their defaults removes the link. The file it led
    // to must stay, which the last check of this group makes sure of.
    unlink.mask = kVfsItemReparse;
    EXPECT_EQ(vfs->SetItemInfo(linkPath.c_str(), &unlink, nullptr), 0u);
    EXPECT_FALSE(std::filesystem::is_symlink(temp / "link"));
    EXPECT_TRUE(std::filesystem::exists(temp / "file"));

    // The mask is looked at before the path: a null path passes while there is nothing to set, and
    // is refused as soon as the record asks for the times.
    VfsItemInfo nothing;
    EXPECT_EQ(vfs->SetItemInfo(nullptr, &nothing, nullptr), 0u);  // mask 0: nothing to do
    EXPECT_EQ(vfs->SetItemInfo(nullptr, &times, nullptr), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(vfs->SetItemInfo(Path("missing").c_str(), &times, nullptr), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

TEST_F(VfsOverAbsLibTest, GetItemInfoOfFoldersAndMissingPaths)
{
    std::filesystem::create_directory(temp / "dir");
    VfsItemInfo item;
    item.mask = kVfsItemAttributes;
    EXPECT_EQ(vfs->GetItemInfo(Path("dir").c_str(), &item, nullptr, nullptr, nullptr), 0u);
    EXPECT_NE(item.attributes & kAbsAttrFolder, 0u);
    // The previous call rewrote the mask, so the request is made anew; a separator at the end of a
    // folder path is accepted.
    item.mask = kVfsItemAttributes;
    EXPECT_EQ(vfs->GetItemInfo(Path("dir/").c_str(), &item, nullptr, nullptr, nullptr), 0u);

    item.mask = kVfsItemAttributes;
    EXPECT_EQ(vfs->GetItemInfo(Path("missing").c_str(), &item, nullptr, nullptr, nullptr),
              static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    // The record still holds values from the folder read before. The cleared mask is what tells a
    // caller that none of them belongs to this answer.
    EXPECT_EQ(item.mask, 0u);
    EXPECT_EQ(vfs->GetItemInfo(nullptr, &item, nullptr, nullptr, nullptr),
              static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
}

TEST_F(VfsOverAbsLibTest, GetItemInfoOfTheVolume)
{
    VFS_TEST_NEEDS_VOLUME_QUERY();
    std::filesystem::create_directory(temp / "dir");
    VfsItemInfo item;
    // The top folder has no entry of its own: it is the volume's root.
    item.mask = kVfsItemAttributes;
    EXPECT_EQ(vfs->GetItemInfo(u"/", &item, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(item.attributes, kAbsAttrFolder);
    // Compared for equality, not bit by bit: the top folder answers these two fields and no times,
    // since there is no entry to take them from.
    EXPECT_EQ(item.mask, kVfsItemAttributes | kVfsItemVolumeRoot);
    EXPECT_EQ(item.isVolumeRoot, 1);

    // The volume that holds the folder.
    VfsVolumeInfoRecord volume;
    volume.mask = kVfsVolRootFolder | kVfsVolSizes | kVfsVolNameChars;
    VfsItemInfo dir;
    dir.mask = kVfsItemAttributes;
    EXPECT_EQ(vfs->GetItemInfo(Path("dir").c_str(), &dir, &volume, nullptr, nullptr), 0u);
    ASSERT_NE(volume.mask & kVfsVolRootFolder, 0u);
    EXPECT_EQ(volume.rootFolder[0], u'/');
    // rfind from position 0 tests for a prefix: the volume's root has to be where the temporary
    // path begins, such as "/" or "/tmp" for a folder below "/tmp".
    EXPECT_EQ(temp.path().rfind(U8(volume.rootFolder), 0), 0u) << U8(volume.rootFolder);
    EXPECT_NE(volume.mask & kVfsVolSizes, 0u);
    EXPECT_GT(volume.totalBytes, 0);
    EXPECT_NE(volume.mask & kVfsVolNameChars, 0u);
    EXPECT_GE(volume.maxNameChars, 255u);
    // Asking for the volume does not make the folder its root: the bit is set only where the path
    // is the root folder itself, as the next part checks.
    EXPECT_EQ(dir.mask & kVfsItemVolumeRoot, 0u);

    // The volume's own root folder is marked as such.
    const std::u16string root(volume.rootFolder);
    VfsItemInfo top;
    top.mask = kVfsItemAttributes;
    volume.mask = kVfsVolRootFolder;
    EXPECT_EQ(vfs->GetItemInfo(root.c_str(), &top, &volume, nullptr, nullptr), 0u);
    EXPECT_NE(top.mask & kVfsItemVolumeRoot, 0u);
    EXPECT_EQ(top.isVolumeRoot, 1);
    EXPECT_NE(top.attributes & kAbsAttrFolder, 0u);
}

TEST_F(VfsOverAbsLibTest, CreatesRemovesMovesAndDeletes)
{
    struct Case {
        const char* what;
        std::string name;
        uint32_t expected;
    };
    // Both must exist before the table runs: "there" for the refusal of an existing name, and
    // "file" so that the stream name points at a real file.
    std::filesystem::create_directory(temp / "there");
    vfs_test::WriteFile(temp / "file", "x");
    // Only the last component is created, so "nowhere/new" fails for want of "nowhere". A POSIX
    // system would take the colon, so the refusal is the VFS's own rule; the dot at the end is
    // kept, where Win32 would strip it.
    const Case creations[] = {
        {"new", "new", 0},
        {"existing", "there", ERROR_ALREADY_EXISTS},
        {"missing parent", "nowhere/new", ERROR_PATH_NOT_FOUND},
        // A named stream is not made into a file name with a colon.
        {"stream", "file:stream", ERROR_INVALID_NAME},
        {"ends in a dot", "dotted.", 0},
    };
    for (const Case& c : creations) EXPECT_EQ(vfs->CreateFolder(Path(c.name).c_str()), c.expected) << c.what;
    EXPECT_TRUE(std::filesystem::is_directory(temp / "new"));
    EXPECT_FALSE(std::filesystem::exists(temp / "file:stream"));
    EXPECT_TRUE(std::filesystem::is_directory(temp / "dotted."));
    EXPECT_EQ(vfs->CreateFolder(nullptr), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));

    // Uses the folder "new" that the table above created, and empties it again below, which is why
    // RemoveFolder can succeed on it at the end.
    EXPECT_EQ(vfs->MoveItem(Path("file").c_str(), Path("new/moved").c_str()), 0u);
    EXPECT_TRUE(std::filesystem::exists(temp / "new/moved"));
    EXPECT_EQ(vfs->DeleteItem(Path("new/moved").c_str()), 0u);
    EXPECT_FALSE(std::filesystem::exists(temp / "new/moved"));
    // The two missing cases differ: here the folder exists and only the file is gone, while below
    // "nowhere" itself is missing and the answer is a path error.
    EXPECT_EQ(vfs->DeleteItem(Path("new/moved").c_str()), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(vfs->DeleteItem(Path("nowhere/x").c_str()), static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(vfs->DeleteItem(nullptr), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    // Only the refusal is fixed, not its code; the folder must survive the attempt.
    EXPECT_NE(vfs->DeleteItem(Path("there").c_str()), 0u);  // a folder is no file
    EXPECT_TRUE(std::filesystem::is_directory(temp / "there"));

    vfs_test::WriteFile(temp / "there/inside", "x");
    EXPECT_EQ(vfs->RemoveFolder(Path("there").c_str()), static_cast<uint32_t>(ERROR_DIR_NOT_EMPTY));
    EXPECT_EQ(vfs->RemoveFolder(Path("new").c_str()), 0u);
    EXPECT_FALSE(std::filesystem::exists(temp / "new"));
}

TEST_F(VfsOverAbsLibTest, DescribesErrors)
{
    struct Case {
        uint32_t error;
        uint32_t status;
    };
    // The last row is an error the table does not know by name; it still gets a status, the
    // general one, and not 0.
    const Case cases[] = {
        {0, 0},
        {ERROR_FILE_NOT_FOUND, 0x1E820000},
        {ERROR_ALREADY_EXISTS, 0x1E810000},
        {ERROR_NOT_ENOUGH_MEMORY, 0xA1000000},
        {ERROR_DISK_FULL, 0x1E840000},
        {ERROR_ACCESS_DENIED, 0x66C20000},
        {12345, 0xFF0000},
    };
    for (const Case& c : cases) {
        uint32_t status = 1;
        // The status comes back twice, as the result and through the pointer, and both must agree.
        // A caller that wants no text passes null and length 0.
        EXPECT_EQ(vfs->DescribeError(c.error, &status, nullptr, 0), c.status) << c.error;
        EXPECT_EQ(status, c.status) << c.error;
    }
    char16_t text[128];
    uint32_t status = 1;
    vfs->DescribeError(0, &status, text, 128);
    EXPECT_EQ(U8(text), "The operation completed successfully.");
}

TEST_F(VfsOverAbsLibTest, TranslatesNativePathsUnchanged)
{
    // Sixteen units hold 15 characters and the terminator. "/a/very/long/path" has 17 characters
    // and is refused.
    char16_t target[16];
    EXPECT_TRUE(vfs->VfsToOsPath(u"/a/b", target, 16));
    EXPECT_EQ(std::u16string(target), u"/a/b");
    EXPECT_TRUE(vfs->OsToVfsPath(u"/c", target, 16));
    EXPECT_EQ(std::u16string(target), u"/c");
    // A path that does not fit is refused, never cut.
    EXPECT_FALSE(vfs->VfsToOsPath(u"/a/very/long/path", target, 16));
    EXPECT_FALSE(vfs->OsToVfsPath(u"/a/very/long/path", target, 16));
    EXPECT_FALSE(vfs->VfsToOsPath(nullptr, target, 16));
    // With no room even for the terminator the call fails before it could write.
    EXPECT_FALSE(vfs->VfsToOsPath(u"/a", target, 0));
}

TEST_F(VfsOverAbsLibTest, OpensFilesForStreaming)
{
    const std::u16string path = Path("out.txt");
    uint32_t error = 99;
    constexpr uint32_t kCreate = kVfsOpenRead | kVfsOpenWrite | kVfsOpenCreate;
    // kVfsOpenCreate makes a file that does not exist yet and, as the second opening shows,
    // empties one that does.
    if_ptr<IRIOSequential> file(vfs->OpenFile(nullptr, path.c_str(), kCreate, &error));
    ASSERT_TRUE(file);
    EXPECT_EQ(error, 0u);
    IoErrorTriple triple;
    EXPECT_EQ(file->WriteNext("hello", 5, &triple), 5u);
    // The stream is let go before the size is read, so nothing it might still hold can be missing
    // from the file.
    file.reset();
    EXPECT_EQ(std::filesystem::file_size(temp / "out.txt"), 5u);

    // Create again: the old contents go.
    file.attach(vfs->OpenFile(nullptr, path.c_str(), kCreate, &error));
    ASSERT_TRUE(file);
    // Two bytes over the former five: if the old contents stayed, the read below would return 5
    // bytes, "abllo", and not 2.
    EXPECT_EQ(file->WriteNext("ab", 2, &triple), 2u);
    file.reset();
    file.attach(vfs->OpenFile(nullptr, path.c_str(), kVfsOpenRead, &error));
    ASSERT_TRUE(file);
    // Zero-filled, so the two bytes read are followed by a terminator and can be taken as a
    // string. Eight bytes are asked for and 2 come back: a short count at the end of the file is
    // no failure.
    char buffer[8] = {};
    EXPECT_EQ(file->ReadNext(buffer, sizeof buffer, &triple), 2u);
    EXPECT_EQ(std::string(buffer), "ab");
    // The same object answers random access.
    if_ptr<IRInterface> io(file->QueryInterface(IID_IRIO));
    EXPECT_TRUE(io);
    file.reset();

    struct Case {
        const char* what;
        std::string name;
        uint32_t flags;
        uint32_t error;
    };
    // Creating a file does not create its folder: "nowhere/x" fails even with kCreate. The colon
    // is refused as in CreateFolder.
    const Case failures[] = {
        {"missing", "missing", kVfsOpenRead, ERROR_FILE_NOT_FOUND},
        {"missing folder", "nowhere/x", kCreate, ERROR_PATH_NOT_FOUND},
        {"named stream", "out.txt:stream", kCreate, ERROR_INVALID_NAME},
    };
    for (const Case& c : failures) {
        // Cleared for each row, so that the code of the row before cannot pass for this one's.
        error = 0;
        EXPECT_EQ(vfs->OpenFile(nullptr, Path(c.name).c_str(), c.flags, &error), nullptr) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(temp / "out.txt:stream"));
    EXPECT_EQ(vfs->OpenFile(nullptr, nullptr, kVfsOpenRead, &error), nullptr);
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
}

// ---- Network connections ----------------------------------------------------------

// The VFS's slot 20 goes to the system's connection calls and leaves no
// password behind in the caller's request.
struct WNetCall {
    std::u16string remote;
    std::u16string user;
    std::u16string password;
};
// The entry points are plain function pointers and carry no context, so what the recorders see and
// what they answer has to be global.
std::vector<WNetCall> g_wnetCalls;
DWORD g_wnetAnswer = 0;

DWORD RecordAdd2W(const NETRESOURCEW* resource, LPCWSTR password, LPCWSTR user, DWORD) noexcept
{
    // The strings are copied during the call. The request's password is zeroed by the time the
    // test looks, so a kept pointer would not show what was passed. A null user or password is
    // stored as an empty string and cannot be told from one.
    g_wnetCalls.push_back({resource->lpRemoteName, user != nullptr ? user : u"", password != nullptr ? password : u""});
    return g_wnetAnswer;
}
// Goes through the other recorder, so the tests hold whichever of the two calls the connection
// code picks.
DWORD RecordAdd3W(HWND, const NETRESOURCEW* resource, LPCWSTR password, LPCWSTR user, DWORD flags) noexcept
{
    return RecordAdd2W(resource, password, user, flags);
}
DWORD RecordCancelW(LPCWSTR name, DWORD, BOOL) noexcept
{
    g_wnetCalls.push_back({name, u"", u""});
    return g_wnetAnswer;
}
// The narrow calls record nothing and fail; if one of them were used, the missing record and the
// changed error code would both show it.
DWORD UnusedAdd3A(HWND, const NETRESOURCEA*, LPCSTR, LPCSTR, DWORD) noexcept { return ERROR_NOT_SUPPORTED; }
DWORD UnusedAdd2A(const NETRESOURCEA*, LPCSTR, LPCSTR, DWORD) noexcept { return ERROR_NOT_SUPPORTED; }
DWORD UnusedCancelA(LPCSTR, DWORD, BOOL) noexcept { return ERROR_NOT_SUPPORTED; }
void NoWait(uint32_t) noexcept {}

// Filled by position: the order must follow the members of WNetEntryPoints, each narrow call
// before its wide one.
const WNetEntryPoints kRecordingWNet = {&UnusedAdd3A, &RecordAdd3W,   &UnusedAdd2A,
                                        &RecordAdd2W, &UnusedCancelA, &RecordCancelW};

class VfsNetConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_wnetCalls.clear();
        g_wnetAnswer = 0;
        SetWNetEntryPointsForTest(&kRecordingWNet);
        // Replaces the sleep, so that no test spends real time waiting.
        SetNetConnectionSleepForTest(&NoWait);
        vfs.attach(CreateLocalVfs());
        // The counts are bytes with the terminator: 11 characters and a zero make 12 units of 2
        // bytes, 24 in all; likewise 3 units are 6 and 7 units are 14. A changed text needs a
        // changed count.
        std::memcpy(request.remoteName, u"\\\\srv\\share", 24);
        std::memcpy(request.userName, u"me", 6);
        std::memcpy(request.password, u"secret", 14);
    }
    void TearDown() override
    {
        // The replacements were set outside the fixture object and would outlive it, reaching
        // later tests in the same process. TearDown also runs after a failed ASSERT in the test
        // body.
        SetWNetEntryPointsForTest(nullptr);
        SetNetConnectionSleepForTest(nullptr);
    }
    bool PasswordWiped() const
    {
        // Looks at the whole array: clearing only the first character would make the string empty
        // but leave the rest in memory.
        for (char16_t c : request.password)
            if (c != 0) return false;
        return true;
    }

    NetConnectRequest request;
    if_ptr<IRVfs> vfs;
};

TEST_F(VfsNetConnectionTest, ConnectsThroughTheSystemCallsAndWipesThePassword)
{
    // The flags name the operation and the request fields that count. The recorder then answers
    // with a logon failure, which must come back unchanged and also set denied to 1.
    request.flags = kNetConnectAdd | kNetConnectUserName | kNetConnectPassword;
    g_wnetAnswer = ERROR_LOGON_FAILURE;
    uint8_t denied = 0;
    EXPECT_EQ(vfs->NetConnection(&request, &denied), static_cast<uint32_t>(ERROR_LOGON_FAILURE));
    EXPECT_EQ(denied, 1);
    // Exactly one call: a refused logon is not tried again.
    ASSERT_EQ(g_wnetCalls.size(), 1u);
    EXPECT_EQ(g_wnetCalls[0].remote, u"\\\\srv\\share");
    EXPECT_EQ(g_wnetCalls[0].user, u"me");
    EXPECT_EQ(g_wnetCalls[0].password, u"secret");
    EXPECT_TRUE(PasswordWiped());

    // A refused request makes no call and still leaves no password.
    std::memcpy(request.password, u"secret", 14);
    request.flags = kNetConnectPassword;  // no operation
    EXPECT_EQ(vfs->NetConnection(&request, &denied), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    // denied still held 1 from the call before, so the 0 shows that a refused request resets it
    // too.
    EXPECT_EQ(denied, 0);
    EXPECT_EQ(g_wnetCalls.size(), 1u);
    EXPECT_TRUE(PasswordWiped());
    EXPECT_EQ(vfs->NetConnection(nullptr, nullptr), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
}

}  // namespace

namespace {

// The replacing move is one rename: the old file's bytes are gone, the new
// file's name is gone, and a missing source leaves the target alone.
TEST(VfsReplaceItem, RenamesOverAnExistingFile)
{
    vfs_test::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    vfs_test::WriteFile(folder / "old", "old contents");
    vfs_test::WriteFile(folder / "new", "new");
    // Held as a raw pointer, so the reference is given back by Release at the end. Checks after
    // this point should be EXPECT, since an ASSERT that fails would leave before it.
    IRVfs* vfs = CreateLocalVfs();
    ASSERT_NE(vfs, nullptr);
    const std::u16string from = vfs_test::W(folder / "new");
    const std::u16string to = vfs_test::W(folder / "old");
    // The plain move refuses an existing target and must leave the source where it is, because
    // ReplaceItem needs it on the next line.
    EXPECT_EQ(vfs->MoveItem(from.c_str(), to.c_str()), uint32_t(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(vfs->ReplaceItem(from.c_str(), to.c_str()), 0u);
    std::ifstream in(folder / "old");
    // Reads to the end of the file: the old text was longer than the new one, so remains of it
    // would show after "new".
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "new");
    EXPECT_NE(access((folder / "new").c_str(), F_OK), 0);
    // The first replacement used up the source, so the same call again finds none.
    EXPECT_EQ(vfs->ReplaceItem(from.c_str(), to.c_str()), uint32_t(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(vfs->ReplaceItem(nullptr, to.c_str()), uint32_t(ERROR_INVALID_PARAMETER));
    vfs->Release();
}

}  // namespace
