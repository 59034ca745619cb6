#include "engine/filetypes/formats/elf.h"

#include <new>

#include "engine/runtime/byte_order.h"

namespace elf {
// The identification and the header.
constexpr uint32_t kClass = 4, kData = 5, kVersion = 6;
constexpr uint8_t kClass32 = 1, kClass64 = 2, kLittle = 1, kBig = 2, kCurrent = 1;
constexpr uint32_t kType = 16, kMachine = 18;
// Header fields of a 32-bit file, then of a 64-bit one.
constexpr uint32_t kPhoff32 = 28, kPhentsize32 = 42, kPhnum32 = 44;
constexpr uint32_t kPhoff64 = 32, kPhentsize64 = 54, kPhnum64 = 56;
constexpr uint32_t kShoff32 = 32, kEhsize32 = 40, kShentsize32 = 46, kShnum32 = 48, kShstrndx32 = 50;
constexpr uint32_t kShoff64 = 40, kEhsize64 = 52, kShentsize64 = 58, kShnum64 = 60, kShstrndx64 = 62;
constexpr uint32_t kHeader32 = 52, kHeader64 = 64;
// A section header: its name's offset and type, then, after the flags and
// the address (a word each), its offset and size (words).
constexpr uint32_t kShName = 0, kShType = 4, kShFlags = 8;
constexpr uint32_t kSection32 = 40, kSection64 = 64;
constexpr uint32_t kNoBits = 8;  // SHT_NOBITS: a section that takes no bytes of the file
constexpr uint32_t kStringTable = 3;
// A program header: its type, then where its segment's bytes lie in the
// file and how many there are (words), at other places in the two classes.
constexpr uint32_t kPhType = 0;
constexpr uint32_t kPhOffset32 = 4, kPhFilesz32 = 16, kProgram32 = 32;
constexpr uint32_t kPhOffset64 = 8, kPhFilesz64 = 32, kProgram64 = 56;
constexpr uint32_t kNullSegment = 0;        // PT_NULL: an unused entry
constexpr uint32_t kManyPrograms = 0xFFFF;  // PN_XNUM: the count lies elsewhere
}  // namespace elf

bool CheckElfFile(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    const uint8_t* d = HeadCheckBytes(span, result, head, elf::kMachine + 2);
    if (d == nullptr) return false;
    // An ELF file names its class, byte order and header version, and is of
    // some type for some machine. A static program holds copies of the
    // identification bytes (in its loader's tables) with type and machine
    // both 0: those start no file.
    const uint8_t cls = d[elf::kClass], data = d[elf::kData];
    if ((cls != elf::kClass32 && cls != elf::kClass64) || (data != elf::kLittle && data != elf::kBig) ||
        d[elf::kVersion] != elf::kCurrent)
        return false;
    const bool big = data == elf::kBig;
    const uint32_t type = big ? Be16(d + elf::kType) : Le16(d + elf::kType);
    const uint32_t machine = big ? Be16(d + elf::kMachine) : Le16(d + elf::kMachine);
    return type != 0 && machine != 0;
}

uint64_t CRFTParserElf::Word(const uint8_t* b) const noexcept
{
    if (m_wide) return m_big ? Be64(b) : Le64(b);
    return m_big ? Be32(b) : Le32(b);
}

uint32_t CRFTParserElf::Half32(const uint8_t* b) const noexcept { return m_big ? Be16(b) : Le16(b); }

uint32_t CRFTParserElf::Header(const uint8_t* b, uint32_t n) noexcept
{
    if (n < elf::kHeader64) return Need(elf::kHeader64);
    const uint8_t cls = b[elf::kClass], data = b[elf::kData];
    if ((cls != elf::kClass32 && cls != elf::kClass64) || (data != elf::kLittle && data != elf::kBig) ||
        b[elf::kVersion] != elf::kCurrent)
        return Fail();
    m_wide = cls == elf::kClass64;
    m_big = data == elf::kBig;
    if (Half32(b + elf::kType) == 0 || Half32(b + elf::kMachine) == 0) return Fail();
    // An ELF file's identification, type and machine: what follows decides
    // only whether its end can be walked to (a stripped section table
    // leaves a file of no end of its own, found to the next start).
    verifiedEnd = elf::kMachine + 2;
    const uint32_t header = m_wide ? elf::kHeader64 : elf::kHeader32;
    const uint32_t entry = m_wide ? elf::kSection64 : elf::kSection32;
    m_tableAt = Word(b + (m_wide ? elf::kShoff64 : elf::kShoff32));
    m_entrySize = Half32(b + (m_wide ? elf::kShentsize64 : elf::kShentsize32));
    m_sections = Half32(b + (m_wide ? elf::kShnum64 : elf::kShnum32));
    m_nameTable = Half32(b + (m_wide ? elf::kShstrndx64 : elf::kShstrndx32));
    // A file without a section table (or with more sections than the header
    // counts) states no end of its own.
    if (Half32(b + (m_wide ? elf::kEhsize64 : elf::kEhsize32)) != header || m_entrySize != entry || m_sections == 0 ||
        m_sections >= kMaxSections || m_nameTable >= m_sections || m_tableAt < header ||
        m_tableAt > kMaxFileSize - uint64_t(m_sections) * entry)
        return Fail();
    // The program header table, where there is one, lies after the header
    // and apart from the section table.
    const uint32_t program = m_wide ? elf::kProgram64 : elf::kProgram32;
    m_programsAt = Word(b + (m_wide ? elf::kPhoff64 : elf::kPhoff32));
    m_programs = Half32(b + (m_wide ? elf::kPhnum64 : elf::kPhnum32));
    if (m_programs != 0) {
        const uint64_t span = uint64_t(m_programs) * program, sections = uint64_t(m_sections) * entry;
        if (Half32(b + (m_wide ? elf::kPhentsize64 : elf::kPhentsize32)) != program ||
            m_programs == elf::kManyPrograms || m_programsAt < header || m_programsAt > kMaxFileSize - span ||
            (m_programsAt < m_tableAt + sections && m_tableAt < m_programsAt + span))
            return Fail();
    }
    verifiedEnd = header;
    const bool programsFirst = m_programs != 0 && m_programsAt < m_tableAt;
    nextOffset = programsFirst ? m_programsAt : m_tableAt;
    stage = programsFirst ? kProgramStage : kSectionStage;
    return kBlockContinue;
}

uint32_t CRFTParserElf::Program(const uint8_t* b, uint32_t n) noexcept
{
    const uint32_t size = m_wide ? elf::kProgram64 : elf::kProgram32;
    if (n < size) return Need(size);
    const uint32_t type = m_big ? Be32(b + elf::kPhType) : Le32(b + elf::kPhType);
    const uint64_t at = Word(b + (m_wide ? elf::kPhOffset64 : elf::kPhOffset32));
    const uint64_t bytes = Word(b + (m_wide ? elf::kPhFilesz64 : elf::kPhFilesz32));
    if (type != elf::kNullSegment && bytes != 0) {
        if (at > kMaxFileSize || bytes > kMaxFileSize - at) return Fail();
        if (at + bytes > m_programEnd) m_programEnd = at + bytes;
    }
    ++m_programsRead;
    nextOffset += size;
    verifiedEnd = nextOffset;
    if (m_programsRead < m_programs) return kBlockContinue;
    m_programsEnd = nextOffset;
    if (m_read < m_sections) {
        nextOffset = m_tableAt;
        stage = kSectionStage;
        return kBlockContinue;
    }
    return Finish();
}

uint32_t CRFTParserElf::Finish() noexcept
{
    uint64_t end = m_tableEnd > m_end ? m_tableEnd : m_end;
    if (m_programsEnd > end) end = m_programsEnd;  // a program table a tool wrote after the sections
    // A tool that rewrote a linked file (patchelf) may end it with a segment
    // a few bytes longer than its last section: the segment's end counts
    // when it lies within a page of the sections', past that it is no end
    // the sections bear out.
    if (m_programEnd > end && m_programEnd - end <= kSegmentSlack) end = m_programEnd;
    return EndAt(end);
}

uint32_t CRFTParserElf::Section(const uint8_t* b, uint32_t n) noexcept
{
    if (n < m_entrySize) return Need(m_entrySize);
    const uint32_t word = m_wide ? 8 : 4;
    const uint32_t type = m_big ? Be32(b + elf::kShType) : Le32(b + elf::kShType);
    const uint32_t name = m_big ? Be32(b + elf::kShName) : Le32(b + elf::kShName);
    const uint64_t at = Word(b + elf::kShFlags + 2 * word), size = Word(b + elf::kShFlags + 3 * word);
    if (m_read == 0) {
        // The first entry is the null section: all zeros.
        for (uint32_t i = 0; i < m_entrySize; ++i)
            if (b[i] != 0) return Fail();
    } else if (type != elf::kNoBits && size != 0) {
        // A section's bytes lie before the table, or after it where a tool
        // added a section to a linked file (a debug link, a signature): the
        // file then ends with that section.
        if (at > kMaxFileSize || size > kMaxFileSize - at || (at < m_tableAt && size > m_tableAt - at)) return Fail();
        if (at >= m_tableAt && at < m_tableAt + uint64_t(m_sections) * m_entrySize) return Fail();
        if (at + size > m_end) m_end = at + size;
    }
    if (m_read == m_nameTable) {
        if (type != elf::kStringTable) return Fail();
        m_namesSize = size;
    }
    if (name > m_lastName) m_lastName = name;
    ++m_read;
    nextOffset += m_entrySize;
    verifiedEnd = nextOffset;
    if (m_read < m_sections) return kBlockContinue;
    // Every section's name lies inside the section-name table.
    if (m_lastName != 0 && m_lastName >= m_namesSize) return Fail();
    m_tableEnd = nextOffset;
    if (m_programsRead < m_programs) {
        nextOffset = m_programsAt;
        stage = kProgramStage;
        return kBlockContinue;
    }
    return Finish();
}

uint32_t CRFTParserElf::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (stage == kHeaderStage) return Header(b, n);
    return stage == kProgramStage ? Program(b, n) : Section(b, n);
}

CRFTParser* CreateParserElf(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserElf;
}
