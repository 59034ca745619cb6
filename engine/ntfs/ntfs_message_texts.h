// The numbers of the message texts the NTFS library logs (engine/runtime's
// English table holds the texts), each named once beside its English text.
#pragma once

#include <cstdint>

// File records: fixups and attributes.
constexpr uint32_t kTextFixupOutOfBounds = 47904;  // "[FileId: %1] Fixup out of bounds"
constexpr uint32_t kTextFixupMismatch = 47905;     // "[FileId: %1] Fixup %2 is 0x%3, but should be 0x%4"
constexpr uint32_t kTextAttributeShrunk = 47906;   // "[FileId: %1] Claimed attribute size 0x%2 was shrunk to 0x%3"

// Record sets found by the scan.
constexpr uint32_t kTextUnexpectedRecord = 46712;      // "Unexpected MFT record %1 at %2. ..."
constexpr uint32_t kTextAssumedNumberByChild = 47907;  // "[FileId: %1] Setting assumed MFT number by child"

// Opening a volume.
constexpr uint32_t kTextMftOutsideDisk = 47884;  // "Unable to open the volume because MFT file is outside disk bounds"
