#include "engine/objects/info_value_text.h"

#include <cstdarg>
#include <cstring>

#include "engine/objects/info_id_names.h"
#include "engine/objects/object_names.h"
#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_conversion.h"
#include "engine/runtime/time_calendar.h"

namespace {

// Narrow texts are converted in the ANSI code page.
constexpr uint32_t kAnsiFlags = 256;

// The marker record of DI_REL_RULES with this value stands for "any".
constexpr uint32_t kRelRuleAny = 0xFFFFFFFF;

// Block RAID table cells from this value up are parity and other special cells.
constexpr uint32_t kRaidSpecialCell = 0xFFF00000;
constexpr uint32_t kRaidRotatingNumber = 0xFFF0;

constexpr InfoId kRaidMemberList = MakeInfoId("RAID", 3);

// The records of the values with a text of their own: byte offsets of their
// fields, little-endian.
namespace hfs_fork {
constexpr uint32_t kLogicalSize = 0;  // 64-bit
constexpr uint32_t kClumpSize = 8;
constexpr uint32_t kTotalBlocks = 12;
constexpr uint32_t kExtents = 16;  // kExtentCount of {start block, block count}
constexpr uint32_t kExtentCount = 8;
constexpr uint32_t kExtentSize = 8;
constexpr uint32_t kExtentStart = 0;
constexpr uint32_t kExtentBlocks = 4;
constexpr uint32_t kSize = kExtents + kExtentCount * kExtentSize;
}  // namespace hfs_fork

// DI_IDE_IDENT: total sectors (64-bit), six 16-bit fields, the supported and
// current mode sets.
namespace ide_ident {
constexpr uint32_t kTotalSectors = 0;
constexpr uint32_t kBufferType = 8;
constexpr uint32_t kBufferSectors = 10;
constexpr uint32_t kEccBytes = 12;
constexpr uint32_t kCapabilities = 14;
constexpr uint32_t kMajorRevision = 16;
constexpr uint32_t kMinorRevision = 18;
constexpr uint32_t kSupportedModes = 20;
constexpr uint32_t kCurrentModes = 24;
constexpr uint32_t kSize = 28;
}  // namespace ide_ident

// One mode set of DI_IDE_IDENT, a byte of bits per transfer kind.
namespace ide_modes {
constexpr uint32_t kPio = 0;
constexpr uint32_t kMultiwordDma = 2;
constexpr uint32_t kUltraDma = 3;
}  // namespace ide_modes

// The geometries: cylinders (64-bit), heads, sectors per track, sector size.
namespace geometry {
constexpr uint32_t kCylinders = 0;
constexpr uint32_t kHeads = 8;
constexpr uint32_t kSectors = 12;
constexpr uint32_t kSectorSize = 16;
constexpr uint32_t kSize = 20;
}  // namespace geometry

// DI_REL_RULES: records {id (64-bit), value}.
namespace rel_rule {
constexpr uint32_t kId = 0;
constexpr uint32_t kValue = 8;
constexpr uint32_t kSize = 12;
}  // namespace rel_rule

// DI_BL_RAID_TABLE: {rows, columns, sequences, a word not shown}, then the
// cells, 4 bytes each.
namespace raid_table {
constexpr uint32_t kRows = 0;
constexpr uint32_t kColumns = 4;
constexpr uint32_t kSequences = 8;
constexpr uint32_t kCells = 16;
constexpr uint32_t kCellSize = 4;
}  // namespace raid_table

// A CD track record {type, number}.
namespace track {
constexpr uint32_t kType = 0;
constexpr uint32_t kNumber = 4;
constexpr uint32_t kSize = 8;
}  // namespace track

// DI_CONTROL: transfer degree (64-bit), alignment mask, I/O unit degree.
namespace io_control {
constexpr uint32_t kMaxTransferDegree = 0;
constexpr uint32_t kAlignMask = 8;
constexpr uint32_t kIoUnitDegree = 12;
constexpr uint32_t kSize = 16;
}  // namespace io_control

// DI_SCSI_ADDR: one byte each.
namespace scsi_address {
constexpr uint32_t kPort = 0;
constexpr uint32_t kPathId = 1;
constexpr uint32_t kTargetId = 2;
constexpr uint32_t kLun = 3;
constexpr uint32_t kSize = 4;
}  // namespace scsi_address

// DI_LINUX_ADDR and DI_LINUX_DMRAID: records {major, minor} of 16 bits.
namespace linux_address {
constexpr uint32_t kMajor = 0;
constexpr uint32_t kMinor = 2;
constexpr uint32_t kSize = 4;
}  // namespace linux_address

// DI_PART_LAYOUT_REGS: regions {start byte (64-bit), length}.
namespace layout_region {
constexpr uint32_t kStart = 0;
constexpr uint32_t kLength = 8;
constexpr uint32_t kSize = 16;
}  // namespace layout_region

// DI_RECOGNIZED: boot records, files, estimated size in bytes (64-bit).
namespace recognized {
constexpr uint32_t kBootRecords = 0;
constexpr uint32_t kFiles = 4;
constexpr uint32_t kEstimatedSize = 8;
constexpr uint32_t kSize = 16;
}  // namespace recognized

// DI_VOLUME_FS_BINDING: heads and sectors of 16 bits, hidden sectors.
namespace fs_binding {
constexpr uint32_t kHeads = 0;
constexpr uint32_t kSectors = 2;
constexpr uint32_t kHiddenSectors = 4;
constexpr uint32_t kSize = 8;
}  // namespace fs_binding

// DI_PART_MBR_CHS_BEG and _END: sector and head bytes, a 16-bit cylinder.
namespace mbr_chs {
constexpr uint32_t kSector = 0;
constexpr uint32_t kHead = 1;
constexpr uint32_t kCylinder = 2;
constexpr uint32_t kSize = 4;
}  // namespace mbr_chs

// DI_NT_DISK_NUM: device type and number.
namespace nt_disk_number {
constexpr uint32_t kDeviceType = 0;
constexpr uint32_t kDeviceNumber = 4;
constexpr uint32_t kSize = 8;
}  // namespace nt_disk_number

// DI_PART_PRIMARY_ALIGN and _LOGICAL_ALIGN, in sectors.
namespace part_align {
constexpr uint32_t kShift = 0;
constexpr uint32_t kBegin = 4;
constexpr uint32_t kEnd = 8;
constexpr uint32_t kSize = 12;
}  // namespace part_align

// The RAID member list: records {index, disconnected, start byte (64-bit)}.
namespace raid_member {
constexpr uint32_t kIndex = 0;
constexpr uint32_t kDisconnected = 4;
constexpr uint32_t kStart = 8;
constexpr uint32_t kSize = 16;
}  // namespace raid_member

bool InList(const InfoId* list, InfoId id) noexcept
{
    for (; *list != 0; ++list)
        if (*list == id) return true;
    return false;
}

// The value, read little-endian at byte offsets; bytes past its end read as 0.
class ValueReader {
public:
    ValueReader(const uint8_t* bytes, uint32_t size) noexcept : m_bytes(bytes), m_size(size) {}

    uint32_t Size() const noexcept { return m_size; }
    const uint8_t* Bytes() const noexcept { return m_bytes; }

    // Each number from the halves of its bytes.
    uint8_t U8(uint64_t offset) const noexcept { return offset < m_size ? m_bytes[offset] : 0; }
    uint16_t U16(uint64_t offset) const noexcept
    {
        return uint16_t(U8(offset) | (U8(offset + 1) << 8));  // layout: the high byte of a 16-bit value
    }
    uint32_t U32(uint64_t offset) const noexcept
    {
        return uint32_t(U16(offset)) | (uint32_t(U16(offset + 2)) << 16);  // layout: the high half of a 32-bit value
    }
    uint64_t U64(uint64_t offset) const noexcept
    {
        return uint64_t(U32(offset)) | (uint64_t(U32(offset + 4)) << 32);  // layout: the high half of a 64-bit value
    }
    int32_t I32(uint64_t offset) const noexcept { return int32_t(U32(offset)); }
    int64_t I64(uint64_t offset) const noexcept { return int64_t(U64(offset)); }
    // UTF-16 unit `index`; the value may lie at any address.
    char16_t Unit(uint64_t index) const noexcept { return char16_t(U16(index * 2)); }

    bool Holds(uint64_t bytes) const noexcept { return bytes <= m_size; }

private:
    const uint8_t* m_bytes;
    uint32_t m_size;
};

// Appends to one CWideCharArray and remembers a failed append.
class TextSink {
public:
    explicit TextSink(CWideCharArray& out) noexcept : m_out(out), m_start(out.GetCount()) {}

    bool Ok() const noexcept { return m_ok; }
    bool Empty() const noexcept { return m_out.GetCount() == m_start; }

    void Append(const char16_t* text, uint32_t count) noexcept
    {
        if (count != 0 && !m_out.InsertAt(text, m_out.GetCount(), count)) m_ok = false;
    }
    void Append(const char16_t* text) noexcept
    {
        uint32_t count = 0;
        while (text[count] != 0) ++count;
        Append(text, count);
    }
    void Format(const char16_t* format, ...) noexcept
    {
        char16_t buffer[512];
        va_list args;
        va_start(args, format);
        const int written = VsnprintfW(buffer, sizeof(buffer) / sizeof(buffer[0]), format, args);
        va_end(args);
        if (written < 0 || uint32_t(written) >= sizeof(buffer) / sizeof(buffer[0]))
            Append(buffer, sizeof(buffer) / sizeof(buffer[0]) - 1);
        else
            Append(buffer, uint32_t(written));
    }
    // Narrow ANSI text; the code page has one unit per byte, so the text is
    // converted piece by piece without an allocation.
    void AppendNarrow(const uint8_t* text, uint32_t count) noexcept
    {
        char16_t buffer[256];
        while (count != 0) {
            const uint32_t piece = count < 256 ? count : 256;
            const int32_t units = NarrowToWide(reinterpret_cast<const char*>(text), int32_t(piece), buffer,
                                               int32_t(sizeof(buffer) / sizeof(buffer[0])), kAnsiFlags);
            if (units > 0) Append(buffer, uint32_t(units));
            text += piece;
            count -= piece;
        }
    }
    // `count` UTF-16 units of the value from unit `first`, each NUL replaced
    // by `nulReplacement` when that is not 0.
    void AppendUnits(const ValueReader& value, uint32_t first, uint32_t count, char16_t nulReplacement) noexcept
    {
        char16_t buffer[256];
        uint32_t filled = 0;
        for (uint32_t i = 0; i < count; ++i) {
            char16_t unit = value.Unit(uint64_t(first) + i);
            if (unit == 0 && nulReplacement != 0) unit = nulReplacement;
            buffer[filled++] = unit;
            if (filled == sizeof(buffer) / sizeof(buffer[0])) {
                Append(buffer, filled);
                filled = 0;
            }
        }
        Append(buffer, filled);
    }

private:
    CWideCharArray& m_out;
    uint32_t m_start;
    bool m_ok = true;
};

// ---- Text of the value by the list its id belongs to ----------------------------

// Narrow text, trailing NULs dropped.
void NarrowText(const ValueReader& value, TextSink& out) noexcept
{
    uint32_t count = value.Size();
    while (count > 0 && value.Bytes()[count - 1] == 0) --count;
    out.AppendNarrow(value.Bytes(), count);
}

// UTF-16 text of size / 2 units, trailing NULs dropped.
void WideText(const ValueReader& value, TextSink& out) noexcept
{
    uint32_t count = value.Size() / 2;
    while (count > 0 && value.Unit(count - 1) == 0) --count;
    out.AppendUnits(value, 0, count, 0);
}

// NUL-separated texts ending with a double NUL: all but the last unit, each
// NUL shown as ";".
void MultiStringText(const ValueReader& value, TextSink& out) noexcept
{
    const uint32_t units = value.Size() / 2;
    if (units > 1) out.AppendUnits(value, 0, units - 1, u';');
}

void NumberListText(const ValueReader& value, TextSink& out) noexcept
{
    const uint32_t count = value.Size() / 4;
    for (uint32_t i = 0; i < count; ++i) {
        if (i != 0) out.Append(u",", 1);
        out.Format(u"%d", value.I32(uint64_t(i) * 4));
    }
}

void SizeText(const ValueReader& value, TextSink& out) noexcept
{
    const uint64_t bytes = value.U64(0);
    char16_t size[kUInt64TextCapacity];
    char16_t sectors[kUInt64TextCapacity];
    UInt64ToTextW(bytes, size, 10, kUInt64TextCapacity);
    UInt64ToTextW(bytes >> 9, sectors, 10, kUInt64TextCapacity);
    out.Format(u"%s (%s sec)", size, sectors);
}

void GuidText(const ValueReader& value, TextSink& out) noexcept
{
    if (!value.Holds(16)) return;
    for (uint32_t i = 0; i < 16; ++i) {
        out.Format(u"%.2x", unsigned(value.U8(i)));
        if (i == 3 || i == 5 || i == 7 || i == 9) out.Append(u"-", 1);
    }
}

void TimeText(const ValueReader& value, TextSink& out) noexcept
{
    SCalendarTime calendar{};
    FileTimeToCalendar(&calendar, value.U64(0));
    out.Format(u"%.2d.%.2d.%.4d %.2d:%.2d:%.2d", calendar.day, calendar.month, calendar.year, calendar.hour,
               calendar.minute, calendar.second);
}

// Fork record: logical size (64-bit), clump size, total blocks, 8 extents
// {start block, block count}.
void HfsForkText(const ValueReader& value, TextSink& out) noexcept
{
    using namespace hfs_fork;
    if (!value.Holds(kSize)) return;
    out.Format(u"Size=%d,Clump=%d,Blocks=%d ", value.I32(kLogicalSize), value.I32(kClumpSize), value.I32(kTotalBlocks));
    for (uint32_t i = 0; i < kExtentCount; ++i) {
        const uint32_t start = value.U32(kExtents + i * kExtentSize + kExtentStart);
        const uint32_t count = value.U32(kExtents + i * kExtentSize + kExtentBlocks);
        if (count == 0) break;
        out.Format(u"[%d:%d] ", int32_t(start), int32_t(count));
    }
}

// ---- Ids with a text of their own ---------------------------------------------

void FlagsText(uint32_t flags, TextSink& out) noexcept
{
    for (const InfoFlagName* bit = kInfoFlagNames; bit->name != nullptr; ++bit)
        if ((flags & bit->bit) != 0) out.Append(bit->name);
}

// One mode set of DI_IDE_IDENT: the numbers of the set bits below `bits`.
void ModeBits(uint8_t modes, uint32_t bits, TextSink& out) noexcept
{
    for (uint32_t i = 0; i < bits; ++i)
        if ((modes & (1u << i)) != 0) out.Format(u"%d", int32_t(i));
}

void IdeModes(const ValueReader& value, uint32_t offset, TextSink& out) noexcept
{
    out.Append(u"PIO: ");
    ModeBits(value.U8(offset + ide_modes::kPio), 5, out);
    out.Append(u", MW DMA: ");
    ModeBits(value.U8(offset + ide_modes::kMultiwordDma), 3, out);
    out.Append(u", UlraDMA: ");
    ModeBits(value.U8(offset + ide_modes::kUltraDma), 7, out);
}

// Total sectors, a word not shown, six 16-bit fields, supported and current
// modes (4 bytes each).
void IdeIdentText(const ValueReader& value, TextSink& out) noexcept
{
    using namespace ide_ident;
    if (!value.Holds(kSize)) return;
    out.Format(u"TotalSecs=%d, BufferType=%d, BufferSecSize=%d, EccBytes=%d, Capabilities=0x%x, MajRev=%d, MinRev=%d",
               value.I32(kTotalSectors), int32_t(value.U16(kBufferType)), int32_t(value.U16(kBufferSectors)),
               int32_t(value.U16(kEccBytes)), unsigned(value.U16(kCapabilities)), int32_t(value.U16(kMajorRevision)),
               int32_t(value.U16(kMinorRevision)));
    out.Append(u"\n    SupportedModes: ");
    IdeModes(value, kSupportedModes, out);
    out.Append(u"\n    CurrentMode: ");
    IdeModes(value, kCurrentModes, out);
}

// Vendor, product, firmware and serial as narrow texts of fixed widths.
void IdentifyText(const ValueReader& value, TextSink& out) noexcept
{
    struct Field {
        uint32_t width;
        const char16_t* label;
    };
    static const Field kFields[] = {
        {32, u"\n  Vendor: "},
        {64, u"\n  Product: "},
        {16, u"\n  Firmware: "},
        {32, u"\n  Serial: "},
    };
    if (!value.Holds(32 + 64 + 16 + 32)) return;
    uint32_t offset = 0;
    for (const Field& field : kFields) {
        const uint8_t* text = value.Bytes() + offset;
        if (text[0] != 0) {
            uint32_t length = 0;
            while (length < field.width && text[length] != 0) ++length;
            out.Append(field.label);
            out.AppendNarrow(text, length);
        }
        offset += field.width;
    }
}

// Cylinders (64-bit), heads, sectors, sector size.
void GeometryText(const ValueReader& value, TextSink& out) noexcept
{
    using namespace geometry;
    if (!value.Holds(kSize)) return;
    out.Format(u"Cylinders:%d, Heads:%d, Sectors:%d, SecSize:%d", value.I32(kCylinders), value.I32(kHeads),
               value.I32(kSectors), value.I32(kSectorSize));
}

// Records {id (64-bit), value (32-bit)} in up to three groups, each closed by
// a record whose id is DI_REL_RULES.
void RelRulesText(const ValueReader& value, TextSink& out) noexcept
{
    static const char16_t* const kHeadings[] = {u"; Parents:", u"; Equals:", u"; Children:"};
    const uint32_t records = value.Size() / rel_rule::kSize;
    uint32_t group = 0;
    bool groupStarts = true;
    for (uint32_t i = 0; i < records; ++i) {
        const uint64_t record = uint64_t(i) * rel_rule::kSize;
        const InfoId ruleId = value.U64(record + rel_rule::kId);
        const uint32_t ruleValue = value.U32(record + rel_rule::kValue);
        if (groupStarts && group < 3) {
            out.Append(kHeadings[group]);
            groupStarts = false;
        }
        if (ruleId == DI_REL_RULES) {
            if (ruleValue == kRelRuleAny) out.Append(u"Any, ");
            ++group;
            groupStarts = true;
        } else {
            out.Format(u"[%s]=0x%x,", GetInfoIdName(ruleId), ruleValue);
        }
    }
}

void RaidCellText(uint32_t cell, TextSink& out) noexcept
{
    if (cell < kRaidSpecialCell) {
        out.Format(u"%.2d ", int32_t(cell));
        return;
    }
    static const char16_t kKindLetters[] = u"PAQ";
    const uint32_t kind = ((cell + 0x100000u) >> 16) & 0xF;
    const char16_t letter = kind < 3 ? kKindLetters[kind] : u' ';
    const uint32_t number = cell & 0xFFFF;
    const char16_t digit = number == kRaidRotatingNumber ? u'R' : char16_t(u'0' + number % 10);
    out.Format(u"%c%c ", unsigned(letter), unsigned(digit));
}

// {rows, columns, sequences, a word not shown}, rows x columns cells, the
// sequence index {first pair, pair count} per sequence, then the pairs.
void RaidTableText(const ValueReader& value, TextSink& out) noexcept
{
    using namespace raid_table;
    if (!value.Holds(kCells)) return;
    const uint32_t rows = value.U32(kRows);
    const uint32_t columns = value.U32(kColumns);
    const uint32_t sequences = value.U32(kSequences);
    const uint64_t cells = uint64_t(rows) * columns;
    // Cells beyond the value would be made up, and rows without columns would
    // be empty lines without end.
    if (cells > (value.Size() - kCells) / kCellSize) return;
    out.Append(u"\n");
    out.Format(u"Columns:%d, Rows:%d, Sequences:%d\n", int32_t(columns), int32_t(rows), int32_t(sequences));
    if (columns != 0) {
        for (uint32_t row = 0; row < rows; ++row) {
            for (uint32_t column = 0; column < columns; ++column)
                RaidCellText(value.U32(kCells + (uint64_t(row) * columns + column) * kCellSize), out);
            out.Append(u"\n");
        }
    }
    const uint64_t indexWord = 4 + cells;
    const uint64_t pairsWord = indexWord + uint64_t(sequences) * 2;
    for (uint32_t i = 0; i < sequences; ++i) {
        const uint64_t recordWord = indexWord + uint64_t(i) * 2;
        if (!value.Holds((recordWord + 2) * 4)) break;
        const uint64_t firstPair = value.U32(recordWord * 4);
        const uint64_t pairCount = value.U32((recordWord + 1) * 4);
        const uint64_t firstWord = pairsWord + firstPair * 2;
        if (!value.Holds((firstWord + pairCount * 2) * 4)) break;
        out.Format(u"Seq[%.2d] ", int32_t(i));
        for (uint64_t pair = 0; pair < pairCount; ++pair) {
            const uint64_t word = firstWord + pair * 2;
            out.Format(u"%.2d:%.2d ", value.I32(word * 4), value.I32((word + 1) * 4));
        }
        out.Append(u"\n");
    }
}

// Track record {type, number}.
void TrackText(const ValueReader& value, uint32_t offset, TextSink& out) noexcept
{
    static const char16_t* const kTypes[] = {u"Unknown", u"Data", u"Audio", u"LeadOut"};
    const uint32_t type = value.U32(offset + track::kType);
    out.Format(u"%s:%d", type < 4 ? kTypes[type] : kTypes[0], value.I32(offset + track::kNumber));
}

// The value text of the ids with a format of their own. Answers true when the
// text was appended straight to the line ("done": no hex lines even when it
// is empty), false when `text` holds the value text or the id has none.
bool OwnFormatText(InfoId id, const ValueReader& value, TextSink& line, TextSink& text) noexcept
{
    char16_t buffer[256];
    const uint32_t capacity = sizeof(buffer) / sizeof(buffer[0]);
    const uint32_t number = value.U32(0);

    if (id == DI_OBJ_TYPE) {
        text.Append(GetObjTypeName(number));
    } else if (id == DI_OS_DRIVE_TYPE) {
        text.Append(GetDeviceTypeName(number));
    } else if (id == DI_COMPUTER_TYPE) {
        text.Append(GetComputerTypeName(number));
    } else if (id == DI_FLAGS) {
        FlagsText(number, text);
    } else if (id == DI_BUS_TYPE) {
        FormatBusType(number, buffer, capacity);
        text.Append(buffer);
    } else if (id == DI_FS_TYPE) {
        FormatFsType(number, buffer, capacity);
        text.Append(buffer);
    } else if (id == DI_ACCESS_MODE) {
        if ((number & 0x1) != 0) text.Append(u"Read,");
        if ((number & 0x2) != 0) text.Append(u"Write,");
    } else if (id == DI_CONTROL) {
        if (value.Holds(io_control::kSize))
            text.Format(u"MaxTrfDegree: %d, AlignMask: %d, IOUnitDegree: %d", value.I32(io_control::kMaxTransferDegree),
                        value.I32(io_control::kAlignMask), value.I32(io_control::kIoUnitDegree));
    } else if (id == DI_SCSI_ADDR) {
        using namespace scsi_address;
        if (value.Holds(kSize))
            text.Format(u"PortNumber: %d, PathId: %d, TargetId: %d, Lun: %d", int32_t(value.U8(kPort)),
                        int32_t(value.U8(kPathId)), int32_t(value.U8(kTargetId)), int32_t(value.U8(kLun)));
    } else if (id == DI_IDE_IDENT) {
        IdeIdentText(value, text);
    } else if (id == DI_LINUX_ADDR || id == DI_LINUX_DMRAID) {
        using namespace linux_address;
        for (uint32_t i = 0; i < value.Size() / kSize; ++i)
            line.Format(u"MajorNum=%d, MinorNum=%d; ", int32_t(value.U16(uint64_t(i) * kSize + kMajor)),
                        int32_t(value.U16(uint64_t(i) * kSize + kMinor)));
        return true;
    } else if (id == DI_PART_LAYOUT_REGS) {
        using namespace layout_region;
        for (uint32_t i = 0; i < value.Size() / kSize; ++i)
            line.Format(u"%dsec:%d ", int32_t(value.U64(uint64_t(i) * kSize + kStart) / 512),
                        int32_t(value.U32(uint64_t(i) * kSize + kLength)));
        return true;
    } else if (id == DI_RECOGNIZED) {
        using namespace recognized;
        if (value.Holds(kSize))
            text.Format(u"BootRecs: %d, Files: %d, EstSize=%dKB", value.I32(kBootRecords), value.I32(kFiles),
                        int32_t(value.I64(kEstimatedSize) / 1024));
    } else if (id == DI_IDENTIFY || id == DI_IDENTIFY_OS || id == DI_IDENTIFY_SCSI || id == DI_IDENTIFY_IDE) {
        IdentifyText(value, text);
    } else if (id == DI_GEOMETRY_DEV || id == DI_GEOMETRY_BIOS || id == DI_GEOMETRY_OS || id == DI_OLD_GEOMETRY_BIOS ||
               id == DI_GEOMETRY_FDISK || id == DI_OLD_GEOMETRY_FDISK || id == DI_GEOMETRY_CALC_MBR ||
               id == DI_OP_COPYPART_MBR_GEOM_TRG || id == DI_OP_COPYPART_MBR_GEOM_CALC) {
        GeometryText(value, text);
    } else if (id == DI_VOLUME_FS_BINDING) {
        using namespace fs_binding;
        if (value.Holds(kSize))
            text.Format(u"Heads:%d, Sectors:%d, HiddenSecs:%d", int32_t(value.U16(kHeads)),
                        int32_t(value.U16(kSectors)), value.I32(kHiddenSectors));
    } else if (id == DI_PART_MBR_CHS_BEG || id == DI_PART_MBR_CHS_END) {
        using namespace mbr_chs;
        if (value.Holds(kSize))
            text.Format(u"Cyl:%d, Head: %d, Sec:%d", int32_t(value.U16(kCylinder)), int32_t(value.U8(kHead)),
                        int32_t(value.U8(kSector)));
    } else if (id == DI_NT_DISK_NUM) {
        using namespace nt_disk_number;
        if (value.Holds(kSize))
            text.Format(u"DevType:0x%x, DevNum:0x%x", value.U32(kDeviceType), value.U32(kDeviceNumber));
    } else if (id == DI_PART_BASIC_TYPE) {
        text.Append(GetPartKindName(number));
    } else if (id == DI_LDM_OBJ_TYPE) {
        text.Append(GetLdmObjTypeName(number));
    } else if (id == DI_OLD_PART_LAYOUT_TYPE) {
        text.Append(GetPartSchemeName(number));
    } else if (id == DI_PART_PRIMARY_ALIGN || id == DI_PART_LOGICAL_ALIGN) {
        using namespace part_align;
        if (value.Holds(kSize))
            text.Format(u"Shift=%dsecs, Begin=%dsecs, End=%dsecs", value.I32(kShift), value.I32(kBegin),
                        value.I32(kEnd));
    } else if (id == DI_OP_CODE) {
        GetOperationCodeName(number, buffer, capacity);
        text.Append(buffer);
    } else if (id == DI_OP_STATUS) {
        if (GetErrorText(number, buffer, capacity, true)) text.Append(buffer);
    } else if (id == DI_REL_RULES) {
        RelRulesText(value, text);
    } else if (id == kRaidMemberList) {
        using namespace raid_member;
        for (uint32_t i = 0; i < value.Size() / kSize; ++i) {
            const uint64_t record = uint64_t(i) * kSize;
            line.Format(u"Idx(%d)=>[Disconnect(%d),Sec(%d)],", value.I32(record + kIndex),
                        value.I32(record + kDisconnected), int32_t(value.I64(record + kStart) / 512));
        }
        return true;
    } else if (id == DI_BL_RAID_TABLE) {
        RaidTableText(value, text);
    } else if (id == DI_SESSION_INFO) {
        if (value.Holds(track::kSize)) TrackText(value, 0, text);
    } else if (id == DI_CD_SESSIONS) {
        for (uint32_t i = 0; i < value.Size() / track::kSize; ++i) {
            TrackText(value, i * track::kSize, text);
            text.Append(u" ");
        }
    }
    return false;
}

}  // namespace

bool HexDumpLines(const void* bytes, uint32_t count, CWideCharArray& out) noexcept
{
    TextSink sink(out);
    const uint8_t* data = static_cast<const uint8_t*>(bytes);
    if (data == nullptr) count = 0;
    for (uint32_t offset = 0; offset < count; offset += 16) {
        char line[80];
        int length = SnprintfA(line, sizeof(line), "%.8X ", offset);
        for (uint32_t i = 0; i < 16; ++i) {
            if (uint64_t(offset) + i < count)
                length += SnprintfA(line + length, sizeof(line) - size_t(length), "%.2X ", unsigned(data[offset + i]));
            else
                length += SnprintfA(line + length, sizeof(line) - size_t(length), "   ");
        }
        for (uint32_t i = 0; i < 16; ++i) {
            if (uint64_t(offset) + i < count)
                line[length++] = data[offset + i] < 0x20 ? '?' : char(data[offset + i]);
            else
                line[length++] = ' ';
        }
        if (offset != 0) sink.Append(u"\n", 1);
        sink.AppendNarrow(reinterpret_cast<const uint8_t*>(line), uint32_t(length));
        if (count - offset <= 16) break;
    }
    return sink.Ok();
}

bool DumpInfoValue(InfoId id, uint32_t descriptorFlags, const void* bytes, uint32_t size, CWideCharArray& out) noexcept
{
    if (bytes == nullptr) size = 0;
    const ValueReader value(static_cast<const uint8_t*>(bytes), size);
    TextSink line(out);

    line.Append(u" ", 1);
    if (descriptorFlags != 0) {
        line.Append(u" {", 2);
        if ((descriptorFlags & 0x10) != 0) line.Append(u"R", 1);
        if ((descriptorFlags & 0x2) != 0) line.Append(u"P", 1);
        if ((descriptorFlags & 0x4) != 0) line.Append(u"S", 1);
        if ((descriptorFlags & 0x8) != 0) line.Append(u"C", 1);
        line.Append(u"}", 1);
    }
    line.Format(u"[%s:%d]", GetInfoIdName(id), int32_t(size));

    CWideCharArray textArray;
    TextSink text(textArray);
    bool done = false;
    if (id == DI_COMP_ACCOUNT) {
        text.Append(u"*****");
    } else if (size == 0) {
        text.Append(u"Present");
    } else if (InList(kHexInfoIds, id)) {
        text.Format(u"0x%x", value.U32(0));
    } else if (InList(kDecimalInfoIds, id)) {
        text.Format(u"%d", value.I32(0));
    } else if (InList(kInt64InfoIds, id)) {
        char16_t digits[kUInt64TextCapacity];
        UInt64ToTextW(value.U64(0), digits, 10, kUInt64TextCapacity);
        text.Append(digits);
    } else if (InList(kNarrowTextInfoIds, id) || InList(kNarrowLinesInfoIds, id)) {
        if (InList(kNarrowLinesInfoIds, id)) line.Append(u"\n", 1);
        NarrowText(value, line);
        done = true;
    } else if (InList(kWideTextInfoIds, id) || InList(kWideLinesInfoIds, id)) {
        if (InList(kWideLinesInfoIds, id)) line.Append(u"\n", 1);
        WideText(value, line);
        done = true;
    } else if (InList(kMultiStringInfoIds, id)) {
        MultiStringText(value, line);
        done = true;
    } else if (InList(kNumberListInfoIds, id)) {
        NumberListText(value, line);
        done = true;
    } else if (InList(kSizeInfoIds, id)) {
        SizeText(value, text);
    } else if (InList(kGuidInfoIds, id)) {
        GuidText(value, text);
    } else if (InList(kTimeInfoIds, id)) {
        TimeText(value, text);
    } else if (InList(kHfsForkInfoIds, id)) {
        HfsForkText(value, text);
    } else {
        done = OwnFormatText(id, value, line, text);
    }

    if (!done) {
        if (!text.Empty()) {
            line.Append(textArray.ItemAt(0), textArray.GetCount());
        } else {
            line.Append(u"\n", 1);
            if (!HexDumpLines(value.Bytes(), size, out)) return false;
        }
    }
    return line.Ok() && text.Ok();
}
