// Short texts for the small enumerations stored in infos: file-system types,
// partition and RAID schemes, code-page kinds, bus types, drive-operation
// codes, and the object, device, computer, LDM, partition and RAID kinds.
//
// Returned texts are static or come from the message texts (GetEngineText,
// cached for the life of the process): callers keep the pointer and never
// free it. The Format and Get...(buffer) forms write into the caller's buffer
// of `capacity` UTF-16 units, cut at capacity - 1 characters and always
// terminated; a null buffer or a capacity of 0 is left alone.
#pragma once

#include <cstdint>

// Message number of the text "Unknown", the answer for values without a name.
constexpr uint32_t kMsgUnknownValue = 45315;

struct NameTableRow {
    uint32_t value;
    const char16_t* name;
};
struct MessageNameRow {
    uint32_t value;
    uint32_t messageNumber;
};
struct OperationCodeRow {
    uint32_t code;     // family letters in the high 16 bits, number in the low 16
    const char* name;  // ASCII
};
template <typename Row>
struct NameTable {
    const Row* rows;
    uint32_t count;
};

// The tables, in their own source file.
extern const NameTable<NameTableRow> kFsTypeNameTable;
extern const NameTable<NameTableRow> kPartSchemeNameTable;
extern const NameTable<NameTableRow> kRaidSchemeNameTable;
extern const NameTable<NameTableRow> kCodePageKindNameTable;
extern const NameTable<NameTableRow> kBusTypeNameTable;  // values 0 to 14
extern const NameTable<OperationCodeRow> kOperationCodeNameTable;
extern const NameTable<MessageNameRow> kObjTypeMessageTable;
extern const NameTable<MessageNameRow> kDeviceTypeMessageTable;
extern const NameTable<MessageNameRow> kComputerTypeMessageTable;
extern const NameTable<MessageNameRow> kLdmObjTypeMessageTable;
extern const NameTable<MessageNameRow> kPartKindMessageTable;
extern const NameTable<MessageNameRow> kRaidLevelMessageTable;
extern const NameTable<MessageNameRow> kRaidLayoutMessageTable;

// The file-system type's name; empty (never null) for a type not in the table.
const char16_t* GetFsTypeName(uint32_t type) noexcept;
// The name, or "0x%x" with the type when it has none.
void FormatFsType(uint32_t type, char16_t* buffer, uint32_t capacity) noexcept;

// Names from the static tables, or message 45315 "Unknown".
const char16_t* GetPartSchemeName(uint32_t scheme) noexcept;  // single bits: 1 MBR ... 32 LDM/GPT
const char16_t* GetRaidSchemeName(uint32_t scheme) noexcept;  // double-parity schemes
const char16_t* GetCodePageKindName(uint32_t kind) noexcept;

// Message texts in the current language, or message 45315 "Unknown".
const char16_t* GetObjTypeName(uint32_t type) noexcept;       // DI_OBJ_TYPE
const char16_t* GetDeviceTypeName(uint32_t type) noexcept;    // DI_TYPE, DI_OS_DRIVE_TYPE
const char16_t* GetComputerTypeName(uint32_t type) noexcept;  // DI_COMPUTER_TYPE
const char16_t* GetLdmObjTypeName(uint32_t type) noexcept;    // DI_LDM_OBJ_TYPE
const char16_t* GetPartKindName(uint32_t kind) noexcept;      // active, primary, logical
const char16_t* GetRaidLevelName(uint32_t level) noexcept;
const char16_t* GetRaidLayoutName(uint32_t layout) noexcept;
// No HFS encoding has a name of its own yet: "Unknown" for every index.
const char16_t* GetHfsEncodingName(uint32_t index) noexcept;

// The operation's name, or "OP_%X" with the code.
void GetOperationCodeName(uint32_t code, char16_t* buffer, uint32_t capacity) noexcept;

// The bus type's name (0 to 14), or "0x%x" with the type above 14.
void FormatBusType(uint32_t type, char16_t* buffer, uint32_t capacity) noexcept;
