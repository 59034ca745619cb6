#include "engine/io/abs_attributes.h"

#include <gtest/gtest.h>

#include "platform/win32/file_api.h"

namespace {

TEST(AttributeWord, FromWindowsAttributes)
{
    struct Case {
        uint32_t win32;
        uint32_t word;
    } cases[] = {
        {0, 0x22},
        {FILE_ATTRIBUTE_NORMAL, 0x22},
        {FILE_ATTRIBUTE_DIRECTORY, 0x21},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0x2031},
        {FILE_ATTRIBUTE_REPARSE_POINT, 0x2032},
        {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, 0x7A2},
        {FILE_ATTRIBUTE_COMPRESSED | FILE_ATTRIBUTE_ENCRYPTED, 0x2E},
        {FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE, 0x1822},
        {FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_TEMPORARY, 0xC022},
        {FILE_ATTRIBUTE_DEVICE, 0x22},  // not kept
    };
    for (const Case& c : cases) EXPECT_EQ(Win32ToAttrWord(c.win32), c.word) << std::hex << c.win32;
}

TEST(AttributeWord, BackToWindowsKeepsOnlyWritableBits)
{
    EXPECT_EQ(AttrWordToWin32(kAbsAttrReadOnly), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(AttrWordToWin32(kAbsAttrHidden), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(AttrWordToWin32(kAbsAttrSystem), FILE_ATTRIBUTE_SYSTEM);
    EXPECT_EQ(AttrWordToWin32(kAbsAttrArchive), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(AttrWordToWin32(0xFFFFFFFF), 0x27u);
    EXPECT_EQ(AttrWordToWin32(kAbsAttrFolder | kAbsAttrFile | kAbsAttrAlways | kAbsAttrReparsePoint |
                              kAbsAttrCompressed | kAbsAttrSparse),
              0u);
}

}  // namespace
