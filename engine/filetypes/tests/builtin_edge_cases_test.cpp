// The built-in rows on crafted data: which type the recognisers name for a
// file start, and what the tail lists say about a file end.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "builtin_support.h"
#include "engine/filetypes/builtin_check_slots.h"
#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/filetypes/text_parsers.h"
#include "type_test_support.h"

namespace {

// A filler no row takes for a file start: high bytes, no text, no zeros.
Bytes Filler(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(0x80 | (i * 37 % 97));
    return b;
}

void Put(Bytes& b, size_t at, const Bytes& bytes) { std::memcpy(&b[at], bytes.data(), bytes.size()); }

class BuiltinRecognition : public FreshRegistry {
protected:
    void SetUp() override
    {
        FreshRegistry::SetUp();
        ASSERT_TRUE(RegisterBuiltinFileTypes());
    }
    void TearDown() override
    {
        ClearBuiltinFileTypeChecksForTest();
        FreshRegistry::TearDown();
    }
    // The id the recogniser reports ("" for none).
    static std::string Recognized(const Bytes& data, uint32_t kind = 1)
    {
        FileTypeMatch match;
        const CRFileType* type = GetFileTypesRecognizer(kind)->Recognize(Span(data), &match);
        return type == nullptr ? "" : IdText(match.typeId != 0 ? match.typeId : type->GetId());
    }
    static bool TailMatches(const char* id, const Bytes& end)
    {
        FileTypeMatch match;
        return FindFileType(FileTypeId(id))->Match(Span(end), &match, false);
    }
};

TEST_F(BuiltinRecognition, FileStarts)
{
    // The row's head list on the data, and what the raw-scan recogniser
    // names for it ("" for nothing).
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, Bytes>> bytes;
        const char* id;
        bool headMatches;
        const char* recognised;
    };
    auto B = [](const std::string& s) { return ToBytes(s); };
    const Bytes z4 = {0, 0, 0, 0};
    const Bytes tarZeros(164, 0);
    const std::vector<Case> cases = {
        {"BAG", {{0, B("BAG11")}}, "BAG", true, "BAG"},
        {"HPACK", {{0, B("HPAK")}}, "HPK", true, "HPK"},
        {"TAR ustar", {{257, B("ustar ")}, {154, {0x00, 0x20}}, {348, tarZeros}}, "R_V1", true, "R_V1"},
        {"TAR GNUtar", {{257, B("GNUtar")}, {154, {0x20, 0x00}}, {348, tarZeros}}, "R_V1", true, "R_V1"},
        {"TAR POSIX",
         {{257, B(std::string("ustar\0", 6))}, {154, {0x00, 0x20}}, {348, tarZeros}},
         "R_V1",
         true,
         "R_V1"},
        {"TAR 377777", {{257, B("377777")}, {154, {0x00, 0x20}}, {348, tarZeros}}, "R_V1", true, "R_V1"},
        {"TAR old, zeros", {{257, z4}, {154, {0x20, 0x00}}, {348, tarZeros}}, "R_V1", true, "R_V1"},
        {"TAR old, blanks", {{257, B("    ")}, {154, {0x00, 0x20}}, {348, tarZeros}}, "R_V1", true, "R_V1"},
        {"TAR without the zero run", {{257, B("ustar ")}, {154, {0x00, 0x20}}}, "R_V1", false, ""},
        {"TAR with a bad byte at 154", {{257, B("ustar ")}, {154, {0x20, 0x20}}, {348, tarZeros}}, "R_V1", false, ""},
        {"YAC", {{8, {1, 0, 0x99, 0, 0, 1, 0x59, 0x43}}}, "YC", true, "YC"},
        {"DIF", {{0, B("TABLE\r\n")}}, "DIF", true, "DIF"},
        {"MP4", {{0, {0, 0, 0, 0x20}}, {4, B("ftypisom")}}, "MP4", true, "MP4"},
        {"3GPP2", {{0, {0, 0, 0, 0x20}}, {4, B("ftyp3g2a")}}, "3G2", true, "3G2"},
        {"3GPP", {{0, {0, 0, 0, 0x20}}, {4, B("ftyp3gp4")}, {12, {0, 0, 0x80, 0}}}, "3GP", true, "3GP"},
        {"AVI", {{0, B("RIFF")}, {8, B("AVI LIST")}}, "AVI", true, "AVI"},
        {"Google video", {{0, B("RIFF")}, {8, B("AVI LIST")}, {20, B("googGDAT")}}, "GVI", true, "GVI"},
        // TrueVision: the signature and a header whose picture the format
        // can hold (map entry bits at 7; width, height, depth and
        // descriptor at 12); the signature alone is refused by the check.
        {"TrueVision colour-mapped",
         {{0, {0, 1, 9, 0, 0, 0x10, 0, 24}}, {12, {8, 0, 8, 0, 8, 0}}},
         "_256",
         true,
         "_256"},
        {"TrueVision colour-mapped 01",
         {{0, {0, 1, 1, 0, 0, 0, 1, 24}}, {12, {8, 0, 8, 0, 8, 0}}},
         "_256",
         true,
         "_256"},
        {"TrueVision true colour", {{0, {0, 0, 2, 0, 0, 0, 0, 0}}, {12, {8, 0, 8, 0, 24, 0}}}, "_256", true, "_256"},
        {"TrueVision RLE grey", {{0, {0, 0, 0x0B, 0, 0, 0, 0, 0}}, {12, {8, 0, 8, 0, 8, 0}}}, "_256", true, "_256"},
        {"TrueVision signature alone", {{0, {0, 0, 2, 0, 0, 0, 0, 0}}}, "_256", false, ""},
        {"TrueVision with a colour-map length",
         {{0, {0, 0, 2, 0, 1, 0, 0, 0}}, {12, {8, 0, 8, 0, 24, 0}}},
         "_256",
         false,
         ""},
        {"Olympus: forced recognition lets a weak head in", {{0, B("IIR")}}, "_ORF", true, "_ORF"},
        // MPEG: a start code and the header it starts, its marker bits set;
        // the start code alone, as a table of 32-bit offsets in a font
        // holds it, is refused by the check.
        {"MPEG-2 pack", {{0, {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x86, 0xA3, 0xF8}}}, "_MPH", true, "_MPH"},
        {"MPEG-1 pack", {{0, {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x83, 0}}}, "_MPH", true, "_MPH"},
        {"MPEG sequence header",
         {{0, {0, 0, 1, 0xB3, 4, 0, 0x30, 0x13, 0xFF, 0xFF, 0xE0, 0, 0}}},
         "_MPH",
         true,
         "_MPH"},
        {"MPEG pack start in a table of offsets",
         {{0, {0, 0, 1, 0xBA, 0, 0, 1, 0xC0, 0, 0, 1, 0xC6, 0, 0, 1, 0xCC}}},
         "_MPH",
         false,
         ""},
        {"MPEG sequence header of frame rate 0",
         {{0, {0, 0, 1, 0xB3, 4, 0, 0x30, 0x10, 0xFF, 0xFF, 0xE0, 0, 0}}},
         "_MPH",
         false,
         ""},
        // Heads that match but weigh too little, with no check, parser or
        // forced recognition: registered and named, found by no recogniser.
        {"WKS", {{0, {0, 0, 2, 0, 0x80, 4}}}, "WKS", true, ""},
        {"GM", {{0, {0xFF, 4, 0, 7}}}, "GM", true, ""},
        {"Windows MetaFile 01 00 09 00", {{0, {1, 0, 9, 0}}, {16, {0, 0}}}, "F_v1", true, ""},
        {"Windows MetaFile 00 00 09 00", {{0, {0, 0, 9, 0}}, {16, {0, 0}}}, "F_v1", true, ""},
        {"placeable Windows MetaFile", {{0, {0xD7, 0xCD, 0xC6, 0x9A, 0, 0}}, {16, z4}}, "F_v1", true, ""},
        {"placeable without zeros at 16", {{0, {0xD7, 0xCD, 0xC6, 0x9A, 0, 0}}, {16, {0, 0, 0, 1}}}, "F_v1", false, ""},
        {"MetaFile without zeros at 16", {{0, {1, 0, 9, 0}}, {16, {0, 1}}}, "F_v1", false, ""},
        {"compress", {{0, {0x1F, 0x9D, 0x90}}}, "Z", true, ""},
        // Signatures as weak, read with their header's check: a signature
        // alone is no match, a header whose fields hold is found.
        {"Musepack, a signature alone", {{0, B("MP+")}}, "MPC", false, ""},
        {"Musepack version 7.1", {{0, B("MP+")}, {3, {0x17, 0x90, 1, 0, 0}}, {11, {27}}, {20, z4}}, "MPC", true, "MPC"},
        {"True Audio, a signature alone", {{0, B("TTA1")}}, "TTA", false, ""},
    };
    for (const Case& c : cases) {
        Bytes data = Filler(2048);
        for (const auto& [at, bytes] : c.bytes) Put(data, at, bytes);
        FileTypeMatch match;
        EXPECT_EQ(FindFileType(FileTypeId(c.id))->Match(Span(data), &match, true), c.headMatches) << c.what;
        EXPECT_EQ(Recognized(data), c.recognised) << c.what;
    }
    // The compress row is registered and named all the same.
    char16_t name[64];
    FindFileType(FileTypeId("Z"))->GetName(name, 64);
    EXPECT_EQ(Narrow(name), "Compress Archive");
}

TEST_F(BuiltinRecognition, RowsTooWeakForTheRawScan)
{
    // Rows with a head list that the raw-scan recogniser does not take: what
    // a detailed scan never finds by itself ('PCX' is taken with the check
    // of its header).
    const std::set<std::string> want = {"Z",   "HA",  "HYP",  "LZX",  "PACK", "Q",   "SBC", "_SCO", "UHA",
                                        "ICE", "ZZ",  "_OMF", "ES16", "WKS",  "WK3", "COL", "GM",   "FIF",
                                        "IMG", "PBM", "PGM",  "PPM",  "F_v1", "MBM", "ACM", "BIK",  "CLP"};
    std::set<std::string> taken, eligible, weak;
    const auto* raw = static_cast<const CRFileTypesRecognizerImp*>(GetFileTypesRecognizer(1));
    for (uint32_t i = 0; i < raw->TypeCount(); ++i) taken.insert(IdText(raw->TypeAt(i)->GetId()));
    for (const BuiltinFileTypeRow& row : kBuiltinFileTypeRows)
        if ((FindFileType(row.id)->GetFlags() & HAS_HEAD) != 0 && (row.flags & NO_SCAN) == 0)
            eligible.insert(IdText(row.id));
    for (const std::string& id : eligible)
        if (taken.count(id) == 0) weak.insert(id);
    EXPECT_EQ(weak, want);
    // The metadata rows and the rows that only name what a check or parser
    // reports stay out: besides the rows with a head list, the raw scan
    // takes only the text rows, whose check reads the text itself.
    std::set<std::string> outside, text;
    for (const std::string& id : taken)
        if (eligible.count(id) == 0) outside.insert(id);
    for (const BuiltinFileTypeRow& row : kBuiltinFileTypeRows)
        if ((row.flags & (TXT_ANSI | TXT_UNICODE)) != 0 && row.check != nullptr && (row.flags & NO_SCAN) == 0 &&
            row.stepCount == 0)
            text.insert(IdText(row.id));
    EXPECT_EQ(outside, text);
    EXPECT_GT(taken.size(), 300u);
}

TEST_F(BuiltinRecognition, FileEnds)
{
    struct Case {
        const char* id;
        std::string end;
        bool matches;
    } cases[] = {
        {"BAG", "data\x1A", true},
        {"BAG", "data\x1B", false},
        {"HPK", "xxHPAK", true},
        {"HPK", "xxHPAK\x1A", true},
        {"HPK", "xxHPAK\x1A\x1A", true},
        {"HPK", "xxHPAK\x1A\x1A\x1A", true},
        {"HPK", "xx\x1A\x1A\x1A\x1A", true},
        {"HPK", "xxHPAX", false},
        {"WKS", std::string("xx\x01\0\0\0", 6), true},
        {"WKS", std::string("xx\x01\0\0\x01", 6), false},
        {"WK3", std::string("xx\x01\0\0\0", 6), true},
        {"GM", std::string("xx\xFF\x06\0\0", 6), true},
        {"GM", std::string("xx\xFF\x06\0\x01", 6), false},
        {"DIF", "1,0\r\n\"\"\r\nEOD\r\n", true},
        {"DIF", "1,0\r\n\"\"\r\nEOD\n", false},
        {"DBF", "records\x1A", true},
        {"DBF", "records\x00", false},
    };
    for (const Case& c : cases) EXPECT_EQ(TailMatches(c.id, ToBytes(c.end)), c.matches) << c.id << " " << c.end;
}

// A dBASE header that the signatures accept and the check then judges.
Bytes Dbase(uint8_t month, int fields)
{
    const uint16_t header = uint16_t(32 + 32 * fields + 1), recordLength = 20;
    const uint32_t records = 5;
    Bytes b(size_t(header) + records * recordLength + 1, ' ');
    std::memset(b.data(), 0, header);
    b[0] = 0x03;
    b[1] = 99;
    b[2] = month;
    b[3] = 15;
    b[4] = records;
    b[8] = header & 0xFF;
    b[9] = header >> 8;
    b[10] = recordLength;
    for (int f = 0; f < fields; ++f) {
        std::memcpy(&b[32 + 32 * f], "FIELD", 5);
        b[32 + 32 * f + 11] = 'C';
    }
    b[header - 1] = 0x0D;
    b.back() = 0x1A;
    return b;
}

TEST_F(BuiltinRecognition, ChecksDecide)
{
    FileTypeMatch match;
    const CRFileType* type = GetFileTypesRecognizer(1)->Recognize(Span(Dbase(6, 2)), &match);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(IdText(type->GetId()), "DBF");
    EXPECT_EQ(match.size, Dbase(6, 2).size());
    Bytes bad = Dbase(13, 1);
    bad[64] = 0;  // a bad month and no field terminator
    EXPECT_NE(Recognized(bad), "DBF");

    // With their slots empty rows 1-3 match by signature alone; a check in
    // the slot decides ("NTFS" at 3, "FILE" or "INDX" at 0 are not enough).
    Bytes ntfs = Filler(1024), file = Filler(1024), indx = Filler(1024);
    Put(ntfs, 3, ToBytes("NTFS    "));
    Put(file, 0, ToBytes("FILE0"));
    Put(indx, 0, ToBytes("INDX("));
    EXPECT_EQ(Recognized(ntfs, 0), "_SEE");
    EXPECT_EQ(Recognized(file, 0), "_RED");
    EXPECT_EQ(Recognized(indx, 0), "NTRY");
    EXPECT_EQ(Recognized(ntfs, 1), "") << "metadata rows stay out of the raw-scan recogniser";
    auto refuse = [](CBufRef, FileTypeMatch*, bool) noexcept { return false; };
    for (const char* id : {"_SEE", "_RED", "NTRY"}) ASSERT_TRUE(SetBuiltinFileTypeCheck(FileTypeId(id), refuse));
    ResetFileTypes();
    ASSERT_TRUE(RegisterBuiltinFileTypes());
    EXPECT_EQ(Recognized(ntfs, 0), "");
    EXPECT_EQ(Recognized(file, 0), "");
    EXPECT_EQ(Recognized(indx, 0), "");
}

// Sectors of zeros or of FF bytes are no file start: the text checks refuse
// them and no row of either recogniser takes them; text ending in zeros is
// text.
TEST_F(BuiltinRecognition, ZeroAndFfSectorsAreNoText)
{
    Bytes text = Bytes(512, 0);
    Put(text, 0, ToBytes("Plain words in a line.\r\n"));
    const struct {
        const char* what;
        Bytes data;
        bool text;
    } cases[] = {
        {"a zero sector", Bytes(512, 0), false},
        {"64 KiB of zeros", Bytes(65536, 0), false},
        {"a sector of FF", Bytes(512, 0xFF), false},
        {"zeros after 4 bytes of text",
         [] {
             Bytes b(512, 0);
             Put(b, 0, ToBytes("abcd"));
             return b;
         }(),
         true},
        {"text then zeros", text, true},
    };
    for (const auto& c : cases) {
        FileTypeMatch match;
        EXPECT_EQ(CheckAnsiText(Span(c.data), &match, true), c.text) << c.what;
        if (c.text) continue;
        EXPECT_FALSE(CheckUnicodeText(Span(c.data), &match, true)) << c.what;
        for (const uint32_t kind : {0u, 1u}) EXPECT_EQ(Recognized(c.data, kind), "") << c.what << " kind " << kind;
    }
}

// A text that ends in zero padding holds no more control characters than a
// sixty-fourth of its own length: the block numbers of an ext2 volume's
// reserved descriptor blocks, zero bytes between a few bytes above code 32,
// are no text, while a short text before zeros is.
TEST_F(BuiltinRecognition, ZerosInsideAShortTextAreNoText)
{
    auto sector = [](std::initializer_list<uint8_t> head) {
        Bytes b(512, 0);
        Put(b, 0, Bytes(head));
        return b;
    };
    Bytes words = Bytes(512, 0);
    Put(words, 0, ToBytes("Plain words in a line, some seventy bytes long, with a form feed \f.\n"));
    const struct {
        const char* what;
        Bytes data;
        bool text;
    } cases[] = {
        {"two block numbers", sector({0x5D, 0x20, 0x00, 0x00, 0x5D, 0x60}), false},
        {"four block numbers",
         sector({0x09, 0x20, 0x00, 0x00, 0x09, 0x60, 0x00, 0x00, 0x09, 0xA0, 0x00, 0x00, 0x09, 0xE0}), false},
        {"a word with a zero inside", sector({'w', 'o', 0x00, 'r', 'd'}), false},
        {"a short word", sector({'w', 'o', 'r', 'd'}), true},
        {"a line with one control character", words, true},
    };
    for (const auto& c : cases) {
        FileTypeMatch match;
        EXPECT_EQ(CheckAnsiText(Span(c.data), &match, true), c.text) << c.what;
    }
}

}  // namespace
