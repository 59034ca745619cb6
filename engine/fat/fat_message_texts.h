// The numbers of the message texts the FAT library logs (engine/runtime's
// English table holds the texts), each named once beside its English text.
#pragma once

#include <cstdint>

// Chains and files.
constexpr uint32_t kTextInvalidCluster = 48134;  // "Invalid cluster: 0x%1, file was shrunk"
constexpr uint32_t kTextNoFatForFile = 48137;    // "Creating file while no FAT present"
constexpr uint32_t kTextChainClosedEarly =
    48139;  // "FAT chain closed by end of file entry and %1 clusters were parsed. ..."

// Long-name slots of a directory.
constexpr uint32_t kTextLfnDiscardedByLfn =
    48129;  // "New lfn slot discards %1 lfn slot(s) while parsing directory id: %2"
constexpr uint32_t kTextLastLfnFlagMissing =
    48130;  // "Last lfn slot haven't last flag set while parsing directory id: %1"
constexpr uint32_t kTextLfnDiscardedByShort =
    48131;  // "Short file name discards %1 lfn slot(s) while parsing directory id: %2"

// exFAT entry sets.
constexpr uint32_t kTextUnexpectedSecondary =
    48140;  // "Unexpected secondary exFAT directory entry 0x%1 while parsing ..."
constexpr uint32_t kTextUnexpectedData =
    48141;  // "Unexpected exFAT data directory entry while parsing directory id: %1"
constexpr uint32_t kTextUnknownSecondary = 48142;  // "Unknown secondary exFAT directory entry 0x%1 while parsing ..."
constexpr uint32_t kTextNameIncomplete = 48143;  // "File name was not fully discovered while parsing directory id: %1"
constexpr uint32_t kTextChecksumMismatch = 48144;  // "File entries checksum mismatch while parsing directory id: %1"
