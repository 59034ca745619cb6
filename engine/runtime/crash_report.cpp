#include "engine/runtime/crash_report.h"

#include <cstdarg>
#include <cstring>

#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/crash_identity.h"
#include "engine/runtime/crash_state.h"
#include "platform/win32/memory_status_api.h"
#include "platform/win32/proc_maps.h"
#include "platform/win32/thread_api.h"

namespace {

struct ExceptionNameRow {
    uint32_t code;
    const char* name;
};

// Searched in this order; the first equal code gives the name.
constexpr ExceptionNameRow kExceptionNames[] = {
    {0xc0000005, "Access violation"},
    {0xc00000fd, "Stack overflow"},
    {0xc000001d, "Illegal instruction"},
    {0xc0000096, "Privileged instruction"},
    {0x80000002, "Datatype misalignment"},
    {0xc0000006, "In page IO error"},
    {0x80000004, "Single step exception"},
    {0x80000003, "Hardcoded breakpoint"},
    {0xc000008c, "Array bounds exceeded"},
    {0xc0000026, "Invalid disposition"},
    {0xc0000025, "Noncontinuable exception"},
    {0xc0000094, "Integer divide by zero"},
    {0xc0000095, "Integer overflow"},
    {0xc000008d, "Floating-point denormal operand"},
    {0xc000008e, "Floating-point divide by zero"},
    {0xc000008f, "Floating-point inexact result"},
    {0xc0000090, "Floating-point invalid operation"},
    {0xc0000092, "Floating-point stack check"},
    {0xc0000091, "Floating-point overflow"},
    {0xc0000093, "Floating-point underflow"},
    {0x80000001, "Guard Page Exception"},
    {0xc0000008, "Invalid Handle Exception"},
    {0x12101201, "Pure virtual function call"},
    {0x12101202, "New operator fails to allocate memory"},
    {0x12101203, "CRT detects an invalid argument"},
    {0x12101204, "CRT calls when buffer overrun is detected"},
    {0x12101205, "Abnormal termination"},
    {0x12101206, "CTRL+C signal"},
    {0x12101207, "Termination request"},
    {0x12101208, "Floating-point error"},
    {0x12101209, "Illegal instruction"},
    {0x1210120a, "Illegal storage access"},
    {0x1210120b, "Unhandled C++ typed exception"},
    {0x1210120c, "Unexpected exception"},
};
static_assert(sizeof(kExceptionNames) / sizeof(kExceptionNames[0]) == 34);

constexpr size_t kSectionRoom = 256;

// The output cursor of the report.
struct Out {
    char* text;
    size_t size;
    size_t length;
};

bool Print(Out& out, const char* format, ...) noexcept
{
    if (out.length + 1 >= out.size) return false;
    const size_t room = out.size - out.length;
    va_list args;
    va_start(args, format);
    const int n = VsnprintfA(out.text + out.length, room, format, args);
    va_end(args);
    if (n <= 0 || static_cast<size_t>(n) >= room) {
        out.text[out.length] = '\0';
        return false;
    }
    out.length += static_cast<size_t>(n);
    return true;
}

bool SectionStarts(const Out& out) noexcept { return out.size - out.length > kSectionRoom; }

uint32_t Hi(uint64_t v) noexcept { return static_cast<uint32_t>(v >> 32); }
uint32_t Lo(uint64_t v) noexcept { return static_cast<uint32_t>(v); }

bool Hex(Out& out, const void* bytes, uint32_t count, int indent) noexcept
{
    size_t used = out.length;
    const bool ok = HexDumpLines(bytes, count, indent, out.text, out.size, &used);
    out.length = used;
    return ok;
}

bool DumpMemory(Out& out, uint64_t address, uint32_t count, int indent) noexcept
{
    if (count == 0 || !IsRangeReadable(address, count)) return true;
    return Hex(out, reinterpret_cast<const void*>(address), count, indent);
}

// ---- sections ------------------------------------------------------------------

bool Environment(Out& out) noexcept
{
    const SCrashIdentity& id = GetCrashIdentity();
    if (!SectionStarts(out)) return false;
    return Print(out, "[Environment information]\r\n") &&
           Print(out, " Application: %s %s\r\n", id.productText, id.versionText) &&
           Print(out, " System:      %s\r\n", id.systemText) && Print(out, " OS:          %s\r\n", id.osText);
}

bool Memory(Out& out, const SCrashState* state) noexcept
{
    if (!SectionStarts(out)) return false;
    if (!Print(out, "[Memory usage information]\r\n")) return false;
    using GlobalFn = BOOL (*)(MEMORYSTATUSEX*) noexcept;
    using ProcessFn = BOOL (*)(HANDLE, PROCESS_MEMORY_COUNTERS*, DWORD) noexcept;
    if (state != nullptr && state->globalMemoryEntry != nullptr) {
        MEMORYSTATUSEX status{};
        status.dwLength = sizeof(status);
        if (reinterpret_cast<GlobalFn>(state->globalMemoryEntry)(&status)) {
            // 64-bit counts: a 32-bit KiB count wraps at 4 TiB.
            const uint64_t physUsed = (status.ullTotalPhys - status.ullAvailPhys) / 1024;
            const uint64_t pageUsed = (status.ullTotalPageFile - status.ullAvailPageFile) / 1024;
            if (!Print(out, " System physical memory: Used: %I64uKB, Total %I64uKB\r\n", physUsed,
                       status.ullTotalPhys / 1024) ||
                !Print(out, " System virtual memory:  Used: %I64uKB, Total %I64uKB\r\n", pageUsed,
                       status.ullTotalPageFile / 1024))
                return false;
        }
    }
    if (state != nullptr && state->processMemoryEntry != nullptr) {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof(counters);
        if (reinterpret_cast<ProcessFn>(state->processMemoryEntry)(nullptr, &counters, sizeof(counters))) {
            if (!Print(out, " Process virtual memory: Current %I64uKB, Maximum: %I64uKB\r\n",
                       static_cast<uint64_t>(counters.WorkingSetSize) / 1024,
                       static_cast<uint64_t>(counters.PeakWorkingSetSize) / 1024))
                return false;
        }
    }
    return true;
}

bool Exception(Out& out, const EXCEPTION_RECORD* record) noexcept
{
    if (!SectionStarts(out)) return false;
    if (!Print(out, "[Exception information]\r\n")) return false;
    if (record == nullptr) return true;
    if (!Print(out, " Exception Code:      0x%.8x", record->ExceptionCode)) return false;
    if (const char* name = CrashExceptionName(record->ExceptionCode))
        if (!Print(out, " (%s)", name)) return false;
    if (!Print(out, "\r\n")) return false;
    // All 16 digits of a 64-bit address.
    if (!Print(out, " Exception Address:   0x%.16I64x\r\n", reinterpret_cast<uint64_t>(record->ExceptionAddress)))
        return false;
    if (record->ExceptionCode == 0xc0000005 && record->NumberParameters >= 2) {
        if (!Print(out, " Exception Operation: %s address 0x%.16I64x\r\n",
                   record->ExceptionInformation[0] != 0 ? "Write to" : "Read from",
                   static_cast<uint64_t>(record->ExceptionInformation[1])))
            return false;
    }
    return true;
}

struct StackInfo {
    uint64_t base;   // high end
    uint64_t limit;  // low end
    uint64_t used;   // bytes above the stack pointer, 0 unknown
};

bool ThreadBlock(Out& out, DWORD threadId, const CONTEXT* context, const StackInfo& stack, uint32_t maxStack) noexcept
{
    if (!SectionStarts(out)) return false;
    if (!Print(out, "[Thread context information, TID=%d]\r\n", threadId)) return false;
    if (stack.base != 0 && !Print(out, " Stack Base=%.8x%.8x  Stack Limit=%.8x%.8x\r\n", Hi(stack.base), Lo(stack.base),
                                  Hi(stack.limit), Lo(stack.limit)))
        return false;
    if (context == nullptr) return true;
    const CONTEXT& c = *context;
    if (!Print(out, " [Registers]\r\n") ||
        !Print(out, "  RIP=%.8x%.8x RSP=%.8x%.8x EFlags=%8x\r\n", Hi(c.Rip), Lo(c.Rip), Hi(c.Rsp), Lo(c.Rsp),
               c.EFlags) ||
        !Print(out, "  RAX=%.8x%.8x RBX=%.8x%.8x RCX=%.8x%.8x RDX=%.8x%.8x\r\n", Hi(c.Rax), Lo(c.Rax), Hi(c.Rbx),
               Lo(c.Rbx), Hi(c.Rcx), Lo(c.Rcx), Hi(c.Rdx), Lo(c.Rdx)) ||
        !Print(out, "  RSI=%.8x%.8x RDI=%.8x%.8x RBP=%.8x%.8x\r\n", Hi(c.Rsi), Lo(c.Rsi), Hi(c.Rdi), Lo(c.Rdi),
               Hi(c.Rbp), Lo(c.Rbp)) ||
        !Print(out, "  CS=%.8x  SS=%.8x  DS=%.8x  ES=%.8x  FS=%.8x  GS=%.8x\r\n", c.SegCs, c.SegSs, c.SegDs, c.SegEs,
               c.SegFs, c.SegGs))
        return false;
    if (!Print(out, " [Bytes at CS:EIP]\r\n") || !DumpMemory(out, c.Rip - 32, 64, 2)) return false;
    uint64_t count = stack.used != 0 ? stack.used : 128;
    if (count > maxStack) count = maxStack;
    return Print(out, " [Bytes at SS:ESP]\r\n") && DumpMemory(out, c.Rsp, static_cast<uint32_t>(count), 2);
}

// ---- lists in the scratch area --------------------------------------------------------

struct ModuleEntry {
    uint64_t base;
    uint64_t size;
    uint64_t handle;
    char path[260];
};
constexpr uint32_t kMaxModules = 227;
static_assert(kMaxModules * sizeof(ModuleEntry) <= kCrashScratchBytes);

struct ModuleList {
    ModuleEntry* entries;
    uint32_t count;
};

bool CollectModule(const ProcMapEntry& entry, void* context) noexcept
{
    auto* list = static_cast<ModuleList*>(context);
    if (entry.path[0] != '/') return true;  // anonymous memory, [stack], [heap], ...
    if (list->count > 0) {
        ModuleEntry& last = list->entries[list->count - 1];
        if (std::strcmp(last.path, entry.path) == 0) {
            last.size = entry.end - last.base;
            return true;
        }
    }
    if (list->count >= kMaxModules) return false;
    ModuleEntry& e = list->entries[list->count++];
    e.base = entry.start;
    e.size = entry.end - entry.start;
    e.handle = entry.start;
    size_t n = std::strlen(entry.path);
    if (n > 259) n = 259;
    std::memcpy(e.path, entry.path, n);
    e.path[n] = '\0';
    return true;
}

bool Modules(Out& out, SCrashState* state) noexcept
{
    if (!SectionStarts(out)) return false;
    ModuleList list{reinterpret_cast<ModuleEntry*>(state->scratch), 0};
    EnumProcMaps(&CollectModule, &list);
    if (list.count == 0) return true;
    if (!Print(out, "[Loaded modules]\r\n")) return false;
    for (uint32_t i = 0; i < list.count; ++i) {
        const ModuleEntry& e = list.entries[i];
        const uint64_t last = e.base + e.size - 1;
        if (!Print(out, "  %.8x%.8x - %.8x%.8x %s\r\n", Hi(e.base), Lo(e.base), Hi(last), Lo(last), e.path))
            return false;
    }
    return true;
}

struct ThreadIdList {
    DWORD* ids;
    uint32_t count;
    uint32_t capacity;
};

bool CollectThread(DWORD id, void* context) noexcept
{
    auto* list = static_cast<ThreadIdList*>(context);
    if (list->count >= list->capacity) return false;
    list->ids[list->count++] = id;
    return true;
}

bool OtherThreads(Out& out, SCrashState* state) noexcept
{
    ThreadIdList list{reinterpret_cast<DWORD*>(state->scratch), 0,
                      static_cast<uint32_t>(kCrashScratchBytes / sizeof(DWORD))};
    EnumProcTasks(&CollectThread, &list);
    const DWORD self = GetCurrentThreadId();
    for (uint32_t i = 0; i < list.count; ++i) {
        if (list.ids[i] == self) continue;
        // The registers of a running thread are out of reach: listed by id.
        if (!ThreadBlock(out, list.ids[i], nullptr, StackInfo{}, 512)) return false;
    }
    return true;
}

struct HeapList {
    CrashHeapBlock* blocks;
    uint32_t count;
};

bool CollectHeap(const ProcMapEntry& entry, void* context) noexcept
{
    auto* list = static_cast<HeapList*>(context);
    if (std::strcmp(entry.path, "[heap]") != 0 || !entry.readable || entry.end == entry.start) return true;
    if (list->count >= kCrashMaxHeapBlocks) return false;
    list->blocks[list->count++] = {entry.start, entry.end - entry.start};
    return true;
}

bool HeapReferences(Out& out, SCrashState* state) noexcept
{
    if (!SectionStarts(out)) return false;
    HeapList list{reinterpret_cast<CrashHeapBlock*>(state->scratch), 0};
    EnumProcMaps(&CollectHeap, &list);
    if (list.count == 0) return true;
    if (!Print(out, "[Heap references]\r\n")) return false;
    for (uint32_t r = 0; r < state->stackRangeCount && list.count > 0; ++r) {
        const CrashStackRange& range = state->stackRanges[r];
        if (!IsRangeReadable(range.address, range.length)) continue;
        size_t used = out.length;
        if (!ScanHeapReferences(range.address, range.length, 0, list.blocks, &list.count, out.text, out.size, &used)) {
            out.length = used;
            return false;
        }
        out.length = used;
    }
    return true;
}

}  // namespace

__attribute__((no_sanitize("address"))) void CopyForeignMemory(void* destination, const void* source,
                                                               size_t count) noexcept
{
    auto* d = static_cast<volatile unsigned char*>(destination);
    auto* s = static_cast<const volatile unsigned char*>(source);
    for (size_t i = 0; i < count; ++i) d[i] = s[i];
}

const char* CrashExceptionName(uint32_t code) noexcept
{
    for (const ExceptionNameRow& row : kExceptionNames)
        if (row.code == code) return row.name;
    return nullptr;
}

bool HexDumpLines(const void* bytes, uint32_t count, int indent, char* output, size_t room, size_t* used) noexcept
{
    if (output == nullptr || used == nullptr || *used > room || room - *used < 257) return false;
    Out out{output, room, *used};
    auto* base = static_cast<const unsigned char*>(bytes);
    for (uint32_t at = 0; at < count; at += 16) {
        if (out.size - out.length < 256) {
            *used = out.length;
            return false;
        }
        unsigned char line[16];
        const uint32_t n = count - at < 16 ? count - at : 16;
        CopyForeignMemory(line, base + at, n);
        char text[128];
        size_t t = 0;
        for (int i = 0; i < indent && t < 16; ++i) text[t++] = ' ';
        t += static_cast<size_t>(SnprintfA(text + t, sizeof(text) - t, "%.8X ",
                                           static_cast<uint32_t>(reinterpret_cast<uintptr_t>(base + at))));
        for (uint32_t i = 0; i < 16; ++i) {
            if (i < n)
                t += static_cast<size_t>(SnprintfA(text + t, sizeof(text) - t, "%.2X ", line[i]));
            else {
                text[t++] = ' ';
                text[t++] = ' ';
                text[t++] = ' ';
            }
        }
        for (uint32_t i = 0; i < 16; ++i) {
            if (i < n) {
                const unsigned char b = line[i];
                text[t++] = (b < 33 || b > 122) ? '?' : static_cast<char>(b);
            } else {
                text[t++] = ' ';
            }
        }
        text[t] = '\0';
        if (!Print(out, "%s\r\n", text)) {
            *used = out.length;
            return false;
        }
    }
    *used = out.length;
    return true;
}

bool ScanHeapReferences(uint64_t address, uint64_t length, int depth, CrashHeapBlock* blocks, uint32_t* blockCount,
                        char* output, size_t size, size_t* used) noexcept
{
    Out out{output, size, *used};
    for (uint64_t at = address; at + 8 <= address + length; at += 8) {
        uint64_t value = 0;
        CopyForeignMemory(&value, reinterpret_cast<const void*>(at), 8);
        uint32_t found = *blockCount;
        for (uint32_t i = 0; i < *blockCount; ++i) {
            if (blocks[i].address <= value && value - blocks[i].address < blocks[i].size) {
                found = i;
                break;
            }
        }
        if (found == *blockCount) continue;
        CrashHeapBlock& block = blocks[found];
        const uint64_t end = block.address + block.size;
        const uint64_t shown = end - value < 128 ? end - value : 128;
        if (!Print(out, "  [Heap@%.8x%.8x]\r\n", Hi(value), Lo(value)) ||
            !Hex(out, reinterpret_cast<const void*>(value), static_cast<uint32_t>(shown), 4)) {
            *used = out.length;
            return false;
        }
        // Cut the shown bytes out so they are never shown twice.
        const uint64_t before = value - block.address;
        const uint64_t afterStart = value + shown;
        const uint64_t afterLength = end - afterStart;
        if (before > 0) {
            block.size = before;
            if (afterLength > 0 && *blockCount < kCrashMaxHeapBlocks)
                blocks[(*blockCount)++] = {afterStart, afterLength};
        } else if (afterLength > 0) {
            block = {afterStart, afterLength};
        } else {
            block.size = 0;
        }
        if (depth < 2) {
            size_t inner = out.length;
            if (!ScanHeapReferences(value, shown, depth + 1, blocks, blockCount, output, size, &inner)) {
                *used = inner;
                return false;
            }
            out.length = inner;
        }
    }
    *used = out.length;
    return true;
}

bool WriteCrashReport(EXCEPTION_POINTERS* pointers, char* output, size_t size) noexcept
{
    if (output == nullptr || size == 0) return false;
    output[0] = '\0';
    Out out{output, size, 0};
    SCrashState* state = GetCrashBuffer();
    const EXCEPTION_RECORD* record = pointers != nullptr ? pointers->ExceptionRecord : nullptr;
    const CONTEXT* context = pointers != nullptr ? pointers->ContextRecord : nullptr;

    if (!Environment(out) || !Memory(out, state) || !Exception(out, record)) return false;

    // The crashing thread.
    StackInfo stack{};
    uint64_t low = 0, high = 0;
    if (GetCurrentThreadStackBounds(&low, &high)) {
        stack.base = high;
        stack.limit = low;
        if (context != nullptr && context->Rsp >= low && context->Rsp < high) stack.used = high - context->Rsp;
    }
    if (state != nullptr && context != nullptr) {
        uint64_t shown = stack.used != 0 ? stack.used : 128;
        if (shown > 1024) shown = 1024;
        state->stackRanges[0] = {context->Rsp, shown};
        state->stackRangeCount = 1;
    }
    if (!ThreadBlock(out, GetCurrentThreadId(), context, stack, 1024)) return false;
    if (state == nullptr) return true;
    if (!Modules(out, state) || !OtherThreads(out, state) || !HeapReferences(out, state)) return false;
    return true;
}
