/*
 * Checks how settings records become bytes and come back, from the bare record format up to a
 * store that saves to a real file. The format tests append records to an image and parse it again
 * through a collecting callback, comparing both the exact bytes and the recovered pairs. The
 * storage tests share a fixture that makes a scratch folder and opens stores over a path in it, so
 * one store can write a file and a later one can load it. A save has happened by the time a set
 * call returns, which is why many tests read the file while the store is still open. The last test
 * drives the checksum encoding directly, without a store.
 */
#include "engine/objects/cfg_storage_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/objects/cfg_storage_encoding.h"
#include "engine/objects/tests/cfg_test_env.h"
#include "testsupport/scratch_dir.h"

namespace {

using cfg_test::ReadFileBytes;
using cfg_test::Wide;
using cfg_test::WriteFileBytes;

// The sets differ in two places: bits 0x10 and 0x20 choose plain and encoded content, and bits
// 0x40 and 0x80 choose text and binary records. kFileEither carries both encoding bits, 0x30.
constexpr uint32_t kFileText = kCfgFile | kCfgPlainAccepted | kCfgTextForm | kCfgUserLayer;      // 0x154
constexpr uint32_t kFileEncodedText = kCfgFile | kCfgEncoded | kCfgTextForm | kCfgUserLayer;     // 0x164
constexpr uint32_t kFileEither = kCfgFile | kCfgEncodingMask | kCfgTextForm | kCfgUserLayer;     // 0x174
constexpr uint32_t kFileBinary = kCfgFile | kCfgPlainAccepted | kCfgBinaryForm | kCfgUserLayer;  // 0x194

// The count is passed explicitly because binary images hold zero bytes, at which a plain C string
// conversion would stop.
std::string Str(const CTypedArray<>& image)
{
    return std::string(reinterpret_cast<const char*>(image.Data()), image.Count());
}

// The pointer borrows the string's buffer, so the string must outlive its use, and the length has
// to be passed separately.
const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Without this overload a literal would convert to a temporary std::string. Pointers kept in the
// case tables below would then dangle, and "en\0" would lose its embedded terminator.
const uint8_t* U8(const char* literal) { return reinterpret_cast<const uint8_t*>(literal); }

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The lines of a text image, sorted: records come in table order, which
// readers do not depend on.
std::vector<std::string> SortedLines(const std::string& image)
{
    // For "a=1\nb=2\n" the line ends are found at 3 and 7, giving "a=1" and "b=2", and start
    // finishes at 8, the image size, so nothing is left over.
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = image.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(image.substr(start, end - start));
    // Bytes after the last line end get a marker, so an image that lacks its final line end cannot
    // compare equal to the expected lines.
    if (start < image.size()) lines.push_back(image.substr(start) + "<unterminated>");
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The parser's record callback, with the destination vector passed as context. Names and values
// arrive as pointer and length, and are copied so that the pairs outlive the image. It returns
// true for each record, and tests that expect several pairs rely on the parser carrying on after
// that.
bool Collect(void* context, const uint8_t* name, uint32_t nameLength, const uint8_t* value, uint32_t valueLength)
{
    static_cast<Pairs*>(context)->emplace_back(std::string(reinterpret_cast<const char*>(name), nameLength),
                                               std::string(reinterpret_cast<const char*>(value), valueLength));
    return true;
}

// Uses the same separator and line end bytes as the tests that write records; the two sides must
// agree, or escapes would decode to other bytes.
Pairs ParseText(const std::string& image)
{
    Pairs pairs;
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so cannot be
    // used in a function that returns one.
    EXPECT_TRUE(CfgParseTextImage(U8(image), uint32_t(image.size()), '=', '\n', '\r', Collect, &pairs));
    return pairs;
}

TEST(CfgTextFormTest, EscapesLineEndsSeparatorAndEscapeBytes)
{
    // Line feed, carriage return and the separator are written as 0x01, 0x02 and 0x03. A value
    // byte from 0x01 to 0x04 becomes 0x04 followed by its digit, so 0x02 is written as 0x04 '2'.
    // The literals are split because a hex escape takes in all hex digits after it: "\x01b" would
    // be the single byte 0x1B.
    const struct {
        std::string value;
        std::string written;
    } cases[] = {
        {"a\nb\rc=d", std::string("v=a\x01"
                                  "b\x02"
                                  "c\x03"
                                  "d\n")},
        {std::string("\x01\x02\x03\x04", 4), std::string("v=\x04"
                                                         "1\x04"
                                                         "2\x04"
                                                         "3\x04"
                                                         "4\n")},
        {std::string("x\x04y", 3), std::string("v=x\x04"
                                               "4y\n")},
        {"plain", "v=plain\n"},
    };
    for (const auto& c : cases) {
        CTypedArray<> image;
        ASSERT_TRUE(
            CfgAppendTextRecord(image, "v", 1, kCfgTypeText, U8(c.value), uint32_t(c.value.size()), '=', '\n', '\r'));
        EXPECT_EQ(Str(image), c.written);
        // Reading the image back shows that the escapes can be undone, which the comparison of
        // written bytes alone would not.
        const Pairs back = ParseText(Str(image));
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].second, c.value);
    }
}

TEST(CfgTextFormTest, WritesEachTypeAsText)
{
    // Little-endian 0xFFFFFFFE. Read as unsigned it is 4294967294, as signed it is -2; its first
    // two bytes alone, 0xFFFE, are also -2 when signed.
    const uint8_t minusTwo[4] = {0xFE, 0xFF, 0xFF, 0xFF};
    // Only the top bit is set, which is 2^63. A conversion that passed through a signed 64-bit
    // integer would print it as negative.
    const uint8_t big[8] = {0, 0, 0, 0, 0, 0, 0, 0x80};
    // UTF-16 'h', U+00E9 and a terminator. The text form is UTF-8, so U+00E9 becomes the two bytes
    // C3 A9, and the terminator is dropped.
    const uint8_t wide[] = {'h', 0, 0xE9, 0, 0, 0};
    const struct {
        uint32_t type;
        const uint8_t* data;
        uint32_t length;
        std::string written;
    } cases[] = {
        {kCfgTypeBinary, U8("ab"), 2, "k=YWI\x03\n"},  // Base64 padding is a separator
        {kCfgTypeUnsigned, minusTwo, 4, "k=4294967294\n"},
        {kCfgTypeSigned, minusTwo, 4, "k=-2\n"},
        {kCfgTypeSigned, minusTwo, 2, "k=-2\n"},  // sign-extended from its length
        {kCfgTypeUnsigned, big, 8, "k=9223372036854775808\n"},
        {kCfgTypeUnsigned, U8("123456789"), 9, "k=\n"},  // no integer that long
        {kCfgTypeWideText, wide, 6, "k=h\xC3\xA9\n"},
        {kCfgTypeText, U8("en\0"), 3, "k=en\n"},  // a kept terminator is not written
    };
    for (const auto& c : cases) {
        CTypedArray<> image;
        ASSERT_TRUE(CfgAppendTextRecord(image, "k", 1, c.type, c.data, c.length, '=', '\n', '\r'));
        EXPECT_EQ(Str(image), c.written) << c.type;
    }
}

TEST(CfgTextFormTest, ReaderSkipsIncompleteLinesAndAcceptsBothLineEnds)
{
    // The first separator splits a line, so "a=b=c" gives the value "b=c". Lines with an empty
    // name, an empty value or no separator yield no pair, and neither does the empty line between
    // '\r' and '\n'. The last line counts even though nothing ends it.
    const Pairs pairs = ParseText("a=b=c\n=x\nk=\nnoseparator\r\nw=1\r\nz=2\rlast=end");
    const Pairs expected = {{"a", "b=c"}, {"w", "1"}, {"z", "2"}, {"last", "end"}};
    EXPECT_EQ(pairs, expected);
    // An empty image is no error: ParseText also expects the parser to answer true here.
    EXPECT_TRUE(ParseText("").empty());

    // Without a second line end, 0x02 reads as the first.
    Pairs single;
    const std::string image =
        "v=a\x02"
        "b\n";
    // Passing 0 as the second line end means there is none. With '\r' in that place the same 0x02
    // would decode to '\r', as in the escape test.
    ASSERT_TRUE(CfgParseTextImage(U8(image), uint32_t(image.size()), '=', '\n', 0, Collect, &single));
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].second, "a\nb");
}

TEST(CfgBinaryFormTest, WritesRecordsAndStopsAtATruncatedOne)
{
    CTypedArray<> image;
    ASSERT_TRUE(CfgAppendBinaryRecord(image, "ab", 2, U8("xyz"), 3));
    ASSERT_TRUE(CfgAppendBinaryRecord(image, "c", 1, U8("q"), 1));
    // Each record is two 4-byte little-endian lengths, name then value, followed by the bytes of
    // both with no separator or terminator. The sizes are 8+2+3 and 8+1+1, 23 bytes together,
    // given explicitly because the literal contains zero bytes.
    EXPECT_EQ(Str(image), std::string("\x02\0\0\0\x03\0\0\0abxyz\x01\0\0\0\x01\0\0\0"
                                      "cq",
                                      23));

    std::string bytes = Str(image);
    Pairs pairs;
    CfgParseBinaryImage(U8(bytes), uint32_t(bytes.size()), Collect, &pairs);
    EXPECT_EQ(pairs, (Pairs{{"ab", "xyz"}, {"c", "q"}}));

    // A last record claiming more bytes than remain.
    std::string cut = bytes + std::string(
                                  "\x01\0\0\0\xFF\0\0\0"
                                  "d",
                                  9);
    // The appended header announces a 1-byte name and 255 value bytes, but the image ends after
    // the name. The two complete records before it must still be delivered.
    pairs.clear();
    CfgParseBinaryImage(U8(cut), uint32_t(cut.size()), Collect, &pairs);
    EXPECT_EQ(pairs, (Pairs{{"ab", "xyz"}, {"c", "q"}}));

    // A name length of 0 ends the image.
    std::string ended = std::string("\0\0\0\0\0\0\0\0", 8) + bytes;
    // The valid records come after the zero header here, so an empty result shows that parsing
    // stopped there instead of skipping 8 bytes and going on.
    pairs.clear();
    CfgParseBinaryImage(U8(ended), uint32_t(ended.size()), Collect, &pairs);
    EXPECT_TRUE(pairs.empty());
}

// Gives each test its own folder and a default file path in it. The file itself is not created, so
// a test starts without one unless it writes it.
class CfgFileStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testsupport::MakeScratchFolder("qm-cfgfile");
        ASSERT_FALSE(folder.empty());
        path = folder + "/settings.cfg";
    }
    void TearDown() override
    {
        // The error_code overload reports a failed removal without throwing, so cleanup cannot
        // break off the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // A store over one file storage at `file`.
    std::unique_ptr<CACfgCore> Open(uint32_t flags, const std::string& file, CCfgEncodingLayer* encoding = nullptr)
    {
        std::unique_ptr<CACfgCore> store(CACfgCore::Create());
        // Kept in the fixture so that the buffer behind spec.location outlives this call. The next
        // Open replaces it.
        wide = Wide(file);
        CfgStorageSpec spec;
        spec.location = wide.c_str();
        spec.encoding = encoding;
        // With kCfgLoadAtOnce a file that cannot be loaded makes this fail, so a null result is
        // how the tests see a refused file. Without that flag a missing file is no obstacle.
        if (!store->AddStorage(flags, spec)) return nullptr;
        return store;
    }

    // Answers "<absent>" when the value cannot be read, which keeps that case apart from a value
    // that is empty. Made for short values, since the buffer holds 64 bytes.
    std::string Text(CACfgCore* store, const char* name)
    {
        char text[64] = {};
        if (!CfgGetText(store, name, text, sizeof text, kCfgUserMask)) return "<absent>";
        return text;
    }

    std::string folder;
    std::string path;
    std::u16string wide;
};

TEST_F(CfgFileStorageTest, TextValuesWithLineEndsRoundTripThroughTheFile)
{
    // Contains each byte that the text form has to escape, so one missing escape would split the
    // record or change the value.
    const std::string tricky = "line1\nline2\rkey=value\x01\x02\x03\x04";
    {
        auto store = Open(kFileText, path);
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(store->SetValue("tricky", tricky.data(), uint32_t(tricky.size()), kCfgTypeText, kCfgUserMask));
        ASSERT_TRUE(CfgSetInt(store.get(), "count", 12, kCfgUserMask));
    }
    const std::string file = ReadFileBytes(path);
    // The carriage return in the value is stored as 0x02, so a raw one would mean it was written
    // unescaped.
    EXPECT_EQ(file.find('\r'), std::string::npos);
    EXPECT_NE(file.find("count=12\n"), std::string::npos);

    auto store = Open(kFileText | kCfgLoadAtOnce, path);
    ASSERT_NE(store, nullptr);
    // The pointer from GetValue is used between BeginRead and EndRead, and the bytes are copied
    // into a string before the read ends. The length comes from size, not from a terminator.
    store->BeginRead();
    uint32_t size = 0;
    const void* data = store->GetValue("tricky", &size, kCfgTypeText, kCfgUserMask);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), tricky);
    store->EndRead();
    EXPECT_EQ(CfgGetInt(store.get(), "count", 0, kCfgUserMask), 12u);
}

TEST_F(CfgFileStorageTest, AValueSetBackToItsDefaultLeavesTheFile)
{
    {
        auto store = Open(kFileText, path);
        // Records 2 as the default of "tries". The file then holds just the values that differ
        // from their defaults: 5 is written, and setting 2 again takes the line out.
        ASSERT_TRUE(CfgSetInt(store.get(), "tries", 2, kCfgDefaultValue | kCfgUserMask));
        ASSERT_TRUE(CfgSetInt(store.get(), "other", 0, kCfgDefaultValue | kCfgUserMask));
        ASSERT_TRUE(CfgSetInt(store.get(), "tries", 5, kCfgUserMask));
        ASSERT_TRUE(CfgSetInt(store.get(), "other", 1, kCfgUserMask));
        EXPECT_EQ(SortedLines(ReadFileBytes(path)), (std::vector<std::string>{"other=1", "tries=5"}));
        ASSERT_TRUE(CfgSetInt(store.get(), "tries", 2, kCfgUserMask));
        EXPECT_EQ(ReadFileBytes(path), "other=1\n");
        // Every value at its default: the file is rewritten empty, not left
        // with the last values in it.
        ASSERT_TRUE(CfgSetInt(store.get(), "other", 0, kCfgUserMask));
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(ReadFileBytes(path), "");
    }
    // At the next start the value is absent, so its default applies.
    auto store = Open(kFileText, path);
    // The default of 2 was given to the first store and never written, so this new store knows
    // nothing of it and answers the fallback, 77.
    EXPECT_EQ(CfgGetInt(store.get(), "tries", 77, kCfgUserMask), 77u);
    store->SetNoSave(true);
}

TEST_F(CfgFileStorageTest, NothingToSaveAndNoFileCreatesNoFile)
{
    auto store = Open(kFileText, path);
    ASSERT_TRUE(CfgSetInt(store.get(), "tries", 2, kCfgDefaultValue | kCfgUserMask));
    // The value equals its default, so there is no record to write. Unlike the case above there is
    // no older file whose contents would have to be cleared.
    ASSERT_TRUE(CfgSetInt(store.get(), "tries", 2, kCfgUserMask));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(CfgFileStorageTest, SavingFirstReadsTheFileSoItsOtherValuesStay)
{
    WriteFileBytes(path, "kept=1\nchanged=1\n");
    auto store = Open(kFileText, path);  // not loaded yet
    // The store knows just "changed" when this save begins. Writing its table alone would drop
    // "kept" from the file, so the save has to merge the file in first, with the new value winning
    // over the 1 on disk.
    ASSERT_TRUE(CfgSetText(store.get(), "changed", "2", kCfgUserMask));
    EXPECT_EQ(SortedLines(ReadFileBytes(path)), (std::vector<std::string>{"changed=2", "kept=1"}));
}

TEST_F(CfgFileStorageTest, EncodedFilesAreSealedAndPlainOnesAcceptedOnlyWhenAllowed)
{
    // The stores get a plain pointer and share this one layer, both at the same time and one after
    // another.
    CCfgEncodingLayer* encoding = GetCfgFileEncoding();
    {
        auto store = Open(kFileEncodedText, path, encoding);
        ASSERT_TRUE(CfgSetText(store.get(), "a", "1", kCfgUserMask));
    }
    std::string sealed = ReadFileBytes(path);
    EXPECT_EQ(sealed.substr(0, 4), "QMC1");
    // The header comes first and the text image follows it unchanged, so the record can be
    // compared directly.
    EXPECT_EQ(sealed.substr(CCfgChecksumEncoding::kHeaderSize), "a=1\n");
    auto reread = Open(kFileEncodedText | kCfgLoadAtOnce, path, encoding);
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(Text(reread.get(), "a"), "1");
    reread->SetNoSave(true);

    // A plain file: refused without 0x10, read with it, then saved plain.
    WriteFileBytes(path, "a=plain\n");
    EXPECT_EQ(Open(kFileEncodedText | kCfgLoadAtOnce, path, encoding), nullptr);
    auto accepted = Open(kFileEither | kCfgLoadAtOnce, path, encoding);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(Text(accepted.get(), "a"), "plain");
    ASSERT_TRUE(CfgSetText(accepted.get(), "b", "2", kCfgUserMask));
    EXPECT_EQ(SortedLines(ReadFileBytes(path)), (std::vector<std::string>{"a=plain", "b=2"}));

    // A sealed file whose bytes were damaged does not decode.
    sealed[sealed.size() - 2] ^= 1;
    WriteFileBytes(path, sealed);
    EXPECT_EQ(Open(kFileEncodedText | kCfgLoadAtOnce, path, encoding), nullptr);
}

TEST_F(CfgFileStorageTest, MissingEmptyOrBinaryFilesLoadByTheirRules)
{
    EXPECT_EQ(Open(kFileText | kCfgLoadAtOnce, path), nullptr);  // missing
    WriteFileBytes(path, "");
    EXPECT_EQ(Open(kFileText | kCfgLoadAtOnce, path), nullptr);  // empty
    EXPECT_EQ(Open(kFileText | kCfgLoadAtOnce, ""), nullptr);    // no path

    {
        // No kCfgLoadAtOnce here: the file is still the empty one written above, which a load at
        // once would refuse.
        auto store = Open(kFileBinary, path);
        const uint8_t bytes[3] = {1, 2, 3};
        ASSERT_TRUE(store->SetValue("bin", bytes, 3, kCfgTypeBinary, kCfgUserMask));
    }
    // Two 4-byte lengths of 3, then the 3-byte name and the 3 value bytes: 8+3+3 = 14.
    EXPECT_EQ(ReadFileBytes(path), std::string("\x03\0\0\0\x03\0\0\0"
                                               "bin\x01\x02\x03",
                                               14));
    auto store = Open(kFileBinary | kCfgLoadAtOnce, path);
    ASSERT_NE(store, nullptr);
    store->BeginRead();
    uint32_t size = 0;
    const auto* data = static_cast<const uint8_t*>(store->GetValue("bin", &size, kCfgTypeBinary, kCfgUserMask));
    // Must come before data[2] is read, as it ends the test if fewer than three bytes came back.
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(data[2], 3);
    store->EndRead();
    store->SetNoSave(true);
}

TEST_F(CfgFileStorageTest, AFailedWriteIsReported)
{
    // Two folder levels, "a" and "a/b", are missing, so kCfgCreateFolder has to make the whole
    // chain and not just the last folder.
    const std::string nested = folder + "/a/b/settings.cfg";
    auto store = Open(kFileText, nested);
    // The failed save comes back through the set call, so a caller learns of it at once.
    EXPECT_FALSE(CfgSetText(store.get(), "x", "1", kCfgUserMask));  // the folder is missing
    store->SetNoSave(true);

    auto creating = Open(kFileText | kCfgCreateFolder, nested);
    EXPECT_TRUE(CfgSetText(creating.get(), "x", "1", kCfgUserMask));
    EXPECT_EQ(ReadFileBytes(nested), "x=1\n");
}

TEST_F(CfgFileStorageTest, SharedFoldersGetPrivateFilesAndPlantedLinksAreReplaced)
{
    const std::string shared = folder + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    // The mode given to mkdir is reduced by the process umask, so chmod sets it exactly: writable
    // by everyone, with the sticky bit that marks a shared folder such as /tmp.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string victim = folder + "/victim";
    WriteFileBytes(victim, "precious");
    const std::string target = shared + "/settings.cfg";
    ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);

    auto store = Open(kFileText, target);
    ASSERT_TRUE(CfgSetText(store.get(), "x", "1", kCfgUserMask));
    store->SetNoSave(true);

    EXPECT_EQ(ReadFileBytes(victim), "precious");  // the link was not followed
    struct stat st;
    // lstat looks at the entry itself. stat would follow a link and report the regular file behind
    // it, so the check below would pass even if the link were still there.
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFileBytes(target), "x=1\n");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), std::filesystem::directory_iterator()), 1);
}

TEST(CfgChecksumEncodingTest, SealsAndOpensImages)
{
    CCfgChecksumEncoding encoding;
    const std::string image = "a=1\n";
    uint32_t length = 0;
    // Transform is called twice: with a null output it just reports the length needed, then the
    // caller provides a buffer of that size and calls again.
    ASSERT_TRUE(encoding.Transform(kCfgEncode, image.data(), uint32_t(image.size()), nullptr, &length));
    ASSERT_EQ(length, image.size() + CCfgChecksumEncoding::kHeaderSize);
    std::string sealed(length, '\0');
    ASSERT_TRUE(encoding.Transform(kCfgEncode, image.data(), uint32_t(image.size()), sealed.data(), &length));

    // Trailing bytes (a fixed buffer's zero fill) do not matter.
    const std::string padded = sealed + std::string(5, '\0');
    uint32_t opened = 0;
    // The result length is 4, that of the image, although the input is 5 bytes longer than what
    // was sealed.
    ASSERT_TRUE(encoding.Transform(kCfgDecode, padded.data(), uint32_t(padded.size()), nullptr, &opened));
    std::string back(opened, '\0');
    ASSERT_TRUE(encoding.Transform(kCfgDecode, padded.data(), uint32_t(padded.size()), back.data(), &opened));
    EXPECT_EQ(back, image);

    std::string wrongMark = sealed;
    wrongMark[0] = 'X';
    std::string damaged = sealed;
    // The final byte is the line end 0x0A, which becomes 0x2A. The header stays intact, so this is
    // a mismatch between header and contents.
    damaged.back() ^= 0x20;
    const std::string shortened = sealed.substr(0, sealed.size() - 1);
    for (const std::string& bad : {wrongMark, damaged, shortened}) {
        uint32_t n = 0;
        // The length query alone already fails, so a caller finds out before providing a buffer.
        EXPECT_FALSE(encoding.Transform(kCfgDecode, bad.data(), uint32_t(bad.size()), nullptr, &n));
    }
    uint32_t n = 0;
    // An empty image cannot be sealed; zero length is an error and not an image made of a header
    // alone.
    EXPECT_FALSE(encoding.Transform(kCfgEncode, image.data(), 0, nullptr, &n));
}

}  // namespace
