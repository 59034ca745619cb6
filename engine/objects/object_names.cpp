#include "engine/objects/object_names.h"

#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/message_texts.h"

namespace {

const NameTableRow* FindRow(const NameTable<NameTableRow>& table, uint32_t value) noexcept
{
    for (uint32_t i = 0; i < table.count; ++i)
        if (table.rows[i].value == value) return &table.rows[i];
    return nullptr;
}

const char16_t* StaticNameOrUnknown(const NameTable<NameTableRow>& table, uint32_t value) noexcept
{
    const NameTableRow* row = FindRow(table, value);
    return row != nullptr ? row->name : GetEngineText(kMsgUnknownValue);
}

const char16_t* MessageNameOrUnknown(const NameTable<MessageNameRow>& table, uint32_t value) noexcept
{
    for (uint32_t i = 0; i < table.count; ++i)
        if (table.rows[i].value == value) return GetEngineText(table.rows[i].messageNumber);
    return GetEngineText(kMsgUnknownValue);
}

bool BufferUsable(const char16_t* buffer, uint32_t capacity) noexcept { return buffer != nullptr && capacity != 0; }

// Copies a terminated text, cut to capacity - 1 characters.
void CopyCut(const char16_t* text, char16_t* buffer, uint32_t capacity) noexcept
{
    uint32_t i = 0;
    for (; i + 1 < capacity && text[i] != 0; ++i) buffer[i] = text[i];
    buffer[i] = 0;
}

// The same for ASCII text.
void CopyCutAscii(const char* text, char16_t* buffer, uint32_t capacity) noexcept
{
    uint32_t i = 0;
    for (; i + 1 < capacity && text[i] != '\0'; ++i) buffer[i] = static_cast<unsigned char>(text[i]);
    buffer[i] = 0;
}

// One number through a template; the bounded printf leaves a cut text
// unterminated, so the last unit is set here.
void FormatNumberCut(const char16_t* format, uint32_t value, char16_t* buffer, uint32_t capacity) noexcept
{
    const int written = SnprintfW(buffer, capacity, format, value);
    if (written < 0 || uint32_t(written) >= capacity) buffer[capacity - 1] = 0;
}

}  // namespace

const char16_t* GetFsTypeName(uint32_t type) noexcept
{
    const NameTableRow* row = FindRow(kFsTypeNameTable, type);
    return row != nullptr ? row->name : u"";
}

void FormatFsType(uint32_t type, char16_t* buffer, uint32_t capacity) noexcept
{
    if (!BufferUsable(buffer, capacity)) return;
    const char16_t* name = GetFsTypeName(type);
    if (name[0] != 0)
        CopyCut(name, buffer, capacity);
    else
        FormatNumberCut(u"0x%x", type, buffer, capacity);
}

const char16_t* GetPartSchemeName(uint32_t scheme) noexcept
{
    return StaticNameOrUnknown(kPartSchemeNameTable, scheme);
}

const char16_t* GetRaidSchemeName(uint32_t scheme) noexcept
{
    return StaticNameOrUnknown(kRaidSchemeNameTable, scheme);
}

const char16_t* GetCodePageKindName(uint32_t kind) noexcept
{
    return StaticNameOrUnknown(kCodePageKindNameTable, kind);
}

const char16_t* GetObjTypeName(uint32_t type) noexcept { return MessageNameOrUnknown(kObjTypeMessageTable, type); }

const char16_t* GetDeviceTypeName(uint32_t type) noexcept
{
    return MessageNameOrUnknown(kDeviceTypeMessageTable, type);
}

const char16_t* GetComputerTypeName(uint32_t type) noexcept
{
    return MessageNameOrUnknown(kComputerTypeMessageTable, type);
}

const char16_t* GetLdmObjTypeName(uint32_t type) noexcept
{
    return MessageNameOrUnknown(kLdmObjTypeMessageTable, type);
}

const char16_t* GetPartKindName(uint32_t kind) noexcept { return MessageNameOrUnknown(kPartKindMessageTable, kind); }

const char16_t* GetRaidLevelName(uint32_t level) noexcept
{
    return MessageNameOrUnknown(kRaidLevelMessageTable, level);
}

const char16_t* GetRaidLayoutName(uint32_t layout) noexcept
{
    return MessageNameOrUnknown(kRaidLayoutMessageTable, layout);
}

const char16_t* GetHfsEncodingName(uint32_t /*index*/) noexcept { return GetEngineText(kMsgUnknownValue); }

void GetOperationCodeName(uint32_t code, char16_t* buffer, uint32_t capacity) noexcept
{
    if (!BufferUsable(buffer, capacity)) return;
    for (uint32_t i = 0; i < kOperationCodeNameTable.count; ++i) {
        if (kOperationCodeNameTable.rows[i].code == code) {
            CopyCutAscii(kOperationCodeNameTable.rows[i].name, buffer, capacity);
            return;
        }
    }
    FormatNumberCut(u"OP_%X", code, buffer, capacity);
}

void FormatBusType(uint32_t type, char16_t* buffer, uint32_t capacity) noexcept
{
    if (!BufferUsable(buffer, capacity)) return;
    const NameTableRow* row = FindRow(kBusTypeNameTable, type);
    if (row != nullptr)
        CopyCut(row->name, buffer, capacity);
    else
        FormatNumberCut(u"0x%x", type, buffer, capacity);
}
