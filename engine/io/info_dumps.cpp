#include "engine/io/info_dumps.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/io/ops_queue_control.h"
#include "engine/io/system_summary.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/ifs_container.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_value_text.h"
#include "engine/objects/object_names.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/positional_format.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_conversion.h"
#include "engine/runtime/trace_flags.h"
#include "engine/objects/object_types.h"

namespace {

constexpr uint32_t kSectorSize = 512;
constexpr int64_t kDefaultDumpBytes = 0x7E00;
constexpr uint64_t kMaxRegionSectors = 0x100000;
constexpr uint32_t kColumns = 7;
constexpr uint32_t kDisplayNameUnits = 256;
constexpr InterfaceId kOperationParts[3] = {IID_IRInfosOp1, IID_IRInfosOp2, IID_IRInfosOp3};
constexpr int32_t kOperationKinds[3] = {kDumpKindSource, kDumpKindTarget, kDumpKindResult};

const InfoId kDriveSummaryIds[] = {DI_ACCESS_MODE,
                                   DI_OBJ_TYPE,
                                   DI_NAME,
                                   DI_REC_PART_UID,
                                   DI_PART_PAR_OFS,
                                   DI_SIZE,
                                   DI_REC_PART_MATCH_IDX,
                                   DI_RECOGNIZED,
                                   DI_OS_DRIVE_TYPE,
                                   DI_FSNAME,
                                   DI_COMPUTERS,
                                   DI_PARENTS,
                                   DI_CHILDREN,
                                   DI_EQUALS,
                                   0};
const InfoId kOperationSummaryIds[] = {DI_OP_CODE, DI_OP_ARR_IDX, DI_OP_DURATION, DI_OP_PROGRESS, DI_OP_STATUS, 0};
const InfoId kSectorDumpIds[] = {DI_OBJ_TYPE, DI_SIZE, DI_PART_LAYOUT_REGS, 0};
const InfoId kProgressIds[] = {DI_OP_IDX,      DI_OP_CODE,        DI_OP_STATUS,      DI_OP_STATUS_TXT,
                               DI_OP_PROGRESS, DI_TOTAL_PROGRESS, DI_REAL_TOTAL_DUR, 0};

std::atomic<DumpComputerFlagsRoutine> g_computerFlags{nullptr};

uint64_t ReadNumber(const uint8_t* bytes, uint32_t size, uint32_t width) noexcept
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < width && i < size; ++i) value |= uint64_t(bytes[i]) << (8 * i);
    return value;
}

void Append(CWideCharArray& out, const char16_t* text, uint32_t length) noexcept
{
    if (text != nullptr && length != 0) out.InsertAt(text, out.GetCount(), length);
}

void Append(CWideCharArray& out, const char16_t* text) noexcept { Append(out, text, SafeWideLength(text)); }

// Formats a template with the records into a fixed array.
uint32_t Format(char16_t* buffer, uint32_t capacity, const char16_t* templ, const CAFmtArg* const* args,
                int32_t count) noexcept
{
    const int32_t written = FormatToBufferW(buffer, int32_t(capacity), false, templ, args, count);
    return written > 0 ? uint32_t(written) : 0;
}

CAFmtArg UnsignedArg(uint64_t value) noexcept
{
    CAFmtArg arg;
    arg.SetInt(int32_t(uint32_t(value)), 0, kFmtUnsigned);
    return arg;
}

// One summary line under construction: seven columns; text added to a
// column goes to its end (or, when collecting, its start) and moves the
// later columns.
struct SummaryLine {
    CWideCharArray text;
    int32_t kind = kDumpKindDrive;
    int32_t index = -1;
    uint32_t computerFlags = 0;
    uint32_t objectType = 0;
    uint32_t accessMode = 0;
    uint32_t deviceType = 0;
    int32_t matchIndex = -1;
    int64_t size = 0;
    int32_t bootRecords = -1;
    int32_t files = -1;
    int32_t partitionUid = -1;
    int32_t opCode = -1;
    int32_t opArrayIndex = -1;
    int32_t duration = -1;
    int32_t progress = -1;
    int32_t status = -1;
    uint32_t starts[kColumns] = {};

    uint32_t ColumnEnd(uint32_t column) const noexcept
    {
        return column + 1 < kColumns ? starts[column + 1] : text.GetCount();
    }
    bool ColumnEmpty(uint32_t column) const noexcept { return ColumnEnd(column) == starts[column]; }
    void Add(uint32_t column, const char16_t* piece, uint32_t length, bool atStart = false) noexcept
    {
        if (piece == nullptr || length == 0) return;
        const uint32_t at = atStart ? starts[column] : ColumnEnd(column);
        if (!text.InsertAt(piece, at, length)) return;
        for (uint32_t k = column + 1; k < kColumns; ++k) starts[k] += length;
    }
    void Add(uint32_t column, const char16_t* piece) noexcept { Add(column, piece, SafeWideLength(piece)); }
    void AddFormatted(uint32_t column, const char16_t* templ, const CAFmtArg& a1) noexcept
    {
        char16_t buffer[512];
        const CAFmtArg* args[] = {&a1};
        Add(column, buffer, Format(buffer, 512, templ, args, 1));
    }
};

bool IsQueueKind(int32_t kind) noexcept
{
    return kind == kDumpKindSource || kind == kDumpKindTarget || kind == kDumpKindResult || kind == kDumpKindProgress;
}

void CollectSummaryInfo(SummaryLine& line, InfoId id, const uint8_t* value, uint32_t size) noexcept
{
    auto u32 = [&]() { return uint32_t(ReadNumber(value, size, 4)); };
    auto s32 = [&]() { return int32_t(ReadNumber(value, size, 4)); };
    if (id == DI_ACCESS_MODE) {
        line.accessMode = u32();
    } else if (id == DI_OBJ_TYPE) {
        line.objectType = u32();
    } else if (id == DI_OS_DRIVE_TYPE) {
        line.deviceType = u32();
    } else if (id == DI_SIZE) {
        line.size = int64_t(ReadNumber(value, size, 8));
    } else if (id == DI_REC_PART_UID) {
        line.partitionUid = s32();
    } else if (id == DI_OP_CODE) {
        line.opCode = s32();
    } else if (id == DI_OP_ARR_IDX) {
        line.opArrayIndex = s32();
    } else if (id == DI_OP_DURATION) {
        line.duration = s32();
    } else if (id == DI_OP_PROGRESS) {
        line.progress = s32();
    } else if (id == DI_OP_STATUS) {
        line.status = s32();
    } else if (id == DI_REC_PART_MATCH_IDX) {
        if (size == 4) line.matchIndex = s32();
    } else if (id == DI_RECOGNIZED) {
        if (size == 16) {
            line.bootRecords = int32_t(ReadNumber(value, size, 4));
            line.files = int32_t(ReadNumber(value + 4, size - 4, 4));
        }
    } else if (id == DI_NAME || id == DI_FSNAME) {
        if (size < 2) return;
        CWideCharArray text;
        for (uint32_t i = 0; i + 1 < size; i += 2) {
            const char16_t c = char16_t(value[i] | value[i + 1] << 8);
            if (c == 0) break;
            text.AppendChar(&c);
        }
        if (text.GetCount() != 0) line.Add(id == DI_NAME ? 1 : 2, text.ItemAt(0), text.GetCount(), true);
    } else if (id == DI_COMPUTERS || id == DI_PARENTS || id == DI_CHILDREN || id == DI_EQUALS) {
        const uint32_t column = id == DI_COMPUTERS ? 3 : id == DI_PARENTS ? 4 : id == DI_CHILDREN ? 5 : 6;
        const char16_t* label = id == DI_COMPUTERS  ? u"Comp"
                                : id == DI_PARENTS  ? u"Parents"
                                : id == DI_CHILDREN ? u"Children"
                                                    : u"Eqs";
        CWideCharArray text;
        Append(text, u"  ");
        Append(text, label);
        Append(text, u"=(");
        for (uint32_t i = 0; i + 4 <= size; i += 4) {
            char16_t number[16];
            CAFmtArg arg;
            arg.SetInt(int32_t(ReadNumber(value + i, 4, 4)), 0, kFmtSigned);
            const CAFmtArg* args[] = {&arg};
            if (i != 0) Append(text, u",");
            Append(text, number, Format(number, 16, u"%1", args, 1));
        }
        Append(text, u")");
        line.Add(column, text.ItemAt(0), text.GetCount(), true);
    }
}

void WriteSummaryLine(SummaryLine& line) noexcept
{
    const bool queue = IsQueueKind(line.kind);
    CWideCharArray bracket;
    Append(bracket, u"[");
    if (queue) Append(bracket, u"Queue:");
    if (line.kind == kDumpKindProgress) {
        Append(bracket, u"Progress");
    } else if (queue && line.index == -1) {
        Append(bracket, u"Pending");
    } else {
        char16_t number[16];
        CAFmtArg arg;
        arg.SetInt(line.index, 2, kFmtSigned | kFmtZeroFill);
        const CAFmtArg* args[] = {&arg};
        Append(bracket, number, Format(number, 16, u"%1", args, 1));
    }
    if (line.kind == kDumpKindDrive || line.kind == kDumpKindShadow) {
        static const char16_t kAccess[] = {u' ', u'R', u'W', u'B'};
        Append(bracket, &kAccess[line.accessMode & 3], 1);
    }
    switch (line.kind) {
    case kDumpKindShadow:
        Append(bracket, u":Shadow");
        break;
    case kDumpKindSource:
        Append(bracket, u":Source");
        break;
    case kDumpKindTarget:
        Append(bracket, u":Target");
        break;
    case kDumpKindResult:
        Append(bracket, u":Result");
        break;
    default:
        break;
    }
    Append(bracket, u"]");
    line.Add(0, bracket.ItemAt(0), bracket.GetCount());

    if (line.kind == kDumpKindDrive || line.kind == kDumpKindShadow) {
        if ((line.computerFlags & 1) != 0) {
            const char16_t marker[] = {u'[', (line.computerFlags & 0x100) != 0 ? u'D' : u'R',
                                       (line.computerFlags & 0x4000) != 0 ? u'S' : u' ', u']'};
            line.Add(0, marker, 4);
        }
        if (!line.ColumnEmpty(1)) {
            line.Add(0, u" ");
            line.Add(1, u" ");
        }
        CAFmtArg kb;
        kb.SetInt64(line.size / 1024, 0, kFmtSigned);
        line.AddFormatted(1, u"%1kb", kb);
        if (line.matchIndex != -1) line.AddFormatted(1, u" [%1]", UnsignedArg(uint32_t(line.matchIndex)));
        if (line.bootRecords != -1 || line.files != -1 || line.partitionUid != -1) {
            char16_t buffer[64];
            const CAFmtArg a = UnsignedArg(uint32_t(line.bootRecords));
            const CAFmtArg b = UnsignedArg(uint32_t(line.files));
            const CAFmtArg c = UnsignedArg(uint32_t(line.partitionUid));
            const CAFmtArg* args[] = {&a, &b, &c};
            line.Add(1, buffer, Format(buffer, 64, u" (%1,%2,%3)", args, 3));
        }
        line.AddFormatted(1, u" [%1", [&] {
            CAFmtArg arg;
            arg.SetWStr(GetObjTypeName(line.objectType), 0, 0, 0);
            return arg;
        }());
        if (line.deviceType != 0) {
            CAFmtArg arg;
            arg.SetWStr(GetDeviceTypeName(line.deviceType), 0, 0, 0);
            line.AddFormatted(1, u",%1", arg);
        }
        if (!line.ColumnEmpty(2)) line.Add(1, u",");
        line.Add(2, u"]");
        return;
    }
    if (line.opCode != -1) {
        char16_t name[128];
        GetOperationCodeName(uint32_t(line.opCode), name, 128);
        line.Add(0, u" ");
        line.Add(0, name);
    }
    if (line.opArrayIndex != -1) line.AddFormatted(0, u" (Use %1)", UnsignedArg(uint32_t(line.opArrayIndex)));
    if (line.duration != -1 || line.progress != -1) {
        line.Add(0, u" [");
        if (line.progress != -1) {
            uint64_t percent = uint64_t(uint32_t(line.progress)) * 100 / 65536;
            if (percent > 100) percent = 100;
            line.AddFormatted(0, u"%1%% ", UnsignedArg(percent));
        }
        if (line.duration != -1) line.AddFormatted(0, u"%1ms", UnsignedArg(uint32_t(line.duration)));
        line.Add(0, u"]");
    }
    if (line.status != -1) {
        char16_t text[512];
        GetErrorText(uint32_t(line.status), text, 512, true);
        line.Add(0, u" (");
        line.Add(0, text);
        line.Add(0, u")");
    }
}

struct SectorDump {
    CWideCharArray text;
    uint32_t objectType = 0;
    int64_t size = 0;
    CADynArray<IoRegion> regions;
};

void CollectSectorInfo(SectorDump& dump, InfoId id, const uint8_t* value, uint32_t size) noexcept
{
    if (id == DI_OBJ_TYPE) {
        dump.objectType = uint32_t(ReadNumber(value, size, 4));
    } else if (id == DI_SIZE) {
        dump.size = int64_t(ReadNumber(value, size, 8));
    } else if (id == DI_PART_LAYOUT_REGS && size >= 16) {
        dump.regions.RemoveAll();
        for (uint32_t at = 0; at + 16 <= size; at += 16)
            dump.regions.Append(
                IoRegion{int64_t(ReadNumber(value + at, 8, 8)), int64_t(ReadNumber(value + at + 8, 8, 8))});
    }
}

void AppendEmptyRun(CWideCharArray& out, uint64_t first, uint64_t last) noexcept
{
    char16_t buffer[96];
    CAFmtArg a;
    a.SetInt64(int64_t(first), 0, kFmtUnsigned);
    CAFmtArg b;
    b.SetInt64(int64_t(last), 0, kFmtUnsigned);
    const CAFmtArg* args[] = {&a, &b};
    Append(out, buffer,
           Format(buffer, 96, first == last ? u"[Sector %1 is empty]\n" : u"[Sectors %1-%2 are empty]\n", args, 2));
}

// Reads and dumps sector by sector, so a hostile region list costs no
// more memory than one sector.
void RunSectorDump(SectorDump& dump, CRFmtIoHexDumpCallback& callback) noexcept
{
    if (dump.regions.Count() == 0) {
        if (dump.objectType != kObjTypePhysicalDrive || dump.size <= 0) return;
        dump.regions.Append(IoRegion{0, dump.size < kDefaultDumpBytes ? dump.size : kDefaultDumpBytes});
    }
    uint8_t sector[kSectorSize];
    for (uint32_t r = 0; r < dump.regions.Count(); ++r) {
        const IoRegion region = dump.regions[r];
        if (region.start < 0 || region.length <= 0) return;
        const uint64_t first = uint64_t(region.start) / kSectorSize;
        const uint64_t end = uint64_t(region.start) + uint64_t(region.length) - 1;
        if (end < uint64_t(region.start)) return;
        const uint64_t last = end / kSectorSize;
        if (last < first || last - first > kMaxRegionSectors) return;
        bool inRun = false;
        uint64_t runStart = 0;
        for (uint64_t s = first; s <= last; ++s) {
            if (callback.Read(sector, s * kSectorSize, kSectorSize) < kSectorSize) return;
            bool empty = true;
            for (uint8_t byte : sector) empty &= byte == 0;
            if (empty) {
                if (!inRun) {
                    inRun = true;
                    runStart = s;
                }
                continue;
            }
            if (inRun) {
                AppendEmptyRun(dump.text, runStart, s - 1);
                inRun = false;
            }
            char16_t title[64];
            CAFmtArg arg;
            arg.SetInt64(int64_t(s), 0, kFmtUnsigned);
            const CAFmtArg* args[] = {&arg};
            Append(dump.text, title, Format(title, 64, u"[Dump of sector %1]\n", args, 1));
            HexDumpLines(sector, kSectorSize, dump.text);
            Append(dump.text, u"\n");
        }
        if (inRun) AppendEmptyRun(dump.text, runStart, last);
    }
}

struct Descriptor {
    InfoId id;
    uint32_t flags;
};

// The infos to dump: a given list, or the kind's lists, or every info.
bool ChooseInfos(IRInfos* object, int32_t kind, uint32_t flags, const InfoId* ids,
                 CADynArray<Descriptor>& chosen) noexcept
{
    CADynArray<InfoId> built;
    if (ids == nullptr && (flags & kDumpFull) == 0) {
        auto addList = [&built](const InfoId* list) {
            for (; *list != 0; ++list) {
                bool seen = false;
                for (uint32_t i = 0; i < built.Count(); ++i) seen |= built[i] == *list;
                if (!seen) built.Append(*list);
            }
        };
        if ((flags & kDumpSummary) != 0) {
            if (kind == kDumpKindDrive || kind == kDumpKindShadow)
                addList(kDriveSummaryIds);
            else if (IsQueueKind(kind))
                addList(kOperationSummaryIds);
        }
        if ((flags & kDumpSectors) != 0) addList(kSectorDumpIds);
    }
    auto fromList = [&](const InfoId* list, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            if (object->GetInfoSize(list[i]) != kInfoSizeAbsent) chosen.Append(Descriptor{list[i], 0});
        }
    };
    if (ids != nullptr) {
        uint32_t count = 0;
        while (ids[count] != 0) ++count;
        fromList(ids, count);
        return true;
    }
    if (built.Count() != 0) {
        fromList(built.Items(), built.Count());
        return true;
    }
    const InfoId listId = MakeInfoId("DESC", 3);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const uint32_t size = object->GetInfoSize(listId);
        if (size == kInfoSizeAbsent) return false;
        uint8_t* bytes = static_cast<uint8_t*>(std::malloc(size != 0 ? size : 1));
        if (bytes == nullptr) return false;
        const bool read = object->GetInfo(listId, CBufRef(bytes, size));
        if (read) {
            for (uint32_t at = 0; at + 16 <= size; at += 16)
                chosen.Append(Descriptor{ReadNumber(bytes + at, 8, 8), uint32_t(ReadNumber(bytes + at + 8, 4, 4))});
        }
        std::free(bytes);
        if (read) return true;
    }
    return false;
}

char16_t g_displayName[kDisplayNameUnits];

}  // namespace

DumpComputerFlagsRoutine SetDumpComputerFlagsSource(DumpComputerFlagsRoutine routine) noexcept
{
    return g_computerFlags.exchange(routine);
}

void DumpObjectInfos(int32_t kind, int32_t index, IRInfos* object, CWideCharArray& out, uint32_t flags,
                     const InfoId* ids) noexcept
{
    if (object == nullptr || (flags & (kDumpSummary | kDumpFull | kDumpSectors)) == 0) return;
    const uint32_t summaryStart = out.GetCount();
    SummaryLine line;
    line.kind = kind == 0 ? kDumpKindDrive : kind;
    line.index = index;
    if ((flags & kDumpSummary) != 0 && (flags & kDumpNoComputerFlags) == 0) {
        if (DumpComputerFlagsRoutine routine = g_computerFlags.load()) line.computerFlags = routine(object);
    }
    SectorDump sectors;
    CRFmtIoHexDumpCallbackOLibArray callback(object);

    CADynArray<Descriptor> chosen;
    ChooseInfos(object, line.kind, flags, ids, chosen);
    CADynArray<uint8_t> value;
    for (uint32_t i = 0; i < chosen.Count(); ++i) {
        const Descriptor descriptor = chosen[i];
        const uint32_t size = object->GetInfoSize(descriptor.id);
        if (size == kInfoSizeAbsent) continue;
        if (size > value.Count() && !value.MakeRoom(value.Count(), size - value.Count())) continue;
        if (size > 0 && !object->GetInfo(descriptor.id, CBufRef(value.Items(), size))) continue;
        const uint8_t* bytes = value.Items();
        if ((flags & kDumpSummary) != 0) CollectSummaryInfo(line, descriptor.id, bytes, size);
        if ((flags & kDumpFull) != 0) {
            DumpInfoValue(descriptor.id, descriptor.flags & 0xE, bytes, size, out);
            Append(out, u"\n");
        }
        if ((flags & kDumpSectors) != 0) CollectSectorInfo(sectors, descriptor.id, bytes, size);
    }
    if ((flags & kDumpSummary) != 0) {
        WriteSummaryLine(line);
        if (line.text.GetCount() != 0) {
            if ((flags & (kDumpFull | 0x4 | kDumpSectors)) != 0) Append(line.text, u"\n");
            out.InsertAt(line.text.ItemAt(0), summaryStart, line.text.GetCount());
        }
    }
    if ((flags & kDumpSectors) != 0) {
        RunSectorDump(sectors, callback);
        if (sectors.text.GetCount() != 0) out.InsertAt(sectors.text.ItemAt(0), out.GetCount(), sectors.text.GetCount());
    }
}

void DumpDriveArray(IRInterface* container, CWideCharArray& out, uint32_t flags, int32_t first, int32_t end) noexcept
{
    if (container == nullptr) return;
    if ((flags & 0x100) != 0) {
        if_ptr<IRInterface> part(container->QueryInterface(IID_IRIfsContainer));
        if (auto* drives = static_cast<IRIfsContainer*>(part.get())) {
            const uint32_t count = drives->GetCount();
            const int64_t stop = end < 0 || uint32_t(end) > count ? int64_t(count) : int64_t(end);
            for (int64_t i = first < 0 ? 0 : first; i < stop; ++i) {
                const struct {
                    InterfaceId id;
                    int32_t kind;
                } sets[] = {{IID_IRInfos, kDumpKindDrive}, {IID_IRInfosFrozen, kDumpKindShadow}};
                for (const auto& set : sets) {
                    if_ptr<IRInterface> infos(drives->GetObject(nullptr, int32_t(i), set.id));
                    if (!infos) continue;
                    if (out.GetCount() != 0 && *out.ItemAt(out.GetCount() - 1) != u'\n') Append(out, u"\n");
                    DumpObjectInfos(set.kind, int32_t(i), static_cast<IRInfos*>(infos.get()), out, flags, nullptr);
                }
            }
        }
    }
    const uint32_t rest = (flags & ~kDumpSectors) | kDumpNoComputerFlags;
    if ((flags & 0x600) != 0) {
        if_ptr<IRInterface> listPart(container->QueryInterface(IID_IROpsQueue));
        auto* list = static_cast<IROpsQueue*>(listPart.get());
        if ((flags & 0x200) != 0 && list != nullptr) {
            const uint32_t count = list->GetCommittedCount();
            const int64_t stop = end < 0 || uint32_t(end) > count ? int64_t(count) : int64_t(end);
            for (int64_t j = first < 0 ? 0 : first; j < stop; ++j) {
                for (int p = 0; p < 3; ++p) {
                    if_ptr<IRInterface> part(
                        list->GetCommittedOperation(nullptr, nullptr, uint32_t(j), kOperationParts[p]));
                    if (part)
                        DumpObjectInfos(kOperationKinds[p], int32_t(j), static_cast<IRInfos*>(part.get()), out, rest,
                                        nullptr);
                }
            }
        }
        if ((flags & 0x400) != 0) {
            if_ptr<IRInterface> controlPart(container->QueryInterface(IID_IROpsQueueControl));
            if (auto* control = static_cast<IROpsQueueControl*>(controlPart.get())) {
                for (int p = 0; p < 3; ++p) {
                    if_ptr<IRInterface> part(control->GetPendingOperation(nullptr, kOperationParts[p]));
                    if (part)
                        DumpObjectInfos(kOperationKinds[p], -1, static_cast<IRInfos*>(part.get()), out, rest, nullptr);
                }
            }
            if_ptr<IRInterface> progress(container->QueryInterface(IID_IRProgressOpsQueue));
            if (progress)
                DumpObjectInfos(kDumpKindProgress, -1, static_cast<IRInfos*>(progress.get()), out, rest, kProgressIds);
        }
    }
}

bool WriteDebugDump(IRInterface* container, uint32_t flags, const char16_t* header, uint32_t logKind, IRVfs* vfs,
                    const char16_t* path) noexcept
{
    if ((flags & kDebugDumpIfTraced) != 0 && (GetTraceFlags() & 2) == 0) return true;
    if (container == nullptr || (flags & (kDebugDumpToLog | kDebugDumpToFile)) == 0) return false;
    if_ptr<IRVfs> localVfs;
    const bool toFile = (flags & kDebugDumpToFile) != 0;
    if (toFile && path != nullptr && path[0] != 0 && vfs == nullptr) {
        localVfs.attach(CreateLocalVfs());
        if (!localVfs) return false;
        vfs = localVfs.get();
    }
    if ((flags & kDebugDumpDisabled) != 0) return false;
    CWideCharArray text(4096);
    if (toFile && (flags & kDebugDumpUtf16) != 0) {
        const char16_t mark = 0xFEFF;
        text.AppendChar(&mark);
    }
    if (header != nullptr) {
        Append(text, header);
        Append(text, u"\n");
    }
    const uint32_t before = text.GetCount();
    DumpDriveArray(container, text, (flags & kDebugDumpSectors) != 0 ? 0xF0B : 0xF03, 0, -1);
    if (text.GetCount() <= before) return false;
    if ((flags & kDebugDumpToLog) != 0) {
        Append(text, u"\n");
        const char16_t terminator = 0;
        text.AppendChar(&terminator);
        LogText(LogMessageInfo{logKind, nullptr, nullptr}, text.ItemAt(0));
        return true;
    }
    if (vfs == nullptr || path == nullptr || path[0] == 0) return false;
    uint32_t error = 0;
    if_ptr<IRIOSequential> file(vfs->OpenFile(nullptr, path, kVfsOpenRead | kVfsOpenWrite | kVfsOpenCreate, &error));
    if (!file || error != 0) return false;
    const uint32_t units = text.GetCount();
    if (((flags >> 8) & 7) == 1) {
        const uint64_t bytes = uint64_t(units) * 2;
        if (bytes > UINT32_MAX) return false;
        CADynArray<uint8_t> encoded;
        if (!encoded.MakeRoom(0, uint32_t(bytes))) return false;
        for (uint32_t i = 0; i < units; ++i) {
            const char16_t c = *text.ItemAt(i);
            encoded[2 * i] = uint8_t(c);
            encoded[2 * i + 1] = uint8_t(c >> 8);
        }
        return file->WriteNext(encoded.Items(), uint32_t(bytes), nullptr) == uint32_t(bytes);
    }
    const uint64_t capacity = uint64_t(units) * 4 + 16;
    if (capacity > INT32_MAX) return false;
    char* encoded = static_cast<char*>(std::malloc(size_t(capacity)));
    if (encoded == nullptr) return false;
    uint32_t offset = 0;
    if ((flags & kDebugDumpUtf8) != 0) {
        encoded[0] = char(0xEF);
        encoded[1] = char(0xBB);
        encoded[2] = char(0xBF);
        offset = 3;
    }
    const uint32_t codePage = (flags & kDebugDumpOem) != 0    ? kCodePageOem
                              : (flags & kDebugDumpUtf8) != 0 ? kCodePageUtf8
                                                              : kCodePageAnsi;
    const int32_t converted =
        WideToNarrow(text.ItemAt(0), int32_t(units), encoded + offset, int32_t(capacity - offset), codePage);
    bool written = false;
    if (converted > 0) {
        const uint32_t total = offset + uint32_t(converted);
        written = file->WriteNext(encoded, total, nullptr) == total;
    }
    std::free(encoded);
    return written;
}

const char16_t* GetObjectDisplayName(IRInterface* object) noexcept
{
    g_displayName[0] = 0;
    if (object == nullptr) return g_displayName;
    if_ptr<IRInterface> part(object->QueryInterface(IID_IRInfos));
    auto* infos = static_cast<IRInfos*>(part.get());
    if (infos == nullptr) return g_displayName;
    uint32_t length = 0;
    uint32_t uid = 0;
    if (QueryInfoDword(infos, DI_DRV_OBJ_UID, uid)) {
        CAFmtArg arg;
        arg.SetInt(int32_t(uid & 0xFFFF), 4, kFmtHexUpper | kFmtZeroFill | kFmtUnsigned);
        const CAFmtArg* args[] = {&arg};
        length = Format(g_displayName, kDisplayNameUnits, u"%1 ", args, 1);
    }
    CWideCharArray name;
    if (ReadStringProperty(name, infos, DI_NAME)) {
        uint32_t units = 0;
        while (units < name.GetCount() && *name.ItemAt(units) != 0) ++units;
        if (length + units < kDisplayNameUnits) {
            std::memcpy(g_displayName + length, name.ItemAt(0), units * sizeof(char16_t));
            length += units;
        }
    }
    g_displayName[length] = 0;
    return g_displayName;
}
