// Status classes and the message numbers of their texts. Data only; the
// lookup is in status_codes.cpp. Two classes share the "Invalid password" text.
#include "engine/runtime/status_codes.h"

const StatusTextEntry kStatusTextTable[] = {
    {0x00000000, 44801},  // The operation completed successfully.
    {0x00010000, 44806},  // Operation is in progress
    {0x00020000, 44817},  // The operation was canceled by the user.
    {0x00100000, 44804},  // Operation is not supported.
    {0x00110000, 44802},  // Required parameter is not specified.
    {0x00120000, 44803},  // Specified parameter is invalid.
    {0x00FF0000, 47371},  // The operation was failed.
    {0x13440000, 44904},  // Invalid password
    {0x13D00000, 44850},  // Can't open file to be recovered (800).
    {0x13D10000, 44851},  // Can't read file to be recovered completely (801).
    {0x1E810000, 44816},  // The file exists
    {0x1E820000, 44814},  // The system cannot find the file specified
    {0x1E830000, 44819},  // The directory or file cannot be created
    {0x1E840000, 44818},  // There is not enough space on the disk.
    {0x1E850000, 44823},  // File is too big
    {0x2B410000, 44813},  // File is corrupted
    {0x2B420000, 44840},  // Split size too small
    {0x2B430000, 44841},  // The LAST volume of the multivolume image should be the first to be open
    {0x2B440000, 44839},  // Image file format is not supported
    {0x2B500000, 44842},  // CD/DVD disk is not writable
    {0x2B510000, 44843},  // CD/DVD disk is not blank
    {0x2B520000, 44844},  // Writing to DVD is not supported
    {0x2B530000, 44845},  // CD/DVD burning failed: Buffer underrun
    {0x2B540000, 44846},  // CD/DVD burning failed
    {0x2B550000, 44847},  // There is not enough space to create ISO cache file
    {0x2B810000, 44820},  // Read from disk failed
    {0x2B820000, 44805},  // Write to disk failed
    {0x2B830000, 44821},  // Media is write protected
    {0x2B840000, 44822},  // Media is removed
    {0x2B850000, 44824},  // Unable to regenerate RAID checksum
    {0x50410000, 44832},  // Incorrect operation in queue.
    {0x50420000, 44833},  // Queue execution was terminated by unspecified error.
    {0x50430000, 44834},  // No operations have been defined.
    {0x66C10000, 44897},  // Can't connect to remote server
    {0x66C20000, 44904},  // Invalid password
    {0xA0000000, 44807},  // Internal error
    {0xA1000000, 44809},  // Not enough memory
};

const uint32_t kStatusTextTableCount = static_cast<uint32_t>(sizeof(kStatusTextTable) / sizeof(kStatusTextTable[0]));
