// CRNtfsScanner: the sector scanner for NTFS. It looks at each block in
// 512-byte steps for MFT file records ("FILE"), index blocks ("INDX") and
// boot sectors ("NTFS" at offset 3), and keeps what it finds in its three
// groups (ntfs_scan_items.h). The block is shared with the other scanners
// and only read. Between steps it tests the stop request and returns early
// with what it has collected.
#pragma once

#include <cstdint>

#include "engine/ntfs/ntfs_scan_items.h"
#include "engine/scan/fs_scanner.h"

// How the scanner registers its groups with their holder (the drive
// scanner's item owner, whose AddGroup this forwards to).
using NtfsAddGroupFn = bool (*)(void* holder, CScanGroupInt* group) noexcept;

class CRNtfsScanner final : public CRFsScanner {
public:
    explicit CRNtfsScanner(const char16_t* name) noexcept : CRFsScanner(name) {}

    uint32_t GetKind() noexcept override { return kScannerKindNtfs; }
    bool Scan(int64_t position, const uint8_t* buffer, uint32_t length, uint32_t reserve) noexcept override;

    CSGNtfsFiles& Files() noexcept { return m_files; }
    CSGNtfsDiskIdxAllocs& IndexBlocks() noexcept { return m_indexBlocks; }
    CSGNtfsParts& BootSectors() noexcept { return m_parts; }

private:
    ~CRNtfsScanner() override = default;

    CSGNtfsFiles m_files;
    CSGNtfsDiskIdxAllocs m_indexBlocks;
    CSGNtfsParts m_parts;
};

// A new scanner, its groups registered with the holder (when given) in the
// order MFT runs, index blocks, boot sectors; null when memory is short.
CRNtfsScanner* CreateNtfsScanner(void* holder, NtfsAddGroupFn addGroup, const char16_t* name) noexcept;
