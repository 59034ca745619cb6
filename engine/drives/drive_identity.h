// Drive identity records and the rules that combine them.
//
// A drive's vendor, model, firmware revision and serial number come from up
// to three sources, each leaving its own 144-byte record in the drive's
// infos: the OS storage descriptor (DI_IDENTIFY_OS), the SCSI INQUIRY data
// (DI_IDENTIFY_SCSI) and the ATA IDENTIFY DEVICE data (DI_IDENTIFY_IDE).
// MergeDriveIdentity combines the records that describe the same device into
// DI_IDENTIFY, the identity the user sees. SetDriveBusType keeps the most
// telling bus type of the ones reported.
//
// The record's text fields are narrow, zero-padded and not terminated when
// full; every reader here bounds its scans by the field width.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/objects/info_id.h"
#include "engine/objects/infos.h"

constexpr uint32_t kDriveIdentitySize = 144;
constexpr size_t kIdentityVendorWidth = 32;
constexpr size_t kIdentityProductWidth = 64;
constexpr size_t kIdentityRevisionWidth = 16;
constexpr size_t kIdentitySerialWidth = 32;

// The identity record: vendor at 0, product (model) at 32, revision
// (firmware) at 96, serial number at 112.
struct DriveIdentity {
    char vendor[kIdentityVendorWidth];
    char product[kIdentityProductWidth];
    char revision[kIdentityRevisionWidth];
    char serial[kIdentitySerialWidth];
};
static_assert(sizeof(DriveIdentity) == kDriveIdentitySize, "the identity record is stored byte for byte");

// Engine bus types (DI_BUS_TYPE); 0 is none.
constexpr uint32_t kBusTypeNone = 0;
constexpr uint32_t kBusTypeAta = 1;
constexpr uint32_t kBusTypeAtapi = 2;
constexpr uint32_t kBusTypeScsi = 3;
constexpr uint32_t kBusTypeUsb = 5;
constexpr uint32_t kBusType1394 = 6;
constexpr uint32_t kBusTypeSsa = 7;
constexpr uint32_t kBusTypeFibre = 8;
constexpr uint32_t kBusTypeRaid = 9;
constexpr uint32_t kBusTypeSata = 12;
constexpr uint32_t kBusTypeSata2 = 13;

// OS drive kinds (DI_OS_DRIVE_TYPE).
constexpr uint32_t kOsDriveDisk = 1;
constexpr uint32_t kOsDriveWorm = 2;
constexpr uint32_t kOsDriveCdrom = 3;
constexpr uint32_t kOsDriveOptical = 4;
constexpr uint32_t kOsDriveChanger = 5;

// Length of a text field: up to its first zero byte, at most the width.
size_t IdentityFieldLength(const char* field, size_t width) noexcept;

// Fills a field of `width` bytes with at most `length` bytes of `text`
// (stopping at a zero byte, and at width - 1 so the text stays terminated)
// and zeros after it.
void SetIdentityField(char* field, size_t width, const void* text, size_t length) noexcept;

// Normalises the blanks of a field in place: the text (up to its zero byte
// or the width) loses its leading blanks and tabs, each run of blanks and
// tabs is cut to its first character when `collapse` is set, and with
// `trimEnd` one trailing blank is dropped. Other control characters count
// as blanks, so they never reach a display. The rest of the field is
// zeroed; answers the new length.
size_t StripIdentityBlanks(char* field, size_t width, bool collapse, bool trimEnd) noexcept;

// Reads a record: false when the id is absent. A stored value shorter than
// the record is read as its bytes followed by zeros; bytes beyond it are
// ignored.
bool ReadDriveIdentity(IRInfos* infos, InfoId id, DriveIdentity* out) noexcept;
bool StoreDriveIdentity(IRInfosRW* infos, InfoId id, const DriveIdentity& identity) noexcept;

// Recomputes DI_IDENTIFY from the source records present, in the order OS,
// SCSI, IDE. `ids` is an optional zero-terminated list of source ids; bit k
// of the answer is set when the k-th listed id (k <= 31) took part.
uint32_t MergeDriveIdentity(IRInfosRW* infos, const InfoId* ids) noexcept;

// Stores a reported bus type unless the present one wins: 0 and an equal
// value change nothing; of the listed types SCSI, ATA, ATAPI, SATA, SATA II
// a later one replaces an earlier one, a listed one never replaces an
// unlisted one (a USB bridge stays USB), and an unlisted one always
// replaces. True when the value was stored.
bool SetDriveBusType(IRInfosRW* infos, uint32_t busType) noexcept;

// The engine bus type of an OS storage descriptor's bus type, 0 for none.
uint32_t MapStorageBusType(uint32_t storageBusType) noexcept;
