// ELF programs, libraries and modules: the header states where the section
// header table lies and its size, and the table ends the file (the linkers
// write it last), or the last section a tool added after it, or a segment
// a tool that rewrote the file made a few bytes longer than its sections.
// Each section header is read and checked (the first one null, no
// section's bytes across the table, its name inside the section-name
// table), and each program header's segment bounded; a file without a
// section table falls back to the guess.
#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

class CRFTParserElf : public CRFTChainParser {
public:
    static constexpr uint32_t kMaxSections = 0xFF00;  // below the reserved indexes
    static constexpr uint64_t kSegmentSlack = 4096;   // a page

protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint32_t Header(const uint8_t* b, uint32_t n) noexcept;
    uint32_t Section(const uint8_t* b, uint32_t n) noexcept;
    uint32_t Program(const uint8_t* b, uint32_t n) noexcept;
    uint32_t Finish() noexcept;
    uint64_t Word(const uint8_t* b) const noexcept;  // an address-sized field
    uint32_t Half32(const uint8_t* b) const noexcept;

    enum { kHeaderStage = 0, kSectionStage = 1, kProgramStage = 2 };
    bool m_wide = false;  // ELFCLASS64
    bool m_big = false;   // ELFDATA2MSB
    uint64_t m_tableAt = 0;
    uint32_t m_sections = 0, m_entrySize = 0, m_nameTable = 0, m_read = 0;
    uint64_t m_namesSize = 0;  // the section-name table's size
    uint32_t m_lastName = 0;   // the largest name offset seen
    uint64_t m_end = 0;        // the end of the farthest section after the table
    uint64_t m_tableEnd = 0;   // the section table's end, once read
    uint64_t m_programsAt = 0;
    uint32_t m_programs = 0, m_programsRead = 0;
    uint64_t m_programsEnd = 0;  // the program table's end, once read
    uint64_t m_programEnd = 0;   // the end of the farthest segment
};

// The row's check: the identification and a type and machine (not the
// copies of the identification a static program's loader tables hold).
bool CheckElfFile(CBufRef span, FileTypeMatch* result, bool head) noexcept;

CRFTParser* CreateParserElf(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
