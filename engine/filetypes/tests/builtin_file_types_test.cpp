#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/formats/elf.h"
#include "engine/filetypes/formats/flac.h"
#include "engine/filetypes/formats/animator_picture.h"
#include "engine/filetypes/formats/avr.h"
#include "engine/filetypes/formats/creative_music.h"
#include "engine/filetypes/formats/doom_music.h"
#include "engine/filetypes/formats/dss.h"
#include "engine/filetypes/formats/ea_audio.h"
#include "engine/filetypes/formats/halo_palette.h"
#include "engine/filetypes/formats/installshield_cabinet.h"
#include "engine/filetypes/formats/ms_paint.h"
#include "engine/filetypes/formats/sgi_image.h"
#include "engine/filetypes/formats/ultracompressor.h"
#include "engine/filetypes/formats/dvm.h"
#include "engine/filetypes/formats/dwg.h"
#include "engine/filetypes/formats/grib.h"
#include "engine/filetypes/formats/gzip.h"
#include "engine/filetypes/formats/icc_profile.h"
#include "engine/filetypes/formats/minolta_raw.h"
#include "engine/filetypes/formats/monkeys_audio.h"
#include "engine/filetypes/formats/musepack.h"
#include "engine/filetypes/formats/neochrome.h"
#include "engine/filetypes/formats/outlook_express.h"
#include "engine/filetypes/formats/outlook_folder.h"
#include "engine/filetypes/formats/nsv.h"
#include "engine/filetypes/formats/pcx.h"
#include "engine/filetypes/formats/real_media.h"
#include "engine/filetypes/formats/registry_policy.h"
#include "engine/filetypes/formats/smacker.h"
#include "engine/filetypes/formats/stuffit.h"
#include "engine/filetypes/formats/sun_audio.h"
#include "engine/filetypes/formats/sun_raster.h"
#include "engine/filetypes/formats/tta.h"
#include "engine/filetypes/formats/wordperfect.h"
#include "engine/filetypes/formats/vp6.h"
#include "engine/filetypes/formats/winhelp.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "builtin_support.h"
#include "engine/filetypes/builtin_check_slots.h"
#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/filetypes/filetypes_library.h"
#include "engine/filetypes/text_parsers.h"
#include "engine/filetypes/type_checks.h"
#include "engine/objects/handler_registry.h"
#include "tool_support.h"
#include "type_test_support.h"

namespace {

using BuiltinTable = FreshRegistry;

const char* CheckName(const BuiltinFileTypeRow& row)
{
    if (row.checkSlot != 0) return kBuiltinCheckSlots[row.checkSlot - 1].checkName;
    static const std::map<FileTypeCheckFn, const char*> names = {
        {&CheckDosExecutable, "CheckDosExecutable"},
        {&CheckDbaseTable, "CheckDbaseTable"},
        {&CheckPdfDocument, "CheckPdfDocument"},
        {&CheckAnsiText, "CheckAnsiText"},
        {&CheckUnicodeText, "CheckUnicodeText"},
        {&CheckMpegAudio, "CheckMpegAudio"},
        {&CheckTrueVisionImage, "CheckTrueVisionImage"},
        {&CheckPhotoCd, "CheckPhotoCd"},
        {&CheckElfFile, "CheckElfFile"},
        {&CheckVp6Stream, "CheckVp6Stream"},
        {&CheckPcxImage, "CheckPcxImage"},
        {&CheckMatroska, "CheckMatroska"},
        {&CheckMpegStream, "CheckMpegStream"},
        {&CheckGzipHeader, "CheckGzipHeader"},
        {&CheckSmackerHeader, "CheckSmackerHeader"},
        {&CheckNsvHeader, "CheckNsvHeader"},
        {&CheckNeochromeAnimation, "CheckNeochromeAnimation"},
        {&CheckDvmMovie, "CheckDvmMovie"},
        {&CheckDssHeader, "CheckDssHeader"},
        {&CheckMonkeysAudioHeader, "CheckMonkeysAudioHeader"},
        {&CheckMusepackHeader, "CheckMusepackHeader"},
        {&CheckTtaHeader, "CheckTtaHeader"},
        {&CheckWordPerfectPrefix, "CheckWordPerfectPrefix"},
        {&CheckSunRaster, "CheckSunRaster"},
        {&CheckSunAudio, "CheckSunAudio"},
        {&CheckFlacStreamInfo, "CheckFlacStreamInfo"},
        {&CheckRealMedia, "CheckRealMedia"},
        {&CheckIccProfile, "CheckIccProfile"},
        {&CheckWinHelpHeader, "CheckWinHelpHeader"},
        {&CheckOutlookExpressStore, "CheckOutlookExpressStore"},
        {&CheckOutlookFolderHeader, "CheckOutlookFolderHeader"},
        {&CheckDwgVersion, "CheckDwgVersion"},
        {&CheckDoomMusic, "CheckDoomMusic"},
        {&CheckStuffItArchive, "CheckStuffItArchive"},
        {&CheckRegistryPolicy, "CheckRegistryPolicy"},
        {&CheckGribMessage, "CheckGribMessage"},
        {&CheckMinoltaRaw, "CheckMinoltaRaw"},
        {&CheckCreativeMusic, "CheckCreativeMusic"},
        {&CheckAvrSound, "CheckAvrSound"},
        {&CheckMsPaint, "CheckMsPaint"},
        {&CheckAnimatorPicture, "CheckAnimatorPicture"},
        {&CheckEaAudio, "CheckEaAudio"},
        {&CheckInstallShieldCabinet, "CheckInstallShieldCabinet"},
        {&CheckUltraCompressor, "CheckUltraCompressor"},
        {&CheckHaloPalette, "CheckHaloPalette"},
        {&CheckSgiImage, "CheckSgiImage"},
    };
    if (row.check == nullptr) return "";
    auto it = names.find(row.check);
    return it != names.end() ? it->second : "?";
}

// The name the generator's parser list gives the row's parser.
const char* ParserName(FileTypeParserCreatorFn parser)
{
    if (parser == nullptr) return "";
    for (const BuiltinParser& known : kBuiltinParsers)
        if (known.create == parser) return known.name;
    return "?";
}

uint64_t Fnv(const std::string& text, uint64_t h)
{
    for (unsigned char c : text) h = (h ^ c) * 0x100000001B3ull;
    return h;
}

// The canonical text of the generator's digest, built from the compiled rows.
uint64_t TableDigest()
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (const BuiltinFileTypeRow& row : kBuiltinFileTypeRows) {
        char head[64];
        std::snprintf(head, sizeof head, "%08X %d %X %04X ", row.id, row.group, row.flags, row.textId);
        std::string line = head + Narrow(row.name) + "|" + Narrow(row.extension) + " " + std::to_string(row.weight) +
                           "|" + CheckName(row) + "|" + ParserName(row.parser) + "|";
        std::snprintf(head, sizeof head, "%08X", row.parent);
        line += head;
        for (uint32_t i = 0; i < row.stepCount; ++i) {
            const BuiltinSignatureStep& s = kBuiltinSignatureSteps[row.firstStep + i];
            line += ";" + std::to_string(s.kind) + " " + std::to_string(s.offset) + " " + std::to_string(s.set) + " ";
            for (uint32_t b = 0; b < s.length; ++b) {
                std::snprintf(head, sizeof head, "%02X", kBuiltinSignatureBytes[s.bytes + b]);
                line += head;
            }
        }
        h = Fnv(line + "\n", h);
    }
    return h;
}

// The digest tools/make_builtin_file_types.py printed into the committed
// table's header comment.
uint64_t GeneratedDigest()
{
    const Bytes table = ReadFileBytes(QM_SOURCE_DIR "/engine/filetypes/builtin_file_types_table.cpp");
    const std::string text(table.begin(), table.end());
    const std::string mark = "// Digest of the table: 0x";
    const size_t at = text.find(mark);
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + mark.size(), nullptr, 16);
}

// The totals a faithful parse of the row list gives, as the generator
// checks them (tools/builtin_file_types.totals: "key value", "group N
// value", "pattern 0xNNNN value").
std::map<std::string, uint32_t> StatedTotals()
{
    std::map<std::string, uint32_t> totals;
    std::ifstream in(QM_SOURCE_DIR "/tools/builtin_file_types.totals");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t last = line.rfind(' ');
        if (last == std::string::npos) continue;
        totals[line.substr(0, last)] = uint32_t(std::strtoul(line.c_str() + last + 1, nullptr, 10));
    }
    return totals;
}

TEST(BuiltinTableData, DigestPinsTheGeneratedTable)
{
    // Printed by tools/make_builtin_file_types.py into the table's header
    // comment, with the table; a row changed by hand in the compiled arrays
    // changes the digest of the arrays and no longer matches.
    const uint64_t generated = GeneratedDigest();
    ASSERT_NE(generated, 0u) << "no digest in the table's header";
    EXPECT_EQ(TableDigest(), generated);
}

TEST(BuiltinTableData, TableIsTheGeneratorsOutput)
{
    REQUIRE_TOOL("which python3", "python3");
    int status = 1;
    const std::string generated = RunCommand("python3 " QM_SOURCE_DIR "/tools/make_builtin_file_types.py", &status);
    ASSERT_EQ(status, 0) << generated;
    const Bytes committed = ReadFileBytes(QM_SOURCE_DIR "/engine/filetypes/builtin_file_types_table.cpp");
    EXPECT_TRUE(generated == std::string(committed.begin(), committed.end()))
        << "engine/filetypes/builtin_file_types_table.cpp differs from what the generator writes";
}

// Runs the generator on the committed row list with each (from, to) replaced
// once; returns what it wrote on its error stream.
std::string RunGeneratorOnChangedRows(const std::vector<std::pair<std::string, std::string>>& changes, int* status)
{
    const Bytes rows = ReadFileBytes(QM_SOURCE_DIR "/tools/builtin_file_types.rows");
    std::string text(rows.begin(), rows.end());
    for (const auto& [from, to] : changes) {
        const size_t at = text.find(from);
        if (at == std::string::npos) return "not in the row list: " + from;
        text.replace(at, from.size(), to);
    }
    const std::string path = TestTmpDir() + "changed-" + std::to_string(getpid()) + ".rows";
    WriteFileBytes(path, Bytes(text.begin(), text.end()));
    const std::string output =
        RunCommand("(python3 " QM_SOURCE_DIR "/tools/make_builtin_file_types.py " + path + " 2>&1 >/dev/null)", status);
    std::remove(path.c_str());
    return output;
}

TEST(BuiltinTableData, GeneratorRefusesARowListWithOtherTotals)
{
    REQUIRE_TOOL("which python3", "python3");
    struct Case {
        const char* from;
        const char* to;
        const char* total;
    } cases[] = {
        {"[3] 31 31 + [\xE2\x88\x92"
         "1] 1A",
         "[3] 31 31", "signatures"},
        {"[348] 00\xC3\x97"
         "164",
         "[348] 00\xC3\x97"
         "165",
         "bytes"},
        {"| 41 | 'GZ' | 0xC021 \"GZip\" | gz |", "| 41 | 'GZ' | 0xC021 \"GZip\" | \xE2\x80\x94 |", "no_extension"},
    };
    for (const Case& c : cases) {
        int status = 0;
        const std::string output = RunGeneratorOnChangedRows({{c.from, c.to}}, &status);
        EXPECT_NE(status, 0) << c.total;
        EXPECT_NE(output.find(c.total), std::string::npos) << output;
    }
}

// A row names its parser itself, any of the generator's parser list: one
// given another listed parser keeps every total and is taken.
TEST(BuiltinTableData, GeneratorTakesAnyListedParserOnARow)
{
    REQUIRE_TOOL("which python3", "python3");
    int status = 1;
    const std::string output =
        RunGeneratorOnChangedRows({{"parser `CreateParserGzip`", "parser `CreateParserCab`"}}, &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "");
}

TEST(BuiltinTableData, GeneratorReportsEveryDifferenceAtOnce)
{
    REQUIRE_TOOL("which python3", "python3");
    // Two totals off, an unknown check and an unknown parser: one run names
    // all four. A row that does not parse is named with the other faults of
    // the list, and only it (its neighbours keep their places).
    struct Case {
        std::vector<std::pair<std::string, std::string>> changes;
        std::vector<std::string> named;
        size_t lines;
    } cases[] = {
        {{{"[3] 31 31 + [\xE2\x88\x92"
           "1] 1A",
           "[3] 31 31"},
          {"| 41 | 'GZ' | 0xC021 \"GZip\" | gz |", "| 41 | 'GZ' | 0xC021 \"GZip\" | \xE2\x80\x94 |"},
          {"check `CheckPdfDocument`", "check `CheckNoSuchThing`"},
          {"parser `CreateTiffParser`", "parser `CreateNoSuchParser`"}},
         {"signatures is", "no_extension is", "unknown check CheckNoSuchThing", "unknown parser CreateNoSuchParser"},
         6},
        {{{"| 2 | '_RED' | 0xB610", "| 2 | '_RED' | B610"},
          {"parser `CreateTiffParser`", "parser `CreateNoSuchParser`"}},
         {"line 16: bad text column", "unknown parser CreateNoSuchParser"},
         2},
    };
    for (const Case& c : cases) {
        int status = 0;
        const std::string output = RunGeneratorOnChangedRows(c.changes, &status);
        EXPECT_NE(status, 0);
        for (const std::string& what : c.named)
            EXPECT_NE(output.find(what), std::string::npos) << what << " in:\n" << output;
        // Each fault on a line of its own, and nothing else (the tail
        // signature taken away moves the signatures, tail and bytes totals).
        EXPECT_EQ(size_t(std::count(output.begin(), output.end(), '\n')), c.lines) << output;
    }
}

TEST(BuiltinTableData, CompiledTotalsAreTheStatedOnes)
{
    uint32_t signatures = 0, head = 0, bytes = 0, deepest = 0, longest = 0, unsigned_ = 0, localChecks = 0,
             slotChecks = 0, parsers = 0, parents = 0, noExtension = 0;
    std::map<uint32_t, uint32_t> groups, patterns;
    std::set<uint32_t> ids;
    for (const BuiltinFileTypeRow& row : kBuiltinFileTypeRows) {
        ids.insert(row.id);
        uint32_t rowSignatures = 0;
        for (uint32_t i = 0; i < row.stepCount; ++i) {
            const BuiltinSignatureStep& s = kBuiltinSignatureSteps[row.firstStep + i];
            if (s.kind != kBuiltinSignature) continue;
            ++rowSignatures;
            bytes += s.length;
            if (s.length > longest) longest = s.length;
            if (s.offset >= 0) {
                ++head;
                if (uint32_t(s.offset) + s.length > deepest) deepest = uint32_t(s.offset) + s.length;
            } else {
                EXPECT_LE(s.offset + int32_t(s.length), 0) << std::hex << row.id;
            }
        }
        signatures += rowSignatures;
        unsigned_ += rowSignatures == 0 ? 1 : 0;
        localChecks += row.check != nullptr ? 1 : 0;
        slotChecks += row.checkSlot != 0 ? 1 : 0;
        parsers += row.parser != nullptr ? 1 : 0;
        parents += row.parent != 0 ? 1 : 0;
        noExtension += row.extension == nullptr ? 1 : 0;
        ++groups[row.group];
        if (row.name != nullptr) ++patterns[row.textId];
        if (row.parent != 0) {
            EXPECT_EQ(ids.count(row.parent), 1u) << "parents come before their children";
        }
    }
    // The compiled rows give what the row list's stated totals say.
    std::map<std::string, uint32_t> stated = StatedTotals();
    ASSERT_EQ(stated.count("rows"), 1u) << "tools/builtin_file_types.totals not read";
    EXPECT_EQ(ids.size(), kBuiltinFileTypeCount);
    EXPECT_EQ(ids.size(), stated["rows"]);
    EXPECT_EQ(signatures, stated["signatures"]);
    EXPECT_EQ(head, stated["head"]);
    EXPECT_EQ(signatures - head, stated["tail"]);
    EXPECT_EQ(bytes, stated["bytes"]);
    EXPECT_EQ(deepest, stated["deepest"]);
    EXPECT_EQ(longest, stated["longest"]);
    EXPECT_EQ(unsigned_, stated["unsigned"]);
    EXPECT_EQ(localChecks + slotChecks, stated["checks"]);
    EXPECT_EQ(slotChecks, 12u);
    EXPECT_EQ(parsers, stated["parsers"]);
    EXPECT_EQ(parents, stated["parents"]);
    EXPECT_EQ(noExtension, stated["no_extension"]);
    std::map<uint32_t, uint32_t> wantGroups, wantPatterns;
    for (const auto& [key, value] : stated) {
        if (key.rfind("group ", 0) == 0) wantGroups[uint32_t(std::stoul(key.substr(6)))] = value;
        if (key.rfind("pattern ", 0) == 0) wantPatterns[uint32_t(std::stoul(key.substr(8), nullptr, 16))] = value;
    }
    EXPECT_EQ(wantGroups.size(), 14u);
    EXPECT_EQ(groups, wantGroups);
    EXPECT_EQ(wantPatterns.size(), 16u);
    EXPECT_EQ(patterns, wantPatterns);
    for (uint32_t i = 0; i < kBuiltinCheckSlotCount; ++i) {
        bool found = false;
        for (const BuiltinFileTypeRow& row : kBuiltinFileTypeRows)
            if (row.checkSlot == i + 1) {
                EXPECT_EQ(row.id, kBuiltinCheckSlots[i].typeId) << kBuiltinCheckSlots[i].checkName;
                EXPECT_FALSE(found) << "one row per slot";
                found = true;
            }
        EXPECT_TRUE(found) << kBuiltinCheckSlots[i].checkName;
    }
}

// The rows whose notation is easy to misread, written again by hand in the
// table's notation as RenderSignatures writes it (a printable signature as
// a string, else hex with XXxk for runs of six or more).
TEST(BuiltinTableData, TrickyRowsByHand)
{
    struct Case {
        uint32_t row;
        uint32_t id;
        const char* signatures;
    } cases[] = {
        {7, 0x5F28471D, ""},
        {44, FileTypeId("HPK"),
         "[0] \"HPAK\" + any of ([-4] \"HPAK\"; [-4] 50 41 4B 1A; [-4] 41 4B 1A 1A; [-4] 4B 1A 1A 1A; "
         "[-4] 1A 1A 1A 1A)"},
        {46, FileTypeId("_CAD"), "[0] \"ISc(\""},
        {69, FileTypeId("SAR"), "any of ([2] \" LH5 \"; [2] \" LH0 \")"},
        {75, FileTypeId("R_V1"),
         "any of (any of ([257] \"ustar \"; [257] \"GNUtar\"; [257] 75 73 74 61 72 00; [257] \"377777\"); "
         "any of ([257] 00 00 00 00; [257] \"    \")) + any of ([154] 00 20; [154] 20 00) + [348] 00x164"},
        {102, FileTypeId("CLW"), "[0] \"; CLW file conta\""},
        {220, FileTypeId("HRF"), "[0] \"CADC/KR RST     \""},
        {247, FileTypeId("_256"),
         "any of (any of ([0] 00 01 01 00 00 00 01; [0] 00 01 09 00 00 00 01; [0] 00 01 09 00 00 10 00); "
         "any of ([0] 00 00 02 00 00 00 00 00; [0] 00 00 0A 00 00 00 00 00; [0] 00 00 03 00 00 00 00 00; "
         "[0] 00 00 0B 00 00 00 00 00))"},
        {253, FileTypeId("F_v1"),
         "any of (all of (any of ([0] 01 00 09 00; [0] 00 00 09 00) + [16] 00 00); "
         "all of ([0] D7 CD C6 9A 00 00 + [16] 00 00 00 00))"},
        {293, FileTypeId("3DMF"), "[0] \"3DMetafile ( \""},
        {309, FileTypeId("FON"),
         "[0] \"MZ\" + [5] 00 00 00 + [9] 00 00 00 FF FF + [15] 00 + [20] 00 00 00 00 40 00 00 00 + [29] 00x31 + "
         "[62] 00 00 + [68] 00 + [121] 00x7 + [133] 00 + [135] 00 + [140] 00 + [142] 00x18 + [161] 00 + [163] 00 + "
         "[165] 00 + [167] 00 + [169] 00 + [171] 00 + [174] 00 00 00 00 + [179] 00 00 00 + [185] 00 + "
         "[187] 00 00 00 + [193] 00 + [197] 00 00 00 00 00 + [203] 00 + [205] 00 + [210] 00 00 00 00 + [217] 00 00 00 00 00 + "
         "[223] 00 + [230] 00 00 00 00"},
        {351, FileTypeId("MPC"), "[0] \"MP+\""},
        {376, FileTypeId("3G2"), "[0] 00 00 00 + [4] \"ftyp\" + [8] \"3g2\""},
    };
    for (const Case& c : cases) {
        const BuiltinFileTypeRow& row = kBuiltinFileTypeRows[c.row - 1];
        EXPECT_EQ(row.id, c.id) << "row " << c.row;
        EXPECT_EQ(RenderSignatures(row), c.signatures) << "row " << c.row;
    }
    // The runs of rows 145 and 166, signature by signature.
    struct One {
        uint32_t row;
        int32_t offset;
        const char* signature;
    } ones[] = {
        {145, 521,
         "2F 00 00 00 11 2F 45 42 4F 62 6A 65 63 74 53 74 6F 72 61 67 65 2F 00 91 E9 D6 DF 97 C7 AC 81 60 EF 98 A6 "
         "B8 F8 80 83 B9 31 1B 2F 45 42 4F 62 6A 65 63 74 53 74 6F 72 61 67 65 2F 30 78 30x7"},
        {145, 1502,
         "55 00 6E 00 63 00 6F 00 6D 00 70 00 72 00 65 00 73 00 73 00 65 00 64 00 00 00 0C 00 4D 00 53 00 43 00 6F "
         "00 6D 00 70 00 72 00 65 00 73 00 73 00 65 00 64 00 00 00 C6 07 90 0A 76 40 D3 11 87 89 00 00 F8 10 57 54 "
         "00x8 07 00 00"},
        {145, 1584, "\"LZXC\""},
        {166, 36, "00x46"},
        {166, 506, "00 00 00 00 FF FF 00x452"},
        {166, 979,
         "00x43 FD FD 00x510 FA FA 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B "
         "1C 1D 1E 1F 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 32 33 34 35 36 37 38 39"},
        {166, 1659, "7B 7C 7D 7E 7F"},
    };
    for (const One& c : ones) {
        const BuiltinFileTypeRow& row = kBuiltinFileTypeRows[c.row - 1];
        std::string got = "(none)";
        for (uint32_t i = 0; i < row.stepCount; ++i) {
            const BuiltinSignatureStep& s = kBuiltinSignatureSteps[row.firstStep + i];
            if (s.kind == kBuiltinSignature && s.offset == c.offset)
                got = RenderBytes(kBuiltinSignatureBytes + s.bytes, s.length);
        }
        EXPECT_EQ(got, c.signature) << "row " << c.row << " at " << c.offset;
    }
    // Flag words other than 0, 0x10, 0x1000, 0x2000 and 0x4000.
    std::map<uint32_t, std::set<std::string>> odd;
    for (const BuiltinFileTypeRow& row : kBuiltinFileTypeRows)
        if (row.flags != 0 && row.flags != 0x10 && row.flags != 0x1000 && row.flags != 0x2000 && row.flags != 0x4000)
            odd[row.flags].insert(IdText(row.id));
    const std::map<uint32_t, std::set<std::string>> wantOdd = {
        {0xC000, {"GZ", "_ORF", "_RW2"}}, {0x1C000, {"_MPH"}}, {0x24000, {"AVI", "MKV"}}};
    EXPECT_EQ(odd, wantOdd);
}

TEST(BuiltinTableData, SharedExtensionWeights)
{
    const std::map<std::string, std::map<std::string, uint16_t>> want = {
        {"sit", {{"DDIN", 1}, {"FFIT", 2}}},
        {"z", {{"Z", 1}, {"DATA", 2}}},
        {"sqz", {{"_SQZ", 1}, {"SQZ", 2}}},
        {"cab", {{"_CAD", 1}, {"CAB", 2}}},
        {"lza", {{"_LZB", 2}, {"_LZA", 1}}},
        {"arc", {{"C_V1", 1}, {"C_V2", 2}}},
        {"exe", {{"_EXE", 1}, {"PEEX", 2}}},
        {"lib", {{"LIB", 2}, {"_OMF", 1}}},
        {"res", {{"ES16", 1}, {"ES32", 2}}},
        {"dcu", {{"DCU", 2}, {"DCU0", 1}}},
        {"doc", {{"ORD2", 1}, {"FECT", 1}, {"WORD", 2}}},
        {"tex", {{"_TEX", 2}, {"TURE", 1}}},
        {"txt", {{"TXTA", 2}, {"TXTU", 1}}},
        {"mps", {{"RMIN", 1}, {"_MAP", 2}}},
        {"xls", {{"XLS2", 1}, {"XLS3", 1}, {"MXLS", 2}}},
        {"xml", {{"XML", 2}, {"CODE", 1}}},
        {"dxf", {{"_BIN", 1}, {"OCAD", 2}}},
        {"pic", {{"_PRO", 1}, {"ATOR", 1}, {"AKER", 2}, {"OTUS", 1}, {"AINT", 1}}},
        {"jpg", {{"JPG", 2}, {"EXIF", 1}}},
        {"pct", {{"CT_2", 2}, {"PICT", 1}}},
        {"mac", {{"T_v1", 1}, {"T_v2", 2}}},
        {"ani", {{"_ANI", 2}, {"ANI", 1}}},
        {"dng", {{"ODAK", 1}, {"EICA", 1}, {"ICOH", 1}, {"SUNG", 1}, {"ERIC", 1}, {"DNG", 1}}},
        {"arw", {{"_ARW", 1}, {"TIFF", 1}}},
        {"asf", {{"ASF", 2}, {"D_EA", 1}}},
        {"mpg", {{"_MPG", 1}, {"_MPH", 2}}},
        {"mp3", {{"PURE", 2}, {"IDV2", 1}}},
        {"aud", {{"AUD", 2}, {"_NEW", 1}}},
        {"dat", {{"_DAT", 2}, {"HIVE", 1}}},
        {"reg", {{"EDIT", 2}, {"CODF", 1}}},
    };
    std::map<std::string, std::map<std::string, uint16_t>> got;
    for (const BuiltinFileTypeRow& row : kBuiltinFileTypeRows)
        if (row.extension != nullptr) got[Narrow(row.extension)][IdText(row.id)] = row.weight;
    for (auto it = got.begin(); it != got.end();) it = it->second.size() > 1 ? std::next(it) : got.erase(it);
    EXPECT_EQ(got, want);
}

// Every row against its line in the row list the table is generated from:
// id, text id, the displayed name (through the engine's message texts) and
// the extension with its weight.
TEST_F(BuiltinTable, RegisteredTypesAgreeWithTheRowList)
{
    ASSERT_TRUE(RegisterBuiltinFileTypes());
    const std::vector<RowLine> lines = ReadRowList();
    ASSERT_EQ(lines.size(), kBuiltinFileTypeCount);
    static const std::map<uint32_t, std::string> patterns = {
        {0xC021, "%1 Archive"},     {0xC022, "%1 Image"},     {0xC023, "%1 Document"},    {0xC024, "%1 Sound"},
        {0xC025, "%1 Music"},       {0xC026, "%1 Audio"},     {0xC027, "%1 Video"},       {0xC028, "%1 Animation"},
        {0xC029, "%1 Spreadsheet"}, {0xC02A, "%1 Database"},  {0xC02B, "%1 Font"},        {0xC02C, "%1 Drawing"},
        {0xC02D, "%1 Voice File"},  {0xC02E, "%1 FAT Table"}, {0xC02F, "%1 Boot Sector"}, {0xC030, "%1 RAW image"}};
    for (uint32_t i = 0; i < kBuiltinFileTypeCount; ++i) {
        const RowLine& line = lines[i];
        const BuiltinFileTypeRow& row = kBuiltinFileTypeRows[i];
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(line.id, row.id);
        EXPECT_EQ(line.textId, row.textId);
        const CRFileType* type = FindFileType(row.id);
        ASSERT_NE(type, nullptr);
        std::string display = line.text;
        auto pattern = patterns.find(line.textId);
        if (pattern != patterns.end()) {
            display = pattern->second;
            display.replace(display.find("%1"), 2, line.text);
        }
        char16_t name[128];
        type->GetName(name, 128);
        EXPECT_EQ(Narrow(name), display);
        EXPECT_EQ(type->GetGroup(), row.group);
        EXPECT_EQ(type->GetParentType(), row.parent);
        EXPECT_EQ(type->GetFlags() & 0xFFFF0u, row.flags & 0xFFFF0u);
        if (line.extension.empty()) {
            EXPECT_EQ(type->GetExtensionCount(), 0u);
        } else {
            ASSERT_EQ(type->GetExtensionCount(), 1u);
            EXPECT_EQ(Narrow(type->GetExtension(0)), line.extension);
            EXPECT_EQ(type->GetExtensionWeight(0), line.weight);
        }
    }
    // The names the rows give: BitLocker and the two archive forms.
    for (auto [id, name] :
         std::vector<std::pair<uint32_t, std::string>>{{0x5F28471D, "BitLocker Boot Sector"},
                                                       {FileTypeId("C_V1"), "Kestrum Image V1 Archive"},
                                                       {FileTypeId("C_V2"), "Kestrum Image Archive"}}) {
        char16_t buffer[64];
        FindFileType(id)->GetName(buffer, 64);
        EXPECT_EQ(Narrow(buffer), name);
    }
}

TEST_F(BuiltinTable, IndexesFollowTheRowOrderAndSurviveAReset)
{
    ASSERT_TRUE(RegisterBuiltinFileTypes());
    ASSERT_EQ(GetFileTypeIndexCount(), kBuiltinFileTypeCount);
    for (uint32_t i = 0; i < kBuiltinFileTypeCount; ++i)
        ASSERT_EQ(GetFileTypeIdByIndex(i), kBuiltinFileTypeRows[i].id) << i;

    // A second call registers nothing and leaves every descriptor as it was.
    std::vector<const CRFileType*> before;
    for (const BuiltinFileTypeRow& row : kBuiltinFileTypeRows) before.push_back(FindFileType(row.id));
    EXPECT_TRUE(RegisterBuiltinFileTypes());
    EXPECT_EQ(GetFileTypeIndexCount(), kBuiltinFileTypeCount);
    for (uint32_t i = 0; i < kBuiltinFileTypeCount; ++i) EXPECT_EQ(FindFileType(kBuiltinFileTypeRows[i].id), before[i]);

    // A user type comes after the table; after a reset the table gets the
    // same indexes and the user type keeps its own.
    ASSERT_TRUE(BeginFileType(0x80000007, 0x80000001, 0));
    ASSERT_TRUE(CommitFileType(0x80000007));
    ResetFileTypes();
    EXPECT_EQ(FindFileType(FileTypeId("ZIP")), nullptr);
    EXPECT_TRUE(RegisterBuiltinFileTypes());
    EXPECT_EQ(GetFileTypeIndexCount(), kBuiltinFileTypeCount + 1);
    for (uint32_t i = 0; i < kBuiltinFileTypeCount; ++i) {
        ASSERT_EQ(GetFileTypeIdByIndex(i), kBuiltinFileTypeRows[i].id) << i;
        ASSERT_NE(FindFileType(kBuiltinFileTypeRows[i].id), nullptr) << i;
    }
    EXPECT_EQ(GetFileTypeIdByIndex(kBuiltinFileTypeCount), 0x80000007u);
}

TEST_F(BuiltinTable, AnIdRegisteredBeforeKeepsItsRegistration)
{
    const uint32_t zip = FileTypeId("ZIP");
    ASSERT_TRUE(BeginFileType(zip, 9, 0));
    SetFileTypeText(zip, 0, u"Mine");
    ASSERT_TRUE(CommitFileType(zip));
    EXPECT_TRUE(RegisterBuiltinFileTypes());
    const CRFileType* type = FindFileType(zip);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetGroup(), 9u);
    EXPECT_EQ(type->GetExtensionCount(), 0u);
    EXPECT_EQ(type->GetFlags() & (HAS_HEAD | HAS_PARSER), 0u);
    // It took index 0; the rows before it in the table follow it.
    EXPECT_EQ(GetFileTypeIdByIndex(0), zip);
    EXPECT_EQ(GetFileTypeIdByIndex(1), kBuiltinFileTypeRows[0].id);
    EXPECT_EQ(GetFileTypeIndexCount(), kBuiltinFileTypeCount);
}

bool FakeAccept(CBufRef, FileTypeMatch* result, bool head) noexcept
{
    if (!head) return false;
    result->typeId = FileTypeId("_SED");
    result->weight = 0x0A01;
    return true;
}

bool FakeRefuse(CBufRef, FileTypeMatch*, bool) noexcept { return false; }

class BuiltinSlots : public FreshRegistry {
protected:
    void TearDown() override
    {
        ClearBuiltinFileTypeChecksForTest();
        FreshRegistry::TearDown();
    }
};

TEST_F(BuiltinSlots, SlotsReachTheirRowsAtEachRegistration)
{
    EXPECT_FALSE(SetBuiltinFileTypeCheck(FileTypeId("ZIP"), &FakeAccept)) << "no slot";
    EXPECT_FALSE(SetBuiltinFileTypeCheck(FileTypeId("_SED"), &FakeAccept)) << "reported, not checked";
    EXPECT_EQ(GetBuiltinCheckSlot(0), nullptr);
    EXPECT_EQ(GetBuiltinCheckSlot(13), nullptr);

    // Empty slots: the rows take their places without a check, and a row
    // found by its check alone reaches no recogniser.
    ASSERT_TRUE(RegisterBuiltinFileTypes());
    for (const BuiltinCheckSlot& slot : kBuiltinCheckSlots) {
        ASSERT_NE(FindFileType(slot.typeId), nullptr) << slot.checkName;
        EXPECT_EQ(FindFileType(slot.typeId)->GetFlags() & HAS_CHECK, 0u) << slot.checkName;
    }
    // A binary sector that no row's signature or text check takes.
    Bytes sector(512);
    for (uint32_t i = 0; i < 512; ++i) sector[i] = uint8_t(0x80 | (i * 37 % 97));
    FileTypeMatch match;
    const CRFileType* found = GetFileTypesRecognizer(0)->Recognize(Span(sector), &match);
    EXPECT_TRUE(found == nullptr || found->GetId() != FileTypeId("_SEC"));

    // Filled slots take effect at the next registration.
    ASSERT_TRUE(SetBuiltinFileTypeCheck(FileTypeId("_SEC"), &FakeAccept));
    ASSERT_TRUE(SetBuiltinFileTypeCheck(FileTypeId("_SEE"), &FakeRefuse));
    EXPECT_EQ(GetBuiltinFileTypeCheck(FileTypeId("_SEC")), &FakeAccept);
    EXPECT_EQ(GetBuiltinCheckSlot(4), &FakeAccept);
    ResetFileTypes();
    ASSERT_TRUE(RegisterBuiltinFileTypes());
    EXPECT_NE(FindFileType(FileTypeId("_SEC"))->GetFlags() & HAS_CHECK, 0u);
    found = GetFileTypesRecognizer(0)->Recognize(Span(sector), &match);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetId(), FileTypeId("_SEC"));
    EXPECT_EQ(match.typeId, FileTypeId("_SED"));
    // Metadata rows stay out of the raw-scan recogniser.
    found = GetFileTypesRecognizer(1)->Recognize(Span(sector), &match);
    EXPECT_TRUE(found == nullptr || found->GetId() != FileTypeId("_SEC"));
    // "NTFS" at 3 with a refusing check is not an NTFS boot sector.
    std::memcpy(&sector[3], "NTFS    ", 8);
    found = GetFileTypesRecognizer(0)->Recognize(Span(sector), &match);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetId(), FileTypeId("_SEC"));

    // Emptied again, the next registration drops the check.
    ASSERT_TRUE(SetBuiltinFileTypeCheck(FileTypeId("_SEC"), nullptr));
    ResetFileTypes();
    ASSERT_TRUE(RegisterBuiltinFileTypes());
    EXPECT_EQ(FindFileType(FileTypeId("_SEC"))->GetFlags() & HAS_CHECK, 0u);
}

TEST_F(BuiltinTable, EngineStartupStepsRegisterGroupsAndTable)
{
    ResetStartupRegistrationsForTest();
    EXPECT_TRUE(RegisterFileTypesLibrary());
    EXPECT_TRUE(RegisterFileTypesLibrary());
    EXPECT_EQ(GetStartupRegistrationStepCount(StartupRegistrationList::BuiltinFileTypes), 1u);
    EXPECT_TRUE(RunFileTypeGroupSteps());
    EXPECT_TRUE(RunBuiltinFileTypeSteps());
    EXPECT_EQ(GetFileTypeIndexCount(), kBuiltinFileTypeCount);
    // The last row is registered last.
    EXPECT_EQ(GetFileTypeIdByIndex(kBuiltinFileTypeCount - 1), kBuiltinFileTypeRows[kBuiltinFileTypeCount - 1].id);
    char16_t group[64];
    ASSERT_TRUE(GetFileTypeGroupName(kBuiltinFileTypeRows[0].group, group, 64));
    EXPECT_EQ(Narrow(group), "Metadata");
    ResetStartupRegistrationsForTest();
}

}  // namespace
