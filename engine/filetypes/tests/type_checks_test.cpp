#include "engine/filetypes/type_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bytes_support.h"
#include "engine/filetypes/block_parsers.h"
#include "engine/filetypes/formats/elf.h"
#include "engine/filetypes/formats/pcx.h"
#include "tool_support.h"

namespace {

void Put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A dBASE III table: header of 32 + 32 per field + 1 bytes, records.
Bytes Dbase(int fields, uint32_t records, uint16_t recordLength, uint8_t month = 6, uint8_t day = 15)
{
    const uint16_t header = uint16_t(32 + 32 * fields + 1);
    Bytes b(size_t(header) + size_t(records) * recordLength + 1, ' ');
    std::memset(b.data(), 0, header);
    b[0] = 0x03;
    b[1] = 99;
    b[2] = month;
    b[3] = day;
    Put32(b, 4, records);
    Put16(b, 8, header);
    Put16(b, 10, recordLength);
    for (int f = 0; f < fields; ++f) {
        const std::string name = "FIELD" + std::to_string(f);
        std::memcpy(&b[32 + 32 * f], name.data(), name.size());
        b[32 + 32 * f + 11] = "CNDLM"[f % 5];
    }
    b[header - 1] = 0x0D;
    b.back() = 0x1A;
    return b;
}

TEST(DbaseCheck, SizesErrorsAndTheTail)
{
    FileTypeMatch m;
    const Bytes table = Dbase(3, 10, 20);
    ASSERT_EQ(table.size(), 330u);
    EXPECT_TRUE(CheckDbaseTable(Span(table), &m, true));
    EXPECT_EQ(m.size, 330u);
    EXPECT_TRUE(WeightGreater(m.weight, MakeWeight(1, 20)));

    Bytes bad = Dbase(3, 10, 20, 13);
    bad[128] = 0x00;  // month 13 and no 0x0D terminator: two errors, three fields
    m = FileTypeMatch();
    EXPECT_TRUE(CheckDbaseTable(Span(bad), &m, true));
    Bytes worse = Dbase(1, 10, 20, 13);
    worse[64] = 0x00;
    m = FileTypeMatch();
    EXPECT_FALSE(CheckDbaseTable(Span(worse), &m, true)) << "two errors with one field";
    EXPECT_EQ(m.size, 10u * 20 + 65 + 1) << "the size is written whatever the answer";

    EXPECT_TRUE(CheckDbaseTable(Span(Bytes{1, 2, 0x1A}), &m, false));
    EXPECT_FALSE(CheckDbaseTable(Span(Bytes{1, 2, 3}), &m, false));
    EXPECT_FALSE(CheckDbaseTable(Span(Bytes(31, 0)), &m, true));
}

Bytes DosHeader()
{
    Bytes b(512, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put16(b, 2, 100);    // bytes in the last page
    Put16(b, 4, 4);      // pages: 2048 bytes
    Put16(b, 6, 2);      // relocations
    Put16(b, 8, 4);      // header paragraphs: 64 bytes
    Put16(b, 0x18, 40);  // relocation table
    Put16(b, 0x14, 0x10);
    Put16(b, 0x16, 0x20);
    Put16(b, 40, 0x100);  // offset 0x100, segment 0
    Put16(b, 44, 0x10);
    Put16(b, 46, 0x40);  // 0x400 + 0x10
    return b;
}

TEST(DosCheck, DosHeadersAndWindowsExecutables)
{
    FileTypeMatch m;
    m.typeId = FileTypeId("_EXE");
    EXPECT_TRUE(CheckDosExecutable(Span(DosHeader()), &m, true));
    EXPECT_EQ(m.typeId, FileTypeId("_EXE"));

    Bytes far = DosHeader();
    Put16(far, 6, 3);
    Put16(far, 8, 8);
    Put16(far, 46, 0x900);  // three relocations beyond the 2048-byte image
    Put16(far, 42, 0x900);
    Put16(far, 48, 0);
    Put16(far, 50, 0x900);
    EXPECT_FALSE(CheckDosExecutable(Span(far), &m, true));

    Bytes pe = DosHeader();
    Put32(pe, 0x3C, 0x80);
    std::memcpy(&pe[0x80], "PE\0\0", 4);
    Put16(pe, 0x80 + 22, 0x2102);
    EXPECT_TRUE(CheckDosExecutable(Span(pe), &m, true));
    EXPECT_EQ(m.typeId, FileTypeId("PEDL"));
    Put16(pe, 0x80 + 22, 0x0102);
    EXPECT_TRUE(CheckDosExecutable(Span(pe), &m, true));
    EXPECT_EQ(m.typeId, FileTypeId("PEEX"));

    // Each changes the fields given. The header is 64 bytes of a 2048-byte
    // image: its load module is 1984 bytes.
    const std::vector<std::vector<std::pair<size_t, uint32_t>>> refusals = {
        {{2, 513}},
        {{4, 2049}},
        {{0x18, 27}},
        {{8, 200}},
        {{0x16, 0x100}},
        {{0x16, 0x7C}},  // the entry point at 2000, past the load module
        // three relocated words at 2000, 2000 and 2016 (one more is allowed)
        {{6, 3}, {40, 0x7D0}, {44, 0x7D0}, {46, 0}, {48, 0x7E0}},
        {{8, 0x40}, {0x18, 600}},  // a 1 KiB header whose table lies past the data given
    };
    for (const auto& fields : refusals) {
        Bytes b = DosHeader();
        for (const auto& [at, value] : fields) Put16(b, at, value);
        EXPECT_FALSE(CheckDosExecutable(Span(b), &m, true)) << fields.front().first << " " << fields.back().first;
    }
    // The header random bytes gave 1.2 GB of "DOS Style Executable" from
    // (16 GiB of AES-CTR output): its entry point lies 500,259 bytes in, past
    // the 300,176 of its load module.
    Bytes random = {0x4d, 0x5a, 0x6d, 0x00, 0x4e, 0x07, 0x89, 0xec, 0x77, 0xa0, 0x53, 0x09, 0x40, 0xaa, 0x40, 0x98,
                    0x94, 0xc1, 0x9d, 0x18, 0xb3, 0x2e, 0x37, 0x77, 0x8a, 0xcc, 0xb2, 0xb5, 0xae, 0xe8, 0xec, 0xab,
                    0x76, 0x79, 0xc6, 0xf8, 0x21, 0x08, 0x66, 0xd2, 0xa4, 0xa6, 0x6a, 0x2f, 0x77, 0x7b, 0x7d, 0xe5,
                    0x37, 0x96, 0x89, 0x40, 0xfe, 0x28, 0x3b, 0xd3, 0xf4, 0x31, 0x75, 0x97, 0xaf, 0x28, 0x92, 0xdb};
    random.resize(8192, 0x5A);
    EXPECT_FALSE(CheckDosExecutable(Span(random), &m, true));
    EXPECT_FALSE(CheckDosExecutable(Span(DosHeader()), &m, false));
}

Bytes Frames(uint32_t header, uint32_t length, int count)
{
    Bytes b;
    for (int i = 0; i < count; ++i) {
        Bytes f(length, 0);
        f[0] = uint8_t(header >> 24);
        f[1] = uint8_t(header >> 16);
        f[2] = uint8_t(header >> 8);
        f[3] = uint8_t(header);
        b.insert(b.end(), f.begin(), f.end());
    }
    return b;
}

TEST(MpegCheck, FrameChainsAndTags)
{
    FileTypeMatch m;
    EXPECT_TRUE(CheckMpegAudio(Span(Frames(0xFFFB9000, 417, 4)), &m, true));
    EXPECT_EQ(m.typeId, FileTypeId("PURE"));
    EXPECT_EQ(m.weight, MakeWeight(1, 56));

    Bytes mixed = Frames(0xFFFB9000, 417, 2);
    const Bytes layer2 = Frames(0xFFFD9000, 522, 1);
    mixed.insert(mixed.end(), layer2.begin(), layer2.end());
    EXPECT_FALSE(CheckMpegAudio(Span(mixed), &m, true));

    // Twenty frames: the exponent holds at 255 instead of wrapping.
    m = FileTypeMatch();
    EXPECT_TRUE(CheckMpegAudio(Span(Frames(0xFFFB9000, 417, 20)), &m, true));
    EXPECT_EQ(m.weight, MakeWeight(1, 255));

    Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0x10, 0, 0};  // 256 KiB tag
    tag.resize(64, 0);
    EXPECT_TRUE(CheckMpegAudio(Span(tag), &m, true));
    EXPECT_EQ(m.weight, MakeWeight(1, 13));
    EXPECT_EQ(m.typeId, FileTypeId("PURE"));
    EXPECT_FALSE(CheckMpegAudio(Span(Frames(0xFFFB9000, 417, 1)), &m, false));

    // A stream without a tag whose chain ends before the data's end (the
    // next file, the free space after it): eight frames make it a stream,
    // and so do three or more that keep one version, layer, sample rate
    // and channel mode (a short sound, as LAME writes it); a chain whose
    // fields change is a chance.
    const struct {
        const char* name;
        std::vector<uint32_t> headers;  // each frame of its header's length
        bool stream;
    } chains[] = {
        {"three alike", {0xFFFB9000, 0xFFFB9000, 0xFFFB9000}, true},
        {"padding, bit rate and stereo coding vary", {0xFFFB9000, 0xFFFB9200, 0xFFFBA000, 0xFFFB9030}, true},
        {"two", {0xFFFB9000, 0xFFFB9000}, false},
        {"the sample rate changes", {0xFFFB9000, 0xFFFB9400, 0xFFFB9000}, false},
        {"the channel mode changes", {0xFFFB9000, 0xFFFB90C0, 0xFFFB9000}, false},
        {"the version changes", {0xFFFB9000, 0xFFF39000, 0xFFFB9000}, false},
        {"eight that change",
         {0xFFFB9000, 0xFFFB9400, 0xFFFB9000, 0xFFFB90C0, 0xFFFB9000, 0xFFFB9000, 0xFFFB9000, 0xFFFB9000},
         true},
    };
    for (const auto& c : chains) {
        SCOPED_TRACE(c.name);
        Bytes stream;
        for (uint32_t header : c.headers) {
            uint32_t length = 0, type = 0;
            DecodeMpegFrameHeader(header, &length, &type);
            const Bytes frame = Frames(header, length, 1);
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        const Bytes after = RandomBytes(4000, 8);
        stream.insert(stream.end(), after.begin(), after.end());
        m = FileTypeMatch();
        EXPECT_EQ(CheckMpegAudio(Span(stream), &m, true), c.stream);
    }
}

// The linearization dictionary's length is the first part's: updates
// append to it and some writers state more than they wrote, so the check
// states no size, and the end is left to the document's last end mark.
TEST(PdfCheck, TheLinearizedLengthStatesNoSize)
{
    for (const char* text :
         {"%PDF-1.4\n1 0 obj\n<</Linearized 1/L 48213/O 12/E 3000>>\nendobj\n",
          "%PDF-1.4\n1 0 obj\n<</Linearized 1/Lx 5/L 77>>\nendobj\n", "%PDF-1.4 no objects at all here"}) {
        FileTypeMatch m;
        EXPECT_TRUE(CheckPdfDocument(Span(ToBytes(text)), &m, true)) << text;
        EXPECT_EQ(m.size, kUnknownFileSize) << text;
    }
    FileTypeMatch m;
    EXPECT_FALSE(CheckPdfDocument(Span(ToBytes("%PDF-1.4")), &m, true));
    EXPECT_FALSE(CheckPdfDocument(Span(ToBytes("%PDF-1.4\n1 0 obj\n<</Linearized 1/L 4>>\nendobj\n")), &m, false));
}

// TrueVision headers: pictures the format can hold pass, with the size of
// an uncompressed one; the zeros of file-system sectors that carry the
// signature do not. The first case is the sector of an NTFS volume that was
// carved as a 92 MB picture.
TEST(TrueVisionCheck, HeadersThatDescribeAPicture)
{
    struct Case {
        const char* header;  // the 18 header bytes in hex
        bool passes;
        uint64_t size;
    } cases[] = {
        {"000002000000000006000000000000000703", false, 0},  // no width, no height, depth 7
        {"000002000000000000000000250015001800", true, 18 + 37 * 21 * 3},
        {"00000A000000000000000000250015001800", true, kUnknownFileSize},  // run-length coded
        {"000003000000000000000000100009000800", true, 18 + 16 * 9},
        {"040002000000000000000000100009002028", true, 18 + 4 + 16 * 9 * 4},  // an id, alpha bits, top down
        {"000101000000011800000000100009000800", true, 18 + 256 * 3 + 16 * 9},
        {"000101000000011800000000100009001800", false, 0},  // a mapped picture of 24 bits
        {"000101000000000000000000100009000800", false, 0},  // a map of no entries
        {"000002000000000000000000100009000700", false, 0},  // depth 7
        {"000002000000000000000000100009001840", false, 0},  // interleaved
        {"000002000000000000000000000009001800", false, 0},  // no width
        {"000003000000000000000000100009001800", false, 0},  // grey of 24 bits
    };
    for (const Case& c : cases) {
        Bytes header;
        for (size_t i = 0; i + 1 < std::strlen(c.header); i += 2)
            header.push_back(uint8_t(std::stoul(std::string(c.header + i, 2), nullptr, 16)));
        header.resize(512, 0);
        FileTypeMatch m;
        m.size = kUnknownFileSize;
        EXPECT_EQ(CheckTrueVisionImage(Span(header), &m, true), c.passes) << c.header;
        if (c.passes) {
            EXPECT_EQ(m.size, c.size) << c.header;
        }
    }
}

// A PhotoCD image pack (as ImageMagick writes it) names itself at 2048; a
// sector of ones followed by other data is no image pack.
TEST(PhotoCdCheck, TheImagePackNamesItself)
{
    Bytes pack(4096, 0);
    std::memset(pack.data(), 0xFF, 32);
    std::memcpy(pack.data() + 2048, "PCD_IPI", 7);
    Bytes ones = pack;
    std::memset(ones.data() + 2048, 0xFF, 7);
    FileTypeMatch m;
    EXPECT_TRUE(CheckPhotoCd(Span(pack), &m, true));
    EXPECT_FALSE(CheckPhotoCd(Span(ones), &m, true));
    pack.resize(1024);  // too short to tell
    EXPECT_TRUE(CheckPhotoCd(Span(pack), &m, true));
}

// The bytes, then the fill to a sector's end.
Bytes Sector(const char* hex, uint8_t fill)
{
    Bytes b;
    for (size_t i = 0; i + 1 < std::strlen(hex); i += 2)
        b.push_back(uint8_t(std::stoul(std::string(hex + i, 2), nullptr, 16)));
    b.resize(512, fill);
    return b;
}

// The headers of the checks that refuse false finds or let a weak row into
// the raw scan: an ELF file is of some type for some machine (a static
// program's copies of the identification have both 0); a VP6 frame is no
// sector of 0xFF bytes; a PCX header describes a picture; a Matroska or
// WebM file names its DocType in its EBML header, whatever its writer.
TEST(HeaderChecks, RefuseWhatNoFileOfTheTypeHolds)
{
    using Check = bool (*)(CBufRef, FileTypeMatch*, bool) noexcept;
    struct Case {
        Check check;
        const char* hex;
        uint8_t fill;  // the rest of the sector
        bool passes;
        const char* what;
    } cases[] = {
        {&CheckElfFile, "7F454C46020101000000000000000000020003000100", 0, true, "an x86-64 executable"},
        {&CheckElfFile, "7F454C4601020100000000000000000000030008", 0, true, "a big-endian MIPS library"},
        {&CheckElfFile, "7F454C46020101000000000000000000000000000000", 0, false, "type and machine 0"},
        {&CheckElfFile, "7F454C46030101000000000000000000020003000100", 0, false, "no class 3"},
        {&CheckPcxImage, "0A0501080000000005000300", 0, true, "six by four, 8 bits"},
        {&CheckPcxImage, "0A0501030000000005000300", 0, false, "3 bits a pixel"},
        {&CheckPcxImage, "0A0501080500000000000300", 0, false, "the window's corners swapped"},
        {&CheckMatroska, "1A45DFA3A34286810142F7810142F2810442F381084282886D6174726F736B614287810442858102", 0, true,
         "ffmpeg's Matroska header"},
        {&CheckMatroska, "1A45DFA39F4286810142F7810142F2810442F381084282847765626D428781044285810218538067", 0, true,
         "a WebM header"},
        {&CheckMatroska, "1A45DFA3934282886D6174726F736B6142878101428581011853806701", 0, true,
         "the row's fixed bytes"},
        {&CheckMatroska, "1A45DFA3934282884D4B56204D4B56204287810142858101", 0, false, "another DocType"},
        {&CheckMatroska, "1A45DFA3FF428288", 0, false, "a header size past the span"},
    };
    for (const Case& c : cases) {
        Bytes b = Sector(c.hex, c.fill);
        if (c.check == &CheckPcxImage) {
            b[65] = 1;  // one plane
            b[66] = 6;  // six bytes a line
            std::fill(b.begin() + 67, b.end(), 0);
        }
        FileTypeMatch m;
        m.weight = MakeWeight(1, 10);
        EXPECT_EQ(c.check(Span(b), &m, true), c.passes) << c.what;
        EXPECT_FALSE(c.check(Span(b), &m, false)) << c.what << ": no tail";
    }
}

TEST(MatchPattern, ClassesCapturesAndPrefixes)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool matches;
        std::vector<std::string> captured;
    } cases[] = {
        {"Linearized 17 ", "Linearized \x13", true, {"17"}},
        {"Linearized x", "Linearized \x13", false, {}},
        {"Linearized", "L \x13", false, {}},
        {"L 48213>>", "L \x13", true, {"48213"}},
        {"abc123def", "\x14", true, {}},
        {"ab12cd",
         "\x11"
         "12\x14",
         true,
         {}},
        {"key = 42;", "key\x12=\x12\x13", true, {}},
        {"x9y", "\x1Ay", true, {"x9"}},  // capturing "not white space", as few as possible before the y
        {"aaab",
         "\x11\x11"
         "b",
         true,
         {}},
        {"", "a", false, {}},
        {"abc", "", true, {}},
        {"ab", "abc", false, {}},
        {"prefix and more", "prefix", true, {}},
    };
    for (const Case& c : cases) {
        CADynArray<PatternPiece> pieces;
        EXPECT_EQ(MatchPattern(&pieces, c.text, -1, c.pattern, -1), c.matches) << c.text << " / " << c.pattern;
        if (!c.captured.empty()) {
            ASSERT_EQ(pieces.Count(), c.captured.size()) << c.text;
            for (uint32_t i = 0; i < pieces.Count(); ++i)
                EXPECT_EQ(std::string(pieces[i].text, pieces[i].length), c.captured[i]) << c.text;
        }
    }
    EXPECT_TRUE(MatchPattern(nullptr, "abc", 3, nullptr, 0));
    EXPECT_FALSE(MatchPattern(nullptr, nullptr, 0, "a", 1));
}

// Several classes in a row over a long text that never matches: each split
// of the text is tried once, not once for every split before it (a dozen
// classes over 300 characters ran for hours), and the captures of a match
// after many failed splits are still the first match's.
TEST(MatchPattern, ManyClassesOverALongTextTryEachSplitOnce)
{
    const std::string many(12, '\x1B');  // capturing "not a digit", twelve times
    const std::string noise(300, 'a');
    CADynArray<PatternPiece> pieces;
    EXPECT_FALSE(MatchPattern(&pieces, noise.c_str(), -1, (many + "Z").c_str(), -1));
    EXPECT_EQ(pieces.Count(), 0u) << "a failed match leaves no pieces";

    const std::string text = std::string(200, 'a') + "-bb-c;";
    ASSERT_TRUE(MatchPattern(&pieces, text.c_str(), -1, "\x1B-\x1B-\x1B;", -1));
    ASSERT_EQ(pieces.Count(), 3u);
    EXPECT_EQ(std::string(pieces[0].text, pieces[0].length), std::string(200, 'a'));
    EXPECT_EQ(std::string(pieces[1].text, pieces[1].length), "bb");
    EXPECT_EQ(std::string(pieces[2].text, pieces[2].length), "c");
}

TEST(FindBytes, TheFirstWholeOccurrence)
{
    EXPECT_EQ(FindBytes(reinterpret_cast<const uint8_t*>("xxobjendobj"), 11, "endobj", 6), 5);
    EXPECT_EQ(FindBytes(reinterpret_cast<const uint8_t*>("xx"), 2, "xxx", 3), -1);
}

}  // namespace
