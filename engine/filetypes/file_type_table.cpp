/*
 * Turns the registered types and their group names into a flat little-endian table and reads such
 * a table back into the registry. Export walks the types with NextFileType and fills one buffer
 * per call, keeping its place in the exporter between calls, so a long table is spread over
 * several buffers that each hold whole entries. ImportFileTypeTable takes one such buffer and
 * registers its entries. An entry with id 0 names a group; any other id describes a type.
 */
#include "engine/filetypes/file_type_table.h"

#include "engine/runtime/byte_order.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/filetypes/file_type_registry.h"

namespace {

constexpr uint32_t kNameBuffer = 512;  // at most 511 characters
// The unit count is stored in a u16, so an entry's extension data must stay below this, at most
// 65535 units.
constexpr uint32_t kMaxExtensionUnits = 65536;

// An entry's header, kFileTypeTableEntryHeader bytes; the name follows.
namespace table_entry {
constexpr uint32_t kId = 0;
constexpr uint32_t kGroup = 4;
constexpr uint32_t kNameLength = 8;       // u16, in units
constexpr uint32_t kExtensionUnits = 10;  // u16
constexpr uint32_t kFurtherLength = 12;   // u32, in bytes
constexpr uint32_t kName = 16;
static_assert(kName == kFileTypeTableEntryHeader);
// Each extension after the name: u16 its weight, its units, u16 0.
constexpr uint32_t kExtensionText = 2;
}  // namespace table_entry

uint32_t TextLength(const char16_t* text) noexcept
{
    uint32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

void WriteUnits(uint8_t* p, const char16_t* units, uint32_t count) noexcept
{
    for (uint32_t i = 0; i < count; ++i) PutLe16(p + 2 * i, units[i]);
}

// Writes one entry at `out`; the caller has checked that it fits.
void WriteEntry(uint8_t* out, uint32_t id, uint32_t group, const char16_t* name, uint32_t nameLength,
                const CRFileType* type, uint32_t extensions, uint32_t extensionUnits) noexcept
{
    using namespace table_entry;
    PutLe32(out + kId, id);
    PutLe32(out + kGroup, group);
    PutLe16(out + kNameLength, uint16_t(nameLength));
    PutLe16(out + kExtensionUnits, uint16_t(extensionUnits));
    PutLe32(out + kFurtherLength, 0);
    WriteUnits(out + kName, name, nameLength);
    // A name of 3 units puts the first extension at byte 16 + 6 = 22. An extension of 3 units then
    // takes 2 * (3 + 2) = 10 bytes, its weight and terminator included, and the entry ends at 32.
    uint8_t* p = out + kName + 2 * nameLength;
    for (uint32_t i = 0; i < extensions; ++i) {
        const char16_t* ext = type->GetExtension(i);
        const uint32_t length = TextLength(ext);
        PutLe16(p, type->GetExtensionWeight(i));
        WriteUnits(p + kExtensionText, ext, length);
        PutLe16(p + kExtensionText + 2 * length, 0);
        p += 2 * (length + 2);
    }
}

}  // namespace

// On entry buffer->size is the capacity, on return the bytes written, so the caller must set it
// again before the next call. True means that an entry is waiting and the buffer was full; false
// ends the table, or rejects an empty buffer with size 0.
bool CRFileTypesExporterImp::Export(CBufRef* buffer) noexcept
{
    if (buffer == nullptr || buffer->data == nullptr || buffer->size == 0) {
        if (buffer != nullptr) buffer->size = 0;
        return false;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer->data);
    const uint64_t capacity = buffer->size;
    uint64_t written = 0;
    bool more = false;
    char16_t name[kNameBuffer];
    for (;;) {
        // The type that did not fit last time is taken up again without moving the cursor;
        // advancing here would lose it.
        if (m_pending) {
            m_pending = false;
        } else if (!NextFileType(&m_current, &m_cursor)) {
            break;
        }
        const uint32_t id = m_current;
        if (m_userTypesOnly && !IsUserFileType(id)) continue;
        const CRFileType* type = FindFileType(id);
        if (type == nullptr) continue;

        const uint32_t group = type->GetGroup();
        // A group's name goes out once per exporter, ahead of its first type. When only user types
        // are wanted, a group that is not a user one is left unnamed, though its types still carry
        // its number.
        if ((!m_userTypesOnly || IsUserFileType(group)) && m_groupsWritten.Find(group) == nullptr) {
            GetFileTypeGroupName(group, name, kNameBuffer);
            const uint32_t length = TextLength(name);
            const uint64_t size = kFileTypeTableEntryHeader + 2ull * length;
            if (length != 0 && written + size > capacity) {
                if (written != 0) {
                    // The group is not yet marked as written, so the next call tries it again at
                    // the start of its buffer.
                    m_pending = more = true;
                    break;
                }
                // Not even an empty buffer holds it: the group goes unnamed
                // rather than stopping every later call with nothing written.
            } else if (length != 0) {
                WriteEntry(out + written, 0, group, name, length, nullptr, 0, 0);
                written += size;
            }
            // Marked even when the group has no name or its entry was too large, so it is not
            // tried again for its other types.
            m_groupsWritten.Set(group, uint8_t(1));
        }

        type->GetName(name, kNameBuffer);
        const uint32_t nameLength = TextLength(name);
        uint32_t extensions = 0, extensionUnits = 0;
        for (; extensions < type->GetExtensionCount(); ++extensions) {
            const uint32_t units = TextLength(type->GetExtension(extensions)) + 2;
            // Stops at the first extension that would reach the limit; that one and those after it
            // are left out.
            if (uint64_t(extensionUnits) + units >= kMaxExtensionUnits) break;
            extensionUnits += units;
        }
        uint64_t size = kFileTypeTableEntryHeader + 2ull * (nameLength + extensionUnits);
        if (written + size > capacity) {
            if (written != 0) {
                // If the group's entry went out just before, it is already marked, and the next
                // call writes only the type.
                m_pending = more = true;
                break;
            }
            // An entry larger than an empty buffer: its extension data is cut
            // (whole extensions) so that it fits; without room even for the
            // name the type is left out.
            while (extensions > 0 && size > capacity) {
                --extensions;
                extensionUnits -= TextLength(type->GetExtension(extensions)) + 2;
                size = kFileTypeTableEntryHeader + 2ull * (nameLength + extensionUnits);
            }
            if (size > capacity) continue;
        }
        WriteEntry(out + written, id, group, name, nameLength, type, extensions, extensionUnits);
        written += size;
    }
    buffer->size = uint32_t(written);
    return more;
}

CRFileTypesExporter* CreateFileTypesExporter(bool userTypesOnly) noexcept
{
    return new (std::nothrow) CRFileTypesExporterImp(userTypesOnly);
}

// Entries are registered as they are read, so those ahead of a malformed one stay registered
// although the result is false.
bool ImportFileTypeTable(const void* payload, uint32_t size) noexcept
{
    if (payload == nullptr || size == 0) return false;
    const uint8_t* p = static_cast<const uint8_t*>(payload);
    char16_t name[kNameBuffer];
    char16_t* extension = nullptr;
    bool ok = true;
    for (uint64_t pos = 0; pos < size;) {
        if (size - pos < kFileTypeTableEntryHeader) {
            ok = false;
            break;
        }
        const uint8_t* entry = p + pos;
        const uint32_t id = Le32(entry + table_entry::kId), group = Le32(entry + table_entry::kGroup);
        const uint32_t nameLength = Le16(entry + table_entry::kNameLength);
        const uint32_t extensionUnits = Le16(entry + table_entry::kExtensionUnits);
        // Summed in 64 bits: the further length alone may be close to 2^32, and a wrapped sum
        // would pass the check below.
        const uint64_t length = kFileTypeTableEntryHeader + 2ull * (nameLength + extensionUnits) +
                                Le32(entry + table_entry::kFurtherLength);
        if (length > size - pos) {
            ok = false;
            break;
        }
        // Moved on before any of the skips below, so that each continue reaches the next entry.
        // Bytes counted by the further length are stepped over unread.
        pos += length;
        if (nameLength == 0) continue;
        const uint32_t kept = nameLength < kNameBuffer ? nameLength : kNameBuffer - 1;
        for (uint32_t i = 0; i < kept; ++i) name[i] = char16_t(Le16(entry + table_entry::kName + 2 * i));
        name[kept] = 0;
        if (id == 0) {
            // Text id 0 makes the name show as it stands; the exporter wrote it already formatted.
            // A group registered earlier has its text replaced.
            RegisterFileTypeGroup(group, 0, name);
            continue;
        }
        // An id that already has a descriptor keeps its own definition, and the entry is ignored.
        // No commit follows here, so the new type is not offered to the recognisers at this point.
        if (!BeginFileType(id, group, NO_SCAN)) continue;
        SetFileTypeText(id, 0, name);
        // Uses the full stored length, not the shortened one: for a 600-unit name, 511 are kept
        // but the extensions start at byte 16 + 1200.
        const uint8_t* units = entry + table_entry::kName + 2ull * nameLength;
        // One buffer, allocated when first needed, serves all entries and is large enough for the
        // longest extension a u16 count allows. Without memory the type stays, with no extensions.
        if (extension == nullptr) extension = static_cast<char16_t*>(std::malloc(2 * kMaxExtensionUnits));
        if (extension == nullptr) continue;
        // The shortest extension read takes 3 units: weight, one character, terminator. With 5
        // units the weight is at 0, the text at 1 to 3 and the terminator at 4; u becomes 5 and
        // the loop ends. As u never passes extensionUnits, the subtraction cannot wrap.
        for (uint32_t u = 0; extensionUnits - u >= 3;) {
            const uint16_t weight = Le16(units + 2 * u++);
            uint32_t end = u;
            while (end < extensionUnits && Le16(units + 2 * end) != 0) ++end;
            // Text that runs to the end of the data without a terminator is dropped; extensions
            // before it are kept.
            if (end == extensionUnits) break;
            for (uint32_t i = u; i < end; ++i) extension[i - u] = char16_t(Le16(units + 2 * i));
            extension[end - u] = 0;
            AddFileTypeExtension(id, extension, weight);
            u = end + 1;
        }
    }
    std::free(extension);
    return ok;
}
