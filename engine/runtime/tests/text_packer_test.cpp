#include "engine/runtime/text_packer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/runtime/base64.h"
#include "testsupport/scratch_dir.h"

namespace {

using ByteString = std::vector<unsigned char>;

// zlib's own gzip reader (window bits 16 + 15): the independent check that a
// member is whole and holds the bytes it should.
bool Gunzip(const ByteString& member, ByteString* out)
{
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(member.data());
    stream.avail_in = uInt(member.size());
    out->clear();
    int status = Z_OK;
    unsigned char chunk[4096];
    while (status == Z_OK) {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        out->insert(out->end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    }
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole;
}

// The gzip program, reading the member from a file. *available tells whether
// the tool is there; the caller fails on CI without it.
bool GzipToolDecompress(const ByteString& member, ByteString* out, bool* available)
{
    *available = std::system("gzip --version >/dev/null 2>&1") == 0;
    if (!*available) return false;
    std::string path;
    const int fd = testsupport::MakeScratchFile("qm-text-packer", &path);
    if (fd < 0) return false;
    const bool written = write(fd, member.data(), member.size()) == ssize_t(member.size());
    close(fd);
    bool ok = false;
    if (written) {
        const std::string command = std::string("gzip -dc < ") + path;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            out->clear();
            unsigned char chunk[4096];
            size_t n;
            while ((n = fread(chunk, 1, sizeof chunk, pipe)) != 0) out->insert(out->end(), chunk, chunk + n);
            ok = pclose(pipe) == 0;
        }
    }
    unlink(path.c_str());
    return ok;
}

ByteString Utf16Le(const std::u16string& text)
{
    ByteString bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<unsigned char>(unit));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    return bytes;
}

std::u16string Text(const CWideCharArray& array)
{
    return array.GetCount() == 0 ? std::u16string() : std::u16string(array.ItemAt(0), array.GetCount());
}

// Decodes a PackText result (Base64 lines) back into the member bytes.
ByteString MemberOf(const std::u16string& packed)
{
    std::string narrow(packed.begin(), packed.end());
    CTypedArray<> bytes;
    EXPECT_TRUE(Base64Decode(narrow.c_str(), int32_t(narrow.size()), bytes));
    return ByteString(bytes.Data(), bytes.Data() + bytes.Count());
}

// A text that compresses poorly: random characters from a wide range.
std::u16string RandomText(size_t units, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0x20, 0xD7FF);
    std::u16string text;
    for (size_t i = 0; i < units; ++i) text.push_back(char16_t(pick(random)));
    return text;
}

void ExpectStandardHeader(const ByteString& member)
{
    ASSERT_GE(member.size(), 18u);
    const ByteString header(member.begin(), member.begin() + 10);
    EXPECT_EQ(header, (ByteString{0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0x00, 0x0B}));
}

uint32_t LE32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TEST(Crc32Test, MatchesTheStandardCrc)
{
    uint32_t table[256];
    BuildCrc32Table(table, kCrc32Polynomial);
    const z_crc_t* reference = get_crc_table();
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], reference[i]) << i;

    Crc32State state;
    Crc32Init(&state, kCrc32Polynomial);
    Crc32Update(&state, "1234", 4);
    Crc32Update(&state, nullptr, 5);  // ignored
    Crc32Update(&state, "56789", 5);
    EXPECT_EQ(Crc32Final(&state), 0xCBF43926u);

    const std::u16string random = RandomText(1000, 7);
    const ByteString bytes = Utf16Le(random);
    Crc32Init(&state, kCrc32Polynomial);
    Crc32Update(&state, bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(Crc32Final(&state), uint32_t(crc32(0, bytes.data(), uInt(bytes.size()))));
}

class GzipWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(writer.Init(9)); }

    // Writes the input in pieces of `piece` bytes into one roomy buffer.
    ByteString WriteAll(const ByteString& input, size_t piece)
    {
        ByteString out(input.size() * 2 + 1024);
        size_t produced = 0;
        size_t position = 0;
        do {
            const size_t n = std::min(piece, input.size() - position);
            uint32_t size = uint32_t(out.size() - produced);
            const bool finish = position + n == input.size();
            EXPECT_EQ(writer.Write(out.data() + produced, &size, input.data() + position, uint32_t(n), finish), Z_OK);
            produced += size;
            position += n;
        } while (position < input.size());
        out.resize(produced);
        return out;
    }

    GzipWriter writer;
};

TEST_F(GzipWriterTest, WritesAMemberThatGzipReaders)
{
    const ByteString input = Utf16Le(u"The quick brown fox jumps over the lazy dog. " + RandomText(3000, 1));
    for (size_t piece : {size_t(20), size_t(7), input.size()}) {
        ASSERT_TRUE(writer.Init(9));
        const ByteString member = WriteAll(input, piece);
        ExpectStandardHeader(member);
        EXPECT_EQ(LE32(&member[member.size() - 4]), input.size());
        EXPECT_EQ(LE32(&member[member.size() - 8]), uint32_t(crc32(0, input.data(), uInt(input.size()))));

        ByteString back;
        ASSERT_TRUE(Gunzip(member, &back)) << piece;
        EXPECT_EQ(back, input);

        bool available = false;
        const bool ok = GzipToolDecompress(member, &back, &available);
        const char* ci = std::getenv("CI");
        if (!available && ci != nullptr && std::string(ci) == "true") ADD_FAILURE() << "gzip is missing on CI";
        if (available) {
            ASSERT_TRUE(ok);
            EXPECT_EQ(back, input);
        }
    }
}

TEST_F(GzipWriterTest, ResetStartsASecondWholeMemberOnTheSameStream)
{
    const ByteString first = Utf16Le(RandomText(500, 2));
    const ByteString second = Utf16Le(u"second member " + RandomText(700, 3));
    ByteString back;
    ASSERT_TRUE(Gunzip(WriteAll(first, 64), &back));
    EXPECT_EQ(back, first);
    ASSERT_TRUE(writer.Reset());
    const ByteString member = WriteAll(second, 100);
    ExpectStandardHeader(member);
    EXPECT_EQ(LE32(&member[member.size() - 4]), second.size());
    ASSERT_TRUE(Gunzip(member, &back));
    EXPECT_EQ(back, second);

    GzipWriter unset;
    EXPECT_FALSE(unset.Reset());
}

TEST_F(GzipWriterTest, AnEmptyFinishedMemberIsValid)
{
    unsigned char out[64];
    uint32_t size = sizeof out;
    ASSERT_EQ(writer.Write(out, &size, nullptr, 0, true), Z_OK);
    ByteString member(out, out + size);
    ExpectStandardHeader(member);
    ByteString back;
    ASSERT_TRUE(Gunzip(member, &back));
    EXPECT_TRUE(back.empty());
}

TEST_F(GzipWriterTest, RefusesAHeaderThatDoesNotFit)
{
    unsigned char out[9];
    uint32_t size = sizeof out;
    EXPECT_EQ(writer.Write(out, &size, "abc", 3, true), Z_BUF_ERROR);
    EXPECT_EQ(size, 0u);
    size = 64;
    EXPECT_EQ(writer.Write(nullptr, &size, "abc", 3, true), Z_BUF_ERROR);
    EXPECT_EQ(size, 0u);

    // Nothing was taken: the header is still pending and the member whole.
    unsigned char roomy[64];
    size = sizeof roomy;
    ASSERT_EQ(writer.Write(roomy, &size, "abc", 3, true), Z_OK);
    ByteString back;
    ASSERT_TRUE(Gunzip(ByteString(roomy, roomy + size), &back));
    EXPECT_EQ(back, (ByteString{'a', 'b', 'c'}));
}

TEST_F(GzipWriterTest, APieceOrTrailerThatDoesNotFitIsReportedNotPassedOn)
{
    const ByteString input = Utf16Le(RandomText(400, 3));
    // Room for the header and a little deflate output only.
    unsigned char small[40];
    uint32_t size = sizeof small;
    EXPECT_EQ(writer.Write(small, &size, input.data(), uint32_t(input.size()), false), Z_BUF_ERROR);
    EXPECT_LE(size, sizeof small);

    ASSERT_TRUE(writer.Init(9));
    size = sizeof small;
    EXPECT_EQ(writer.Write(small, &size, input.data(), uint32_t(input.size()), true), Z_BUF_ERROR);

    // The deflate data fits but the 8 trailer bytes do not.
    ASSERT_TRUE(writer.Init(9));
    unsigned char probe[64];
    size = sizeof probe;
    ASSERT_EQ(writer.Write(probe, &size, "abc", 3, true), Z_OK);
    const uint32_t whole = size;
    ASSERT_TRUE(writer.Init(9));
    size = whole - 1;
    EXPECT_EQ(writer.Write(probe, &size, "abc", 3, true), Z_BUF_ERROR);
    EXPECT_EQ(size, whole - kGzipTrailerSize);
}

TEST(GzipWriterStateTest, WritingBeforeInitFails)
{
    GzipWriter writer;
    unsigned char out[64];
    uint32_t size = sizeof out;
    EXPECT_EQ(writer.Write(out, &size, "a", 1, true), Z_STREAM_ERROR);
    EXPECT_FALSE(writer.IsReady());
    EXPECT_FALSE(writer.Init(42));  // no such level
    EXPECT_FALSE(writer.IsReady());
}

class PackTextTest : public ::testing::Test {
protected:
    void TearDown() override { SetPackTextInitialOutputForTest(0); }

    // Checks that the packed text is Base64 lines of the width, then that it
    // holds a whole gzip member of the text's UTF-16LE bytes.
    void ExpectPacked(const std::u16string& packed, const std::u16string& text, uint32_t width)
    {
        if (width != 0) {
            size_t start = 0;
            for (;;) {
                const size_t end = packed.find(u'\n', start);
                const size_t line = (end == std::u16string::npos ? packed.size() : end) - start;
                if (end == std::u16string::npos) {
                    EXPECT_GE(line, 1u);
                    EXPECT_LE(line, width);
                    break;
                }
                EXPECT_EQ(line, width);
                start = end + 1;
            }
        } else {
            EXPECT_EQ(packed.find(u'\n'), std::u16string::npos);
        }
        const ByteString member = MemberOf(packed);
        ExpectStandardHeader(member);
        ByteString back;
        ASSERT_TRUE(Gunzip(member, &back));
        EXPECT_EQ(back, Utf16Le(text));
    }
};

TEST_F(PackTextTest, AnEmptyTextGivesAnEmptyResult)
{
    CWideCharArray result;
    ASSERT_TRUE(result.InsertAt(u"old", 0, 3));
    bool cut = true;
    EXPECT_TRUE(PackText(u"", -1, 80, result, &cut));
    EXPECT_EQ(result.GetCount(), 0u);
    EXPECT_FALSE(cut);
    EXPECT_TRUE(PackText(nullptr, 5, 80, result));
    EXPECT_EQ(result.GetCount(), 0u);
}

TEST_F(PackTextTest, PacksIntoBase64LinesOfTheWidth)
{
    const std::u16string log = u"2012-11-07 10:00:00 Scan started\n2012-11-07 10:05:00 Found 12 files\n";
    std::u16string text;
    for (int i = 0; i < 40; ++i) text += log;
    text += RandomText(300, 11);
    for (uint32_t width : {80u, 1u, 7u}) {
        CWideCharArray result;
        ASSERT_TRUE(PackText(text.c_str(), -1, width, result));
        ExpectPacked(Text(result), text, width);
    }
    CWideCharArray result;
    ASSERT_TRUE(PackText(text.c_str(), 10, 80, result));  // an explicit length
    ExpectPacked(Text(result), text.substr(0, 10), 80);
}

TEST_F(PackTextTest, ALongTextWithoutLineWidthIsNotCut)
{
    // About 60000 Base64 characters, far beyond any fixed line limit.
    const std::u16string text = RandomText(20000, 5);
    CWideCharArray result;
    bool cut = true;
    ASSERT_TRUE(PackText(text.c_str(), int32_t(text.size()), 0, result, &cut));
    EXPECT_FALSE(cut);
    EXPECT_GT(result.GetCount(), 20000u);
    ExpectPacked(Text(result), text, 0);
}

TEST_F(PackTextTest, OutputSpaceGrowsUntilTheMemberIsWhole)
{
    const std::u16string text = RandomText(5000, 9);
    for (uint32_t start : {1u, 10u, 64u, 1000u}) {
        SetPackTextInitialOutputForTest(start);
        CWideCharArray result;
        ASSERT_TRUE(PackText(text.c_str(), -1, 80, result)) << start;
        ExpectPacked(Text(result), text, 80);
    }
}

TEST_F(PackTextTest, ATextBeyondTheLimitIsPackedCutAndSaysSo)
{
    std::u16string text(kPackTextMaxUnits + 3, u'x');
    text[kPackTextMaxUnits - 1] = u'y';
    CWideCharArray result;
    bool cut = false;
    ASSERT_TRUE(PackText(text.c_str(), int32_t(text.size()), 80, result, &cut));
    EXPECT_TRUE(cut);
    ExpectPacked(Text(result), text.substr(0, kPackTextMaxUnits), 80);
}

}  // namespace
