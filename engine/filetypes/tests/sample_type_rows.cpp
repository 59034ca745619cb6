/*
 * Turns a table of file-type rows into calls on the registration interface. Each row's signature
 * text is read by a small recursive-descent parser that adds signatures and sets to the type as it
 * goes, so nothing is held back until the text has proved good. A row is opened, given its text,
 * extension, signatures, check and parser, and committed last; a row that fails on the way is left
 * without its commit. The registered types live in the registry, and the only state here is the
 * parser's cursor and its failure flag.
 */
#include "sample_type_rows.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/filetypes/file_type_registry.h"
#include "engine/filetypes/block_parsers.h"
#include "engine/filetypes/jpeg_parser.h"
#include "engine/filetypes/ole_parser.h"
#include "engine/filetypes/text_parsers.h"
#include "engine/filetypes/tiff_parser.h"
#include "engine/filetypes/type_checks.h"

namespace {

// Signature offsets count from the start of the data, or from its end when negative, and need not
// ascend: LZH gives 2, 6 and then 4. TXTA and TXTU have no signatures and rest on their check
// function alone. MP4 and 3G2 carry the same signature text, and _LIB and _MOD narrow the one of
// _EXF by the byte at 16, so one file can match several rows.
const SampleTypeRow kRows[] = {
    {"7Z", 3, 0, 0xC021, u"7-Zip", u"7z", 1, "[0] 37 7A BC AF 27 1C", nullptr, nullptr},
    {"ACE", 3, 0, 0xC021, u"ACE", u"ace", 1, "[7] \"**ACE**\"", nullptr, nullptr},
    {"AIN", 3, 0, 0xC021, u"AIN", u"ain", 1, "[0] 21 + [2] 00x6 + any of ([1] 11; [1] 12; [1] 13; [1] 14)", nullptr,
     nullptr},
    {"ARJ", 3, 0, 0xC021, u"ARJ", u"arj", 1, "[0] 60 EA + [3] 1E + [6] 01 00 10 00 02", nullptr, nullptr},
    {"BAG", 3, 0, 0xC021, u"BAG", u"bag", 1, "[0] \"BAG\" + [3] 31 31 + [-1] 1A", nullptr, nullptr},
    {"BZ2", 3, 0, 0xC021, u"BZip2", u"bz2", 1, "[0] \"BZh\" + [4] \"1AY&SY\"", nullptr, nullptr},
    {"CPIO", 3, 0, 0xC021, u"CPIO", u"cpio", 1, "any of ([0] \"070701\"; [0] \"070702\"; [0] \"070707\")", nullptr,
     nullptr},
    {"Z", 3, 0, 0xC021, u"Compress", u"z", 1, "[0] 1F 9D 90", nullptr, nullptr},
    {"GZ", 3, 0xC000, 0xC021, u"GZip", u"gz", 1, "[0] 1F 8B 08", nullptr, nullptr},
    {"HA", 3, 0, 0xC021, u"HA", u"ha", 1, "[0] 48 41", nullptr, nullptr},
    {"HPK", 3, 0, 0xC021, u"HPACK", u"hpk", 1,
     "[0] \"HPAK\" + any of ([-4] \"HPAK\"; [-4] 50 41 4B 1A; [-4] 41 4B 1A 1A; [-4] 4B 1A 1A 1A; [-4] 1A 1A 1A 1A)",
     nullptr, nullptr},
    {"HYP", 3, 0, 0xC021, u"Hyper", u"hyp", 1, "[0] 1A + any of ([1] 48 50; [1] 53 54)", nullptr, nullptr},
    {"LZH", 3, 0, 0xC021, u"LHA/LZARK", u"lzh", 1,
     "[2] 2D 6C + [6] 2D + any of ([4] 68 20; [4] 68 64; [4] 68 73; [4] 68 5C; [4] 68 32; [4] 68 33; [4] 68 34; "
     "[4] 68 35; [4] 68 36; [4] 68 37)",
     nullptr, nullptr},
    {"CAB", 3, 0, 0xC021, u"Microsoft Cabinet", u"cab", 2, "[0] \"MSCF\"", nullptr, nullptr},
    {"PACK", 3, 0, 0xC021, u"Pack", nullptr, 0, "any of ([0] 1F 1E; [0] 1F 1F)", nullptr, nullptr},
    {"RAR", 3, 0, 0xC021, u"RAR", u"rar", 1, "[0] 52 61 72 21 1A 07 00", nullptr, &CreateBlockParserRar},
    {"RPM", 3, 0, 0xC021, u"RPM", u"rpm", 1, "[0] ED AB EE DB + any of ([78] 00 05; [78] 00 00; [78] 00 01)", nullptr,
     nullptr},
    {"SAR", 3, 0, 0xC021, u"SAR", u"sar", 1, "any of ([2] \" LH5 \"; [2] \" LH0 \")", nullptr, nullptr},
    {"R_V1", 3, 0, 0xC021, u"TAR", u"tar", 1,
     "any of (any of ([257] \"ustar \"; [257] \"GNUtar\"; [257] 75 73 74 61 72 00; [257] \"377777\"); "
     "any of ([257] 00 00 00 00; [257] 20 20 20 20)) + any of ([154] 00 20; [154] 20 00) + [348] 00x164",
     nullptr, nullptr},
    {"ZIP", 3, 0, 0xC021, u"ZIP", u"zip", 1, "any of ([0] 50 4B 03 04; [0] 50 4B 01 02; [0] \"PK00\")", nullptr,
     &CreateBlockParserZip},
    {"ZOO", 3, 0, 0xC021, u"ZOO", u"zoo", 1, "[20] DC A7 C4 FD + [0] \"ZOO \"", nullptr, nullptr},
    {"YC", 3, 0, 0xC021, u"YAC", u"yc", 1, "[14] 59 43 + [8] 01 00 99 00 00 01 59 43", nullptr, nullptr},
    {"_EXF", 13, 0, 0xC0A4, nullptr, nullptr, 0, "[0] 7F 45 4C 46", nullptr, nullptr},
    {"_LIB", 13, 0, 0xC062, nullptr, nullptr, 0, "[0] 7F 45 4C 46 + [16] 03", nullptr, nullptr},
    {"_MOD", 13, 0, 0xC065, nullptr, nullptr, 0, "[0] 7F 45 4C 46 + [16] 01", nullptr, nullptr},
    {"LASS", 13, 0, 0xC086, nullptr, u"class", 1, "[0] CA FE BA BE + [4] 00 03 00 2D", nullptr, nullptr},
    {"OLE", 10, 0, 0xC070, nullptr, nullptr, 0, "[0] D0 CF 11 E0 A1 B1 1A E1", nullptr, &CreateParserOLE},
    {"_EXE", 13, 0, 0xC075, nullptr, u"exe", 1, "[0] 4D 5A", &CheckDosExecutable, nullptr},
    {"PDF", 10, 0x4000, 0xC023, u"Adobe PDF", u"pdf", 1, "[0] \"%PDF-\"", &CheckPdfDocument, nullptr},
    {"DBF", 11, 0, 0xC02A, u"dBase III", u"dbf", 1,
     "[12] 00 00 + [30] 00 00 + any of ([0] 03; [0] 04; [0] 05; [0] 43; [0] B3; [0] 83; [0] 8B; [0] 8E; [0] F5) + "
     "any of ([14] 00; [14] 01) + any of ([15] 00; [15] 01) + [-1] 1A",
     &CheckDbaseTable, nullptr},
    {"_MPG", 7, 0, 0xC026, u"MPEG Layer I", u"mpg", 1, "[0] FF", &CheckMpegAudio, &CreateBlockParserMpeg},
    {"IDV2", 7, 0, 0xC026, u"MPEG Layer III", u"mp3", 1, "[0] \"ID3\"", &CheckMpegAudio, &CreateBlockParserMpeg},
    {"PS", 10, 0x1000, 0xC023, u"PostScript", u"ps", 1, "[0] \"%!PS\"", nullptr, &CreateParserText},
    {"RTF", 10, 0x1000, 0xC023, u"Rich Text", u"rtf", 1, "[0] 7B 5C 72 74 66 31 5C", nullptr, &CreateParserText},
    {"TXTA", 10, 0x1000, 0xC023, u"Text", u"txt", 2, nullptr, &CheckAnsiText, &CreateParserText},
    {"TXTU", 10, 0x2000, 0xC023, u"Unicode", u"txt", 1, nullptr, &CheckUnicodeText, &CreateParserUnicode},
    {"HTML", 5, 0x1000, 0xC023, u"HTML", u"html", 1,
     "[0] 3C + any of ([1] \"html\"; [1] \"HTML\"; [1] \"!doc\"; [1] \"!DOC\"; [1] \"BODY\"; [1] \"body\"; "
     "[1] \"FRAM\"; [1] \"fram\"; [1] \"TITL\"; [1] \"titl\")",
     nullptr, &CreateParserText},
    {"XML", 5, 0x1000, 0xC023, u"XML", u"xml", 2, "any of ([0] \"<?xml\"; [0] \"<?XML\"; [0] \"<xml>\"; [0] \"<XML>\")",
     nullptr, &CreateParserText},
    {"GIF", 4, 0x4000, 0xC022, u"CompuServe GIF", u"gif", 1, "[0] \"GIF8\" + any of ([4] 37 61; [4] 39 61)", nullptr,
     nullptr},
    {"JPG", 4, 0x4000, 0xC022, u"JPEG", u"jpg", 2, "[0] FF D8 FF", nullptr, &CreateBlockParserJpeg},
    {"PNG", 4, 0x4000, 0xC022, u"PNG", u"png", 1, "[0] 89 50 4E 47 0D 0A 1A 0A", nullptr, nullptr},
    {"TIF", 4, 0x4000, 0xC066, nullptr, u"tif", 1, "any of ([0] 49 49 2A 00; [0] 4D 4D 00 2A)", nullptr,
     &CreateTiffParser},
    {"_ORF", 4, 0xC000, 0xC030, u"Olympus", u"orf", 1, "[0] \"IIR\"", nullptr, &CreateTiffParser},
    {"_RW2", 4, 0xC000, 0xC030, u"Panasonic", u"rw2", 1, "[0] 49 49 55 00", nullptr, &CreateTiffParser},
    {"BMP", 4, 0x4000, 0xC022, u"Windows Bitmap", u"bmp", 1,
     "[0] 42 4D + [6] 00 00 00 00 + any of ([14] 0C 00 00 00; [14] 28 00 00 00; [14] 6C 00 00 00; [14] 7C 00 00 00)",
     nullptr, nullptr},
    {"MP4", 8, 0, 0xC06F, nullptr, u"mp4", 1, "[0] 00 00 00 + [4] \"ftyp\"", nullptr, nullptr},
    {"OGG", 7, 0, 0xC026, u"Ogg Vorbis", u"ogg", 1, "[0] \"OggS\"", nullptr, nullptr},
    {"WAV", 7, 0, 0xC024, u"Windows WAVE", u"wav", 1,
     "[8] \"WAVE\" + any of ([12] \"fmt \"; [12] \"fact\") + [0] \"RIFF\"", nullptr, nullptr},
    {"AVI", 8, 0x24000, 0xC027, u"Windows AVI", u"avi", 1, "[8] \"AVI LIST\" + [0] \"RIFF\"", nullptr, nullptr},
    {"3G2", 8, 0, 0xC088, nullptr, u"3g2", 1, "[0] 00 00 00 + [4] \"ftyp\"", nullptr, nullptr},
    {"HEAD", 2, 0x10, 0xC083, nullptr, nullptr, 0, "[0] \"PRIVHEAD\"", nullptr, nullptr},
    {"VBLK", 2, 0x10, 0xC064, nullptr, nullptr, 0, "[0] \"VBLK\"", nullptr, nullptr},
};

// Reads the grammar by moving one cursor forward: items joined by "+", where an item is a
// signature or a set in parentheses whose members are separated by ";" and may be sets themselves.
// The text must end in a zero byte and outlive the parser, which keeps only a pointer into it.
struct Parser {
    const char* p;
    uint32_t id;
    // Once false it is never set back, so callers may go on for a step and test it later.
    bool ok = true;

    void Space()
    {
        while (*p == ' ') ++p;
    }
    // Consumes the word if it comes next. On a mismatch only the spaces before it are skipped, so
    // another word can be tried at the same place.
    bool Take(const char* word)
    {
        Space();
        const size_t n = std::strlen(word);
        if (std::strncmp(p, word, n) != 0) return false;
        p += n;
        return true;
    }
    // The offset of the first signature of the item at p (for routing a set).
    int32_t FirstOffset() const
    {
        // Looks ahead without moving the cursor, and through nested parentheses: for "any of (any
        // of ([257] ..." the answer is 257. With no bracket left the answer is 0, which routes to
        // the head.
        const char* q = std::strchr(p, '[');
        return q != nullptr ? int32_t(std::strtol(q + 1, nullptr, 10)) : 0;
    }
    // Reads one "[offset] bytes" and adds it to the set given. Quoted text and hex pairs may be
    // mixed and are joined into one run of bytes, which ends at the first thing that is neither,
    // such as "+", ";", ")" or the end of the text.
    void Signature(uint32_t set)
    {
        Space();
        if (*p != '[') {
            ok = false;
            return;
        }
        char* end = nullptr;
        const int32_t offset = int32_t(std::strtol(p + 1, &end, 10));
        p = end + 1;  // past ']'
        std::vector<uint8_t> bytes;
        for (;;) {
            Space();
            if (*p == '"') {
                for (++p; *p != '"' && *p != 0; ++p) bytes.push_back(uint8_t(*p));
                if (*p == '"') ++p;
            } else if (std::isxdigit(uint8_t(p[0])) && std::isxdigit(uint8_t(p[1]))) {
                // The copy of two characters stops strtoul from taking further hex digits that
                // follow without a space.
                const uint8_t value = uint8_t(std::strtoul(std::string(p, 2).c_str(), nullptr, 16));
                p += 2;
                uint32_t repeat = 1;
                // The repeat count is decimal and follows the pair directly: "[348] 00x164"
                // becomes 164 zero bytes, covering offsets 348 to 511.
                if (*p == 'x') {
                    repeat = uint32_t(std::strtoul(p + 1, &end, 10));
                    p = end;
                }
                bytes.insert(bytes.end(), repeat, value);
            } else {
                break;
            }
        }
        if (!AddFileTypeSignature(id, offset, uint32_t(bytes.size()), bytes.data(), set)) ok = false;
    }
    // Reads one signature or one set, calling itself for the members of a set. `top` is true only
    // for items joined by "+" at the outermost level.
    void Item(uint32_t set, bool top)
    {
        const bool anyOf = Take("any of");
        if (anyOf || Take("all of")) {
            uint32_t parent = set;
            // A set at the top goes under the tail when its first offset is negative: HPK's "any
            // of ([-4] ..." is routed there, while its "[0]" signature stays with the head. This
            // must be decided before the members are read, because the set needs its parent when
            // it is made. Inner sets keep the enclosing set as parent, whatever their offsets.
            if (top && FirstOffset() < 0) parent = kTailTopSet;
            // The third argument is the parent; the second is 1 where one member is enough and 0
            // for "all of".
            const uint32_t own = NewFileTypeAnyOfSet(id, anyOf ? 1 : 0, parent);
            if (!Take("(")) ok = false;
            // At least one member is read, so empty parentheses fail in Signature. Testing `ok`
            // first ends the loop at the first bad member.
            do Item(own, false);
            while (ok && Take(";"));
            if (!Take(")")) ok = false;
            return;
        }
        // A lone signature keeps the set it was given even when its offset is negative: BAG's
        // "[-1] 1A" is passed with the head set.
        Signature(set);
    }
};

}  // namespace

// Needs a type already begun with this id. Empty text fails, since an item must start with a
// bracket or a set word. On failure, the signatures added before the bad place are not taken back.
bool AddSignatureText(uint32_t id, const char* text) noexcept
{
    Parser parser{text, id};
    do parser.Item(kHeadTopSet, true);
    while (parser.ok && parser.Take("+"));
    parser.Space();
    // The whole text must be used up; anything left after the last item makes the result false.
    return parser.ok && *parser.p == 0;
}

bool RegisterSampleRow(const SampleTypeRow& row) noexcept
{
    const uint32_t id = FileTypeId(row.id);
    if (!BeginFileType(id, row.group, row.flags)) return false;
    SetFileTypeText(id, row.textId, row.name != nullptr ? row.name : u"");
    if (row.extension != nullptr) AddFileTypeExtension(id, row.extension, row.weight);
    // Leaving here skips the commit, as the type may hold only part of its signatures.
    if (row.signatures != nullptr && !AddSignatureText(id, row.signatures)) return false;
    if (row.check != nullptr) SetFileTypeCheck(id, row.check);
    if (row.parser != nullptr) SetFileTypeParser(id, row.parser);
    return CommitFileType(id);
}

uint32_t RegisterSampleTypes() noexcept
{
    uint32_t count = 0;
    // A failed row does not stop the rest, so a result below the number of rows shows that some
    // were refused, but not which.
    for (const SampleTypeRow& row : kRows) count += RegisterSampleRow(row) ? 1 : 0;
    return count;
}
