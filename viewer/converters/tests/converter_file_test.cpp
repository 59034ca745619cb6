/*
 * Tests the C-style file calls and the CResFile that serves the embedded files. OpenConverterFile
 * gives an IFile that has to go back through CloseConverterFile, and these calls report failure in
 * errno; a CResFile used directly reports through GetError instead. The unpacked resources are
 * compared with their source files.
 */
#include "viewer/converters/converter_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "viewer/converters/tests/converter_test_support.h"
#include "viewer/converters/res_file.h"

using namespace converter_test;

TEST(OpenConverterFile, ServesEmbeddedFilesByNameAndLocalFilesOtherwise)
{
    struct Case {
        const char* name;
        const char* mode;
        bool opens;
        int errnoAfter;
        const char16_t* embeddedName;  // null: a local file or none
    } cases[] = {
        {"/some/where/WVHTML.XML", "rb", true, 0, u"wvHtml.xml"},
        {"wvHtml.xml", "rb", true, 0, u"wvHtml.xml"},
        {"x/docx2html_ie.XSLT", "rb", true, 0, u"DocX2Html_IE.xslt"},
        {"", "rb", false, EINVAL, nullptr},
        {"wvHtml.xml", "", false, EINVAL, nullptr},
        {nullptr, "rb", false, EINVAL, nullptr},
        {"/nonexistent/quill/file.doc", "rb", false, ENOENT, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(none)");
        // No case expects this value, so an errno of 0 afterwards shows that a successful open
        // cleared it.
        errno = 1234;
        IFile* file = OpenConverterFile(c.name, c.mode);
        EXPECT_EQ(file != nullptr, c.opens);
        EXPECT_EQ(errno, c.errnoAfter);
        if (file && c.embeddedName) {
            EXPECT_EQ(file->GetName(), c.embeddedName);
        }
        if (file) {
            EXPECT_EQ(CloseConverterFile(file), 0);
        }
    }
    const std::string folder = ScratchFolder("local");
    WriteBytes(folder + "/plain.bin", Bytes{1, 2, 3});
    IFile* local = OpenConverterFile((folder + "/plain.bin").c_str(), "rb");
    ASSERT_NE(local, nullptr);
    unsigned char buffer[8];
    // 8 bytes asked of a 3-byte file: a short count, not a failure.
    EXPECT_EQ(ReadConverterFile(buffer, 1, 8, local), 3u);
    EXPECT_EQ(local->GetName(), u"");
    EXPECT_EQ(CloseConverterFile(local), 0);
}

TEST(OpenConverterFile, EmbeddedFilesUnpackToTheirText)
{
    const Bytes config = LoadEmbeddedFile(1);
    const Bytes stylesheet = LoadEmbeddedFile(2);
    const std::string source = std::string(QM_CONVERTER_SOURCE_DIR) + "/resources/";
    // Byte for byte, so packed data that no longer matches its resource fails here.
    EXPECT_EQ(config, ReadBytes(source + "wvHtml.xml"));
    EXPECT_EQ(stylesheet, ReadBytes(source + "DocX2Html_IE.xslt"));
    EXPECT_TRUE(LoadEmbeddedFile(3).empty());
}

TEST(ConverterFileOperations, RefuseMissingArgumentsWithEinval)
{
    unsigned char buffer[4];
    // Cleared before each call, or the EINVAL of one call could pass for that of the next.
    errno = 0;
    EXPECT_EQ(ReadConverterFile(nullptr, 1, 4, nullptr), 0u);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(WriteConverterFile(buffer, nullptr, 4), 0u);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(TellConverterFile(nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(CloseConverterFile(nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
    // The file itself is valid, so the EINVAL below can only come from the origin 3.
    CResFile file(1);
    errno = 0;
    EXPECT_EQ(SeekConverterFile(&file, 0, 3), -1);
    EXPECT_EQ(errno, EINVAL);
    // Writing the embedded file: errno 13 from its GetError.
    EXPECT_EQ(WriteConverterFile(buffer, &file, 4), 0u);
    EXPECT_EQ(errno, EACCES);
}

TEST(CResFile, ReadsWholeItemsAndClampsSeeks)
{
    CResFile file(1);
    ASSERT_TRUE(file.IsOpen());
    // Origin 2 counts from the end, so Tell after a seek of 0 gives the size.
    const int32_t size = [&] {
        file.Seek(0, 2);
        return file.Tell();
    }();
    EXPECT_GT(size, 1000);
    // 10 bytes left, 4 x 3 asked: 10 copied, 2 whole items, then nothing.
    ASSERT_EQ(file.Seek(-10, 2), 0);
    unsigned char buffer[12];
    EXPECT_EQ(file.Read(buffer, 4, 3), 2u);
    // The position moves by the 10 bytes copied, not by the 8 that make up the whole items.
    EXPECT_EQ(file.Tell(), size);
    EXPECT_EQ(file.Read(buffer, 4, 3), 0u);
    // An item size of 0 gives 0 items instead of a division by zero.
    EXPECT_EQ(file.Read(buffer, 0, 3), 0u);

    EXPECT_EQ(file.Seek(-5, 0), 0);
    EXPECT_EQ(file.Tell(), 0);
    EXPECT_EQ(file.Seek(100, 2), 0);  // past the end stays there
    EXPECT_EQ(file.Tell(), size + 100);
    EXPECT_EQ(file.Read(buffer, 1, 4), 0u);
    // An unknown origin is refused with -1, unlike an offset out of range, which is accepted
    // above.
    EXPECT_EQ(file.Seek(0, 7), -1);
    EXPECT_EQ(file.GetError(), EINVAL);
    EXPECT_EQ(file.Write(buffer, 1, 1), 0u);
    EXPECT_EQ(file.GetError(), EACCES);

    CResFile none(3);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(none.GetError(), ENOENT);
}
