// CRFTParserOLE: the size of a compound document (Compound File Binary)
// found in raw data, and its type refined from the names of the streams in
// its directory. It reads the FAT sectors (those of the header and those the
// DIFAT chain lists) and the directory as the scan passes them, in file
// order; the highest sector the FAT allocates (an entry in use, or one any
// chain points to) gives the size, so the document ends once every FAT
// sector is read. Nothing is
// kept between buffers but a carry of the last 128 bytes, so an entry cut by
// a buffer's end is read whole with the next buffer.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"
#include "engine/filetypes/ft_parser.h"
#include "engine/runtime/dyn_array.h"

class CRFTParserOLE final : public CRFTParser {
public:
    uint32_t Feed(uint64_t offset, CBufRef buffer) noexcept override;

    uint32_t sectorSize = 512;
    CADynArray<uint32_t> fatSectors;  // sorted sector numbers of the FAT
    uint64_t directoryOffset = ~uint64_t(0);
    uint64_t nextFatOffset = ~uint64_t(0);

private:
    bool ReadHeader(const uint8_t* header) noexcept;
    void AddFatSector(uint32_t sector) noexcept;
    void UpdateNextFatOffset(uint64_t position) noexcept;
    void RaiseSize(uint64_t size) noexcept;
    // The index of the first FAT entry of the FAT sector holding `at`, ~0
    // for none.
    uint64_t FatIndex(uint64_t at) const noexcept;
    // 0: go on, else the Feed answer.
    uint32_t DirectoryEntry(const uint8_t* entry) noexcept;

    uint64_t m_fatSectorEnd = 0;    // end of the FAT sector being read, 0 between sectors
    uint64_t m_fatSectorIndex = 0;  // its first entry's index
    uint64_t m_nextDifatOffset = ~uint64_t(0);
    uint32_t m_difatRemaining = 0;
    uint32_t m_difatIndex = 0;        // entry index inside the DIFAT sector being read
    uint32_t m_fatSectorLimit = 0;    // the header's FAT sector count
    uint32_t m_miniStreamCutoff = 0;  // streams below this size are in the mini stream
    uint64_t m_point = 0;             // everything before it has been processed
    bool m_plausible = false;
    bool m_directoryDone = false;     // an empty entry ended the directory
    CADynArray<uint32_t> m_fatOrder;  // the FAT sectors in the FAT's order
    uint8_t m_carry[128] = {};
    uint32_t m_carryLength = 0;
    uint64_t m_carryEnd = 0;
};

CRFTParser* CreateParserOLE(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
