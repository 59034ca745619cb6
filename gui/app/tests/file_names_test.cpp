/*
 * Checks with tables of paths how a file name's extension is read and replaced.
 */
#include "gui/app/file_names.h"

#include <gtest/gtest.h>

namespace {

TEST(FileNames, SuffixIsTheTextAfterTheLastDotOfTheName)
{
    // A dot in a folder name must not count, after either separator, and a trailing dot leaves an
    // empty suffix.
    const struct {
        const char* path;
        const char* suffix;
    } cases[] = {
        {"D:/a.b/file", ""}, {"archive.tar.gz", "gz"}, {"name.", ""}, {".profile", "profile"},
        {"C:\\x.y\\z", ""},  {"/home/u/a.txt", "txt"}, {"", ""},      {"noext", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fileSuffix(QString::fromUtf8(c.path)), QString::fromUtf8(c.suffix)) << c.path;
}

TEST(FileNames, ReplaceExtensionKeepsFolderDotsAndUsesNativeSeparators)
{
    // Only the last extension goes, so b.tar.gz becomes b.tar.zip, and a dot given with the new
    // one is not doubled.
    const struct {
        const char* path;
        const char* extension;
        const char* result;
    } cases[] = {
        {"D:/dir.old/file", "txt", "D:\\dir.old\\file.txt"},
        {"a\\b.tar.gz", ".zip", "a\\b.tar.zip"},
        {"report", "log", "report.log"},
        {"/home/u/scan.scn", "dsk", "\\home\\u\\scan.dsk"},
        {"name.", "x", "name.x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replaceExtension(QString::fromUtf8(c.path), QString::fromUtf8(c.extension)),
                  QString::fromUtf8(c.result))
            << c.path;
}

}  // namespace
