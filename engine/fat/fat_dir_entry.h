// Single FAT and exFAT directory entries: the short (8.3) entry, the
// long-name slot, FAT date/time to FILETIME, and the hash by which the
// enumerator recognises an entry again. SFatDirEntry is what a directory
// parser hands out for each complete entry, live or deleted.
#pragma once

#include <cstdint>

#include "engine/fat/fat_layouts.h"

constexpr uint32_t kFatMaxNameUnits = 255;

struct SFatDirEntry {
    uint32_t attributes = 0;  // the short entry's attribute byte, or exFAT's file attributes
    uint32_t firstCluster = 0;
    uint64_t size = 0;
    int64_t created = 0;  // FILETIME, 0 when absent or invalid
    int64_t modified = 0;
    int64_t accessed = 0;
    char16_t name[kFatMaxNameUnits + 1] = {};
    uint8_t nameLength = 0;
    uint8_t live = 0;         // standard FAT: 1 when not deleted
    uint8_t exFatType = 0;    // type byte of the set's primary entry (bit 7: in use)
    uint8_t streamFlags = 0;  // exFAT GeneralSecondaryFlags (bit 1: no FAT chain)
    // exFAT: the file entry's UTC offset bytes for created, modified and
    // accessed (bytes 22-24) as the entry holds them, valid with bit 7; 0
    // for FAT.
    uint8_t utcOffsets[3] = {};
    // Standard FAT: 1 for a folder's own "." or ".." entry (its 8.3 name is
    // one or two dots and spaces, with no long name). A long name that
    // reads "." or ".." does not make one: that folder is named like any.
    uint8_t dotEntry = 0;
};

// A short entry decoded; the name is still 8-bit text.
struct SFatShortEntry {
    uint32_t attributes = 0;
    uint32_t firstCluster = 0;
    uint32_t size = 0;
    int64_t created = 0;
    int64_t modified = 0;
    int64_t accessed = 0;
    uint8_t checksum = 0;  // the long-name checksum of the 11 name bytes
    uint8_t name[12] = {};
    uint8_t nameLength = 0;  // 0: a free slot (or an empty name)
};

struct SFatLfnSlot {
    uint8_t order = 0;
    uint8_t checksum = 0;
    uint8_t count = 0;  // units before the first 0x0000 or 0xFFFF
    char16_t units[kLfnUnitCount] = {};
};

// The 32 bytes at raw; the high cluster word counts only on FAT32.
void DecodeShortEntry(const uint8_t* raw, SFatShortEntry* out, bool fat32) noexcept;
// False unless the attribute byte is 0x0F and the cluster word at 26 is 0.
bool DecodeLfnSlot(const uint8_t* raw, SFatLfnSlot* out) noexcept;
// The long-name checksum of 11 name bytes.
uint8_t FatShortNameChecksum(const uint8_t* name11) noexcept;
// FILETIME of a FAT date, time and hundredths, 0 when any field is invalid.
int64_t FatTimeToFileTime(uint16_t date, uint16_t time, uint8_t hundredths) noexcept;
// Adler-32 over first cluster, size, name length and (2 x length) mod 256.
uint32_t FatEntryHash(const SFatDirEntry& entry) noexcept;
// 8-bit name bytes to UTF-16 through the OEM code page, byte by byte so a
// lost first character (0) stays one unit; answers the units written.
uint32_t FatOemToWide(const uint8_t* bytes, uint32_t count, char16_t* out, uint32_t capacity) noexcept;
