// The FAT sector scanners of a detailed scan. CRFatScannerFat records
// pieces of file allocation tables ('FA' 1); CRFatScannerDirAndBootRec
// records directory sectors of FAT and exFAT ('FA' 6) and boot records of
// FAT12/16/32, exFAT and BitLocker volumes ('FA' 3). Both test every
// 512-byte sector of each block (tests may look up to 1536 bytes ahead,
// into the block's reserve), merge consecutive hits into one item, carry
// into the next block what they already covered, and stop between sectors
// when the stop request is raised.
//
// The drive scanner adds a scanner's groups (Group(0..GroupCount()-1), in
// that order) to its scan items; the scanner keeps owning them.
#pragma once

#include <cstdint>

#include "engine/fat/fat_scan_items.h"
#include "engine/scan/fs_scanner.h"

class CRFatScannerBase : public CRFsScanner {
public:
    using CRFsScanner::CRFsScanner;
    uint32_t GetKind() noexcept override { return kScannerKindFat; }
    bool Scan(int64_t position, const uint8_t* buffer, uint32_t length, uint32_t reserve) noexcept override;
    virtual uint32_t GroupCount() noexcept = 0;
    virtual CScanGroupInt* Group(uint32_t index) noexcept = 0;

protected:
    // The tests at one sector: `bytes` bytes from `data` are readable.
    virtual void TestSector(int64_t position, const uint8_t* data, uint32_t bytes) noexcept = 0;
    // The pretest's answer upon which TestSector does nothing.
    virtual uint8_t NothingAnswer() const noexcept = 0;
};

// What the first table test of one sector (the sector's 512 bytes alone)
// comes to: the answers of the table pretest (0: not tested).
enum : uint8_t { kFatTablePretestNothing = 1, kFatTablePretestPiece = 2 };

class CRFatScannerFat final : public CRFatScannerBase {
public:
    explicit CRFatScannerFat(const char16_t* name) noexcept : CRFatScannerBase(name) {}
    CSGFatFats& Fats() noexcept { return m_fats; }
    // The first table test, which needs nothing but the sector, answered
    // ahead for every sector (see CRSectorPretest).
    CRSectorPretest* CreatePretest() noexcept override;
    uint32_t GroupCount() noexcept override { return 1; }
    CScanGroupInt* Group(uint32_t index) noexcept override { return index == 0 ? &m_fats : nullptr; }

protected:
    void TestSector(int64_t position, const uint8_t* data, uint32_t bytes) noexcept override;
    uint8_t NothingAnswer() const noexcept override { return kFatTablePretestNothing; }

private:
    CSGFatFats m_fats;
};

// What the directory test of one sector comes to before anything is
// recorded, in the low bits of the directory pretest's answers (0: not
// tested), with kFatBootPretestNone added where the boot test refuses the
// sector.
enum : uint8_t {
    kFatDirPretestNothing = 1,
    kFatDirPretestExFat = 2,
    kFatDirPretestFat = 3,
    kFatDirPretestMask = 3,
    kFatBootPretestNone = 4
};

class CRFatScannerDirAndBootRec final : public CRFatScannerBase {
public:
    explicit CRFatScannerDirAndBootRec(const char16_t* name) noexcept : CRFatScannerBase(name) {}
    CSGFatDirs& Dirs() noexcept { return m_dirs; }
    CSGFatParts& Parts() noexcept { return m_parts; }
    // The FAT part of the directory test and the boot test, which need
    // nothing but the sector, answered ahead for every sector (see
    // CRSectorPretest).
    CRSectorPretest* CreatePretest() noexcept override;
    uint32_t GroupCount() noexcept override { return 2; }
    CScanGroupInt* Group(uint32_t index) noexcept override
    {
        return index == 0 ? static_cast<CScanGroupInt*>(&m_dirs) : index == 1 ? &m_parts : nullptr;
    }

protected:
    void TestSector(int64_t position, const uint8_t* data, uint32_t bytes) noexcept override;
    uint8_t NothingAnswer() const noexcept override { return kFatDirPretestNothing | kFatBootPretestNone; }

private:
    // With the directory part of the pretest's answer (0: none).
    void TestDirectory(int64_t position, const uint8_t* data, uint8_t answer) noexcept;
    void TestBoot(int64_t position, const uint8_t* data, uint32_t bytes) noexcept;

    CSGFatDirs m_dirs;
    CSGFatParts m_parts;
};

// The label of a new directory item from the evaluator's label output;
// answers the UTF-16 units written (at most 255).
uint32_t FatLabelFromOutput(const uint8_t* output, char16_t* label) noexcept;

// The identity checks of the directory and boot record groups for a loaded
// scan (see scan_source_check.h): a boot record parses again to the
// parameters stored; a FAT directory item's first sector, whose evaluation
// stands on its bytes alone, is a FAT hit again that opens an item, with
// the same own cluster. An exFAT item is not sound: its entry sets carry
// over from the sectors the scanner read before it.
void RegisterFatScanIdentityChecks() noexcept;
