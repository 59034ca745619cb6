/*
 * Checks how CFileDataItem splits a path into parent, name and folder path, and which flags its
 * setters leave behind. The first test runs a table of paths through setPath; the second follows
 * one record through setters and a blank path that resets it.
 */
#include "gui/vfs/file_data_item.h"

#include <gtest/gtest.h>

namespace {

using vfs::CFileDataItem;

TEST(FileDataItem, SetPathSplitsFoldersAndFiles)
{
    const struct {
        const char* path;
        bool folder;
        const char* parent;
        const char* name;
        // For a folder this is its own path ending in a slash, for a file the path of its parent:
        // "C:" as a folder gives "C:/", and "/tmp/x/" as a file gives "/tmp/".
        const char* folderPath;
    } cases[] = {
        {" C:/a/b/ ", true, "C:/a/", "b", "C:/a/b/"},
        {"C:/a/b.txt", false, "C:/a/", "b.txt", "C:/a/"},
        {"C:", true, "", "C:", "C:/"},
        {"/", true, "", "/", "/"},
        {"/home", true, "/", "home", "/home/"},
        {"/tmp/x/", false, "/tmp/", "x", "/tmp/"},
    };
    for (const auto& c : cases) {
        CFileDataItem item;
        item.setPath(QString::fromUtf8(c.path), c.folder);
        EXPECT_EQ(item.parentPath, QString::fromUtf8(c.parent)) << c.path;
        EXPECT_EQ(item.name, QString::fromUtf8(c.name)) << c.path;
        EXPECT_EQ(item.folderPath, QString::fromUtf8(c.folderPath)) << c.path;
        EXPECT_EQ(item.path, QString::fromUtf8(c.path)) << c.path;  // exactly as passed
        EXPECT_TRUE(item.hasFlag(c.folder ? CFileDataItem::Folder : CFileDataItem::File)) << c.path;
    }
}

TEST(FileDataItem, BlankPathClearsAndClearKeepsThePath)
{
    CFileDataItem item;
    item.setPath(QStringLiteral("D:/x/y.txt"), false);
    item.setSize(5);
    // A null label must not set LabelValid.
    item.setLabel(QString());  // ignored
    EXPECT_FALSE(item.hasFlag(CFileDataItem::LabelValid));
    item.setLabel(QStringLiteral("DATA"));
    EXPECT_TRUE(item.hasFlag(CFileDataItem::SizeValid | CFileDataItem::LabelValid | CFileDataItem::File));
    EXPECT_EQ(vfs::itemFullPath(item), QStringLiteral("D:/x/y.txt"));
    EXPECT_EQ(vfs::itemFileName(item), QStringLiteral("y.txt"));
    // Only spaces count as blank: flags, name and size are reset, yet the path keeps the three
    // spaces.
    item.setPath(QStringLiteral("   "), true);
    EXPECT_EQ(item.flags, 0);
    EXPECT_TRUE(item.name.isEmpty());
    EXPECT_EQ(item.path, QStringLiteral("   "));
    EXPECT_EQ(item.size, 0);
}

}  // namespace
