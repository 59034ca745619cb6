/*
 * Checks how CPathParts cuts a path into its parts and joins them again with the separator it is
 * given. A table of paths goes through the getters first. The list of folder names is then tested
 * both ways: built by the constructor when its third argument is true, or by the first call of
 * folders(), which can still turn a valid object invalid. The last test passes '|' as the
 * separator, which then works beside '/'.
 */
#include "gui/app/path_parts.h"

#include <gtest/gtest.h>

TEST(PathParts, Splits)
{
    struct Case {
        const char* path;
        bool isFolder;
        // Where this is false, the row expects every text to be empty, even for a path such as
        // D:report.txt that has a readable file name.
        bool valid;
        const char* drive;
        // Ends with a separator only if something follows the server: "//server/" with a share
        // behind it, "//server" alone.
        const char* networkRoot;
        const char* folder;
        const char* baseName;
        const char* extension;
        // Has no closing separator except at a drive's root, where it is "D:/". A single leading
        // separator is dropped, so /a/b gives "a".
        const char* directory;
        const char* fileName;
    };
    // The last dot splits the name: report.final.pdf gives "report.final" and "pdf". A closing dot
    // is lost even from the file name. A bare .profile is all base name, while /.profile has an
    // empty base name and the extension "profile".
    const Case cases[] = {
        {"D:\\Data\\report.final.pdf", false, true, "D:", "", "Data", "report.final", "pdf", "D:/Data",
         "report.final.pdf"},
        {"D:report.txt", false, false, "", "", "", "", "", "", ""},
        {"1:/x", false, false, "", "", "", "", "", "", ""},
        {"\\\\server\\share\\dir\\a.txt", false, true, "", "//server/", "share/dir", "a", "txt", "//server/share/dir",
         "a.txt"},
        {"\\\\server", false, true, "", "//server", "", "", "", "//server", ""},
        {"\\\\\\\\", false, false, "", "", "", "", "", "", ""},
        {"D:\\Data", true, true, "D:", "", "Data", "", "", "D:/Data", ""},
        {"archive.", false, true, "", "", "", "archive", "", "", "archive"},
        {"D:\\a.b\\c", false, true, "D:", "", "a.b", "c", "", "D:/a.b", "c"},
        {"/.profile", false, true, "", "", "", "", "profile", "", ".profile"},
        {".profile", false, true, "", "", "", ".profile", "", "", ".profile"},
        {"/a/b", false, true, "", "", "a", "b", "", "a", "b"},
        {"D:\\\\\\x.y", false, true, "D:", "", "", "x", "y", "D:/", "x.y"},
        {"D:/", false, true, "D:", "", "", "", "", "D:/", ""},
        {"", false, false, "", "", "", "", "", "", ""},
        {"///", false, false, "", "", "", "", "", "", ""},
        {"//a", false, true, "", "//a", "", "", "", "//a", ""},
        {"x/y/z.tar.gz", false, true, "", "", "x/y", "z.tar", "gz", "x/y", "z.tar.gz"},
    };
    for (const Case& c : cases) {
        const CPathParts parts(QString::fromLatin1(c.path), c.isFolder, false, QLatin1Char('/'));
        // A wrong validity ends the whole test, since the texts would mean little; a wrong text
        // below still lets the later rows run.
        ASSERT_EQ(parts.isValid(), c.valid) << c.path;
        EXPECT_EQ(parts.drive(), QLatin1String(c.drive)) << c.path;
        EXPECT_EQ(parts.networkRoot(), QLatin1String(c.networkRoot)) << c.path;
        EXPECT_EQ(parts.folder(), QLatin1String(c.folder)) << c.path;
        EXPECT_EQ(parts.baseName(), QLatin1String(c.baseName)) << c.path;
        EXPECT_EQ(parts.extension(), QLatin1String(c.extension)) << c.path;
        EXPECT_EQ(parts.directory(), QLatin1String(c.directory)) << c.path;
        EXPECT_EQ(parts.fileName(), QLatin1String(c.fileName)) << c.path;
    }
    // For a folder, path() adds the closing separator that directory() leaves out.
    EXPECT_EQ(CPathParts("D:\\Data", true, false, QLatin1Char('/')).path(), "D:/Data/");
}

TEST(PathParts, FolderNames)
{
    QStringList names;
    CPathParts built("D:\\a\\b\\c.txt", false, true, QLatin1Char('/'));
    ASSERT_TRUE(built.isValid());
    EXPECT_TRUE(built.folders(names, QLatin1Char('/')));
    EXPECT_EQ(names, (QStringList{"a", "b"}));

    // Two separators in a row: invalid at once when the list is built ...
    EXPECT_FALSE(CPathParts("D:\\a\\\\b\\c.txt", false, true, QLatin1Char('/')).isValid());
    // ... or later, on the first request.
    CPathParts later("D:\\a\\\\b\\c.txt", false, false, QLatin1Char('/'));
    ASSERT_TRUE(later.isValid());
    // The doubled separator stays visible here; only splitting into names rejects the empty name
    // between the two.
    EXPECT_EQ(later.folder(), "a//b");
    EXPECT_FALSE(later.folders(names, QLatin1Char('/')));
    EXPECT_FALSE(later.isValid());
    // The failure lasts: asking again does not succeed.
    EXPECT_FALSE(later.folders(names, QLatin1Char('/')));

    CPathParts none("file.txt", false, false, QLatin1Char('/'));
    // Having no folders counts as success, and the caller's old entries must be cleared.
    names = QStringList{"stale"};
    EXPECT_TRUE(none.folders(names, QLatin1Char('/')));
    EXPECT_TRUE(names.isEmpty());
}

TEST(PathParts, FurtherSeparatorOfAFileNameList)
{
    // A list whose separator is '|': it separates like '/', also for the
    // network root, but not after a drive's colon.
    const CPathParts parts("||host|share|x|y.doc", false, true, QLatin1Char('|'));
    ASSERT_TRUE(parts.isValid());
    EXPECT_EQ(parts.networkRoot(), "||host|");
    EXPECT_EQ(parts.folder(), "share|x");
    EXPECT_EQ(parts.fileName(), "y.doc");
    QStringList names;
    EXPECT_TRUE(const_cast<CPathParts&>(parts).folders(names, QLatin1Char('|')));
    EXPECT_EQ(names, (QStringList{"share", "x"}));
    EXPECT_FALSE(CPathParts("C:|dir|f", false, false, QLatin1Char('|')).isValid());
    EXPECT_EQ(CPathParts("C:/dir|f.txt", false, false, QLatin1Char('|')).folder(), "dir");
    // A missing closing separator is added as '/', even with '|' passed in; a '|' already there is
    // kept and nothing is added.
    EXPECT_EQ(CPathParts("dir", true, false, QLatin1Char('|')).path(), "dir/");
    EXPECT_EQ(CPathParts("dir|", true, false, QLatin1Char('|')).path(), "dir|");
}
