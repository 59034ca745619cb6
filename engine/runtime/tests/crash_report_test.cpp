/*
 * Exercises exception names, hex lines, the heap scan, dump writing, dump embedding and the report
 * layout. The first tests call plain functions with their own buffers; the CrashReportTest ones
 * share the state block that the base fixture makes. There WriteCrashDump puts the file's path
 * into the state, and AppendEmbeddedDump, which is given no path, must run after it. The embedded
 * text is checked by undoing it in steps: DecodeSection gives packed bytes, Gunzip unpacks them
 * and U32 reads single fields.
 */
#include "engine/runtime/crash_report.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/crash_dump.h"
#include "engine/runtime/crash_identity.h"
#include "engine/runtime/crash_state.h"
#include "engine/runtime/tests/crash_test_support.h"
#include "platform/win32/crash_file_api.h"
#include "platform/win32/crash_signal_api.h"
#include "testsupport/scratch_dir.h"

namespace {

// The buffer is far larger than the two or so lines the tests produce, since HexDumpLines refuses
// to start a line without generous room left. The result is cut to the length reported through
// used.
std::string Hex(const std::vector<unsigned char>& bytes, int indent)
{
    std::string out(4096, '\0');
    size_t used = 0;
    EXPECT_TRUE(HexDumpLines(bytes.data(), static_cast<uint32_t>(bytes.size()), indent, out.data(), out.size(), &used));
    out.resize(used);
    return out;
}

// Reverses the report's encoding of the embedded dump.
std::vector<unsigned char> DecodeSection(const std::string& text)
{
    // A character's index here is its 5-bit value, so the order matters as much as the set: '1' is
    // 0, 'A' is 8 and 'Z' is 31.
    const std::string alphabet = "12346789ABCDEFGHIJKLMNPQRTUVWXYZ";
    std::string chars;
    for (char c : text)
        if (c != '\r' && c != '\n') chars.push_back(c);
    std::vector<unsigned char> bytes;
    // Eight characters carry 40 bits, which is five bytes, lowest bits first. A shorter last group
    // yields only its whole bytes: two characters hold 10 bits and give one byte, so "21" is 1 | 0
    // << 5 and decodes to 0x01.
    for (size_t at = 0; at < chars.size(); at += 8) {
        const size_t n = chars.size() - at < 8 ? chars.size() - at : 8;
        uint64_t value = 0;
        for (size_t i = 0; i < n; ++i) value |= static_cast<uint64_t>(alphabet.find(chars[at + i])) << (5 * i);
        const size_t count = n * 5 / 8;
        for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
    return bytes;
}

// The output is limited to 1 MiB and inflated in one call, so a larger dump fails the Z_STREAM_END
// expectation instead of being cut off unnoticed.
std::vector<unsigned char> Gunzip(const std::vector<unsigned char>& packed)
{
    z_stream z{};
    // Window bits of 15 plus 16 make zlib expect a gzip header and trailer rather than its own
    // format.
    EXPECT_EQ(inflateInit2(&z, 16 + 15), Z_OK);
    std::vector<unsigned char> out(1 << 20);
    z.next_in = const_cast<unsigned char*>(packed.data());
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    EXPECT_EQ(rc, Z_STREAM_END);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// Reads a little-endian value: 05 00 00 C0 gives 0xC0000005. The caller must make sure that four
// bytes exist at the offset. The top byte is widened to unsigned before its shift so that it can't
// land in the sign bit of an int.
uint32_t U32(const std::vector<unsigned char>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Adds what dump and report writing need on top of the base fixture: a scratch folder, a program
// path and a prepared compressor. No support address is stored.
class CrashReportTest : public crash_test::CrashStateFixture {
protected:
    CrashReportTest() : CrashStateFixture("") {}

    void SetUp() override
    {
        CrashStateFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the lines below would go on with a null state.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(scratch.IsValid());
        std::strcpy(state->tempFolder, (scratch.Path() + "/").c_str());
        const char16_t program[] = u"/usr/bin/quillmend";
        // The size of the array includes the 16-bit terminator, so the copied path ends properly.
        std::memcpy(state->modulePath, program, sizeof(program));
        state->gzip.Init(9);
    }
    void TearDown() override
    {
        // This has to come before the base TearDown, because the path lives in the state block
        // that it destroys. The state is null when SetUp failed, and TearDown runs even then.
        if (state != nullptr && state->dumpPath[0] != '\0') CrashDeleteFile(state->dumpPath);
        CrashStateFixture::TearDown();
    }
    // Being a member, the folder exists before SetUp and is destroyed only after TearDown has
    // deleted the dump.
    testsupport::ScratchDir scratch{"qm-crashreport"};
};

}  // namespace

TEST(CrashReport, ExceptionNamesFollowTheTable)
{
    EXPECT_STREQ(CrashExceptionName(0xc0000005), "Access violation");
    EXPECT_STREQ(CrashExceptionName(0xc00000fd), "Stack overflow");
    EXPECT_STREQ(CrashExceptionName(0x1210120c), "Unexpected exception");
    // 0xc000001d and 0x12101209 share a name; each code finds its own row.
    EXPECT_STREQ(CrashExceptionName(0x12101209), "Illegal instruction");
    // A code without a row gives null, not a general text; "Unexpected exception" above belongs to
    // a row of its own.
    EXPECT_EQ(CrashExceptionName(0xdeadbeef), nullptr);
}

TEST(CrashReport, HexDumpLinesShowBytesAndPrintableCharacters)
{
    // Seventeen bytes make one full line of sixteen and a second line with a single byte, which
    // shows the padding.
    std::vector<unsigned char> bytes = {'A', 'z', '{', ' ', 0x00, 0x80, '0', '!', 'a',
                                        'b', 'c', 'd', 'e', 'f',  'g',  'h', 'Q'};
    const std::string text = Hex(bytes, 2);
    char address[16];
    // Only the low 32 bits of the address are printed, as eight hex digits.
    std::snprintf(address, sizeof(address), "%.8X", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bytes.data())));
    char address2[16];
    std::snprintf(address2, sizeof(address2), "%.8X",
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bytes.data() + 16)));
    // In the text column '{', the space, 0x00 and 0x80 all turn into '?', while '!' stays. The
    // second line lacks fifteen bytes, so its hex column is padded with 15 * 3 = 45 spaces and its
    // text column with 15.
    const std::string expected = std::string("  ") + address +
                                 " 41 7A 7B 20 00 80 30 21 61 62 63 64 65 66 67 68 Az????0!abcdefgh\r\n" + "  " +
                                 address2 + " 51 " + std::string(45, ' ') + "Q" + std::string(15, ' ') + "\r\n";
    EXPECT_EQ(text, expected);
}

TEST(CrashReport, HexDumpNeedsRoomForALine)
{
    const unsigned char bytes[32] = {};
    char out[600];
    size_t used = 400;  // 200 left: below 257
    EXPECT_FALSE(HexDumpLines(bytes, 32, 0, out, sizeof(out), &used));
    used = 600 - 300;  // one line fits, the second would start below 256
    EXPECT_FALSE(HexDumpLines(bytes, 32, 0, out, sizeof(out), &used));
    // An unindented line takes 8 + 1 + 48 + 16 + 2 = 75 characters. Of the 300 free ones 225
    // remain, too few to start the second line. The call fails, yet the finished line stays
    // counted: used is 375.
    EXPECT_EQ(used, 600u - 300u + 75u);
}

TEST(CrashReport, HeapReferencesAreShownOnceAndFollowedDeeper)
{
    // A "heap" of 256 bytes; the stack holds two pointers to the same place
    // and the heap bytes point further into the heap.
    alignas(8) unsigned char heap[256] = {};
    // Eight letters read as one value, such as 0x6867666564636261, are no address inside the
    // array, so the filler adds no references of its own.
    for (int i = 0; i < 256; ++i) heap[i] = static_cast<unsigned char>('a' + i % 26);
    const uint64_t inner = reinterpret_cast<uint64_t>(heap + 200);
    std::memcpy(heap + 64, &inner, 8);
    const uint64_t stack[3] = {reinterpret_cast<uint64_t>(heap + 64), reinterpret_cast<uint64_t>(heap + 64), 12345};
    // The array needs spare entries because showing a range from the middle of a block splits it
    // into the part before and the part after.
    CrashHeapBlock blocks[kCrashMaxHeapBlocks] = {{reinterpret_cast<uint64_t>(heap), 256}};
    uint32_t count = 1;
    std::string out(16384, '\0');
    size_t used = 0;
    ASSERT_TRUE(ScanHeapReferences(reinterpret_cast<uint64_t>(stack), sizeof(stack), 0, blocks, &count, out.data(),
                                   out.size(), &used));
    out.resize(used);
    char first[32], second[32];
    std::snprintf(first, sizeof(first), "  [Heap@%.16llx]\r\n",
                  static_cast<unsigned long long>(reinterpret_cast<uint64_t>(heap + 64)));
    std::snprintf(second, sizeof(second), "  [Heap@%.16llx]\r\n", static_cast<unsigned long long>(inner));
    // The first pointer shows 128 bytes; the value inside them leads to the
    // last 56 bytes; the second stack pointer finds nothing left to show.
    EXPECT_EQ(out.find(first), 0u);
    EXPECT_NE(out.find(second), std::string::npos);
    // Searching from position 1 skips the heading at the start, so a hit would mean that the
    // second stack pointer was shown as well.
    EXPECT_EQ(out.find(first, 1), std::string::npos);
    // Left: the 64 bytes before the first pointer and nothing else.
    uint64_t left = 0;
    for (uint32_t i = 0; i < count; ++i) left += blocks[i].size;
    // Bytes 64 to 191 and 200 to 255 were shown. That leaves 0 to 63 and 192 to 199, 72 bytes in
    // two blocks.
    EXPECT_EQ(left, 64u + 8u);  // 192..199 stay: before the inner pointer
}

TEST_F(CrashReportTest, DumpAlphabetLeavesOutLookAlikes)
{
    // The 32 characters: no 0, 5, O or S.
    EXPECT_EQ(CrashDumpAlphabet(0), '1');
    EXPECT_EQ(CrashDumpAlphabet(4), '6');
    EXPECT_EQ(CrashDumpAlphabet(21), 'N');
    EXPECT_EQ(CrashDumpAlphabet(22), 'P');
    EXPECT_EQ(CrashDumpAlphabet(31), 'Z');
}

TEST_F(CrashReportTest, EmbeddedDumpDecodesToTheDumpFile)
{
    EXCEPTION_RECORD record{};
    record.ExceptionCode = 0xc0000005;
    CONTEXT context{};
    // Fills the context with this thread's real registers, so its stack pointer refers to a live
    // stack.
    RtlCaptureContext(&context);
    EXCEPTION_POINTERS pointers{&record, &context};
    ASSERT_TRUE(WriteCrashDump(&pointers, 2, false, state->dumpPath));
    // Text already in the report shows that the section is appended after it and doesn't replace
    // it.
    std::strcpy(state->reportText, "head\r\n");
    ASSERT_TRUE(AppendEmbeddedDump(state->reportText, kCrashReportChars));
    const std::string report = state->reportText;
    const std::string begin = "head\r\n\r\n[Begin of crash minidump]\r\n";
    const std::string end = "\r\n[End of crash minidump]\r\n";
    ASSERT_EQ(report.rfind(begin, 0), 0u);
    ASSERT_EQ(report.substr(report.size() - end.size()), end);
    const std::string body = report.substr(begin.size(), report.size() - begin.size() - end.size());
    // Lines of 80 characters, then 78 (the count includes the breaks).
    ASSERT_GT(body.size(), 200u);
    // The first break stands at 80 and 81, the next line fills 82 to 159 with 78 characters, and
    // its break follows at 160.
    EXPECT_EQ(body.substr(80, 2), "\r\n");
    EXPECT_EQ(body.substr(160, 2), "\r\n");
    const std::vector<unsigned char> dump = Gunzip(DecodeSection(body));
    ASSERT_GE(dump.size(), 24u);
    EXPECT_EQ(U32(dump, 0), kCrashDumpMagic);
    EXPECT_EQ(U32(dump, 8), 2u);  // level
    // The first stream is the exception with its code.
    EXPECT_EQ(U32(dump, 24), kDumpStreamException);
    // The first stream starts at byte 24 and the exception code stands 8 bytes into it.
    EXPECT_EQ(U32(dump, 32), 0xc0000005u);
}

TEST_F(CrashReportTest, ADumpThatDoesNotFitLeavesTheReportAsItWas)
{
    EXCEPTION_RECORD record{};
    CONTEXT context{};
    RtlCaptureContext(&context);
    EXCEPTION_POINTERS pointers{&record, &context};
    ASSERT_TRUE(WriteCrashDump(&pointers, 2, false, state->dumpPath));
    std::strcpy(state->reportText, "head\r\n");
    // The limit of 600 characters is what runs out here. Whatever was written before that must be
    // undone, so the report again ends right after its old text.
    EXPECT_FALSE(AppendEmbeddedDump(state->reportText, 600));
    EXPECT_STREQ(state->reportText, "head\r\n");
}

TEST_F(CrashReportTest, DumpFileIsPrivateAndEmptyFolderFails)
{
    EXCEPTION_RECORD record{};
    CONTEXT context{};
    RtlCaptureContext(&context);
    EXCEPTION_POINTERS pointers{&record, &context};
    ASSERT_TRUE(WriteCrashDump(&pointers, 2, false, state->dumpPath));
    struct stat st {};
    ASSERT_EQ(stat(state->dumpPath, &st), 0);
    // Only the owner may read and write the file; group and others get no bits, whatever the
    // folder allows.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The path starts out non-empty so that the check below proves the failing call clears it.
    char path[kCrashPathChars] = "x";
    state->tempFolder[0] = '\0';
    EXPECT_FALSE(WriteCrashDump(&pointers, 2, false, path));
    EXPECT_EQ(path[0], '\0');
    EXPECT_FALSE(WriteCrashDump(nullptr, 2, false, path));
}

TEST_F(CrashReportTest, ReportLayoutOfACapturedContext)
{
    EXCEPTION_RECORD record{};
    record.ExceptionCode = 0x12345678;  // no name
    record.ExceptionAddress = reinterpret_cast<void*>(0x123456789abcull);
    CONTEXT context{};
    RtlCaptureContext(&context);
    EXCEPTION_POINTERS pointers{&record, &context};
    ASSERT_TRUE(WriteCrashReport(&pointers, state->reportText, kCrashReportChars));
    const std::string r = state->reportText;
    // With no name for the code, the line ends right after the number. The address is padded to
    // sixteen digits, and the expected text stops at "TID=" because the thread id differs from run
    // to run.
    EXPECT_NE(r.find("[Exception information]\r\n Exception Code:      0x12345678\r\n"
                     " Exception Address:   0x0000123456789abc\r\n[Thread context information, TID="),
              std::string::npos);
    EXPECT_EQ(r.find(" Exception Operation:"), std::string::npos);
    EXPECT_NE(r.find(" Stack Base="), std::string::npos);
    EXPECT_NE(r.find("[Loaded modules]\r\n  "), std::string::npos);
}
