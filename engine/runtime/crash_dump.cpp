#include "engine/runtime/crash_dump.h"

#include <cstring>

#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/crash_identity.h"
#include "engine/runtime/crash_report.h"
#include "engine/runtime/crash_state.h"
#include "platform/win32/crash_file_api.h"
#include "platform/win32/file_api.h"
#include "platform/win32/proc_maps.h"
#include "platform/win32/thread_api.h"
#include "platform/win32/time_api.h"

namespace {

constexpr char kAlphabet[] =
    "1234"
    "6789"
    "ABCDEFGHIJKLMN"
    "PQR"
    "TUVWXYZ";
static_assert(sizeof(kAlphabet) == 33);

constexpr uint32_t kReadPiece = 21845;
constexpr uint32_t kCompressSpace = 43691;
static_assert(kReadPiece + kCompressSpace == kCrashScratchBytes);

// Buffered writer of the dump file; a failed write sticks.
struct DumpFile {
    int fd;
    bool failed;
    unsigned char buffer[4096];
    size_t held;

    void Flush() noexcept
    {
        if (held > 0 && !failed && !CrashWriteFile(fd, buffer, held)) failed = true;
        held = 0;
    }
    void Bytes(const void* data, size_t count) noexcept
    {
        auto* p = static_cast<const unsigned char*>(data);
        while (count > 0) {
            if (held == sizeof(buffer)) Flush();
            const size_t n = count < sizeof(buffer) - held ? count : sizeof(buffer) - held;
            std::memcpy(buffer + held, p, n);
            held += n;
            p += n;
            count -= n;
        }
    }
    void U8(uint8_t v) noexcept { Bytes(&v, 1); }
    void U16(uint16_t v) noexcept
    {
        const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        Bytes(b, 2);
    }
    void U32(uint32_t v) noexcept
    {
        unsigned char b[4];
        for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        Bytes(b, 4);
    }
    void U64(uint64_t v) noexcept
    {
        unsigned char b[8];
        for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        Bytes(b, 8);
    }
};

struct MapsContext {
    DumpFile* file;
    bool measure;
    uint32_t bytes;
};

bool DumpMapping(const ProcMapEntry& entry, void* context) noexcept
{
    auto* m = static_cast<MapsContext*>(context);
    size_t n = std::strlen(entry.path);
    if (n > 0xFFFF) n = 0xFFFF;
    m->bytes += static_cast<uint32_t>(8 * 3 + 1 + 2 + n);
    if (m->measure) return true;
    m->file->U64(entry.start);
    m->file->U64(entry.end);
    m->file->U64(entry.offset);
    m->file->U8(static_cast<uint8_t>((entry.readable ? 1 : 0) | (entry.writable ? 2 : 0) | (entry.executable ? 4 : 0)));
    m->file->U16(static_cast<uint16_t>(n));
    m->file->Bytes(entry.path, n);
    return true;
}

struct ThreadsContext {
    DumpFile* file;
    bool measure;
    uint32_t count;
};

bool DumpThread(DWORD id, void* context) noexcept
{
    auto* t = static_cast<ThreadsContext*>(context);
    ++t->count;
    if (!t->measure) t->file->U32(id);
    return true;
}

// Appends characters to the report while more than 128 characters of room
// remain, with a line break after every 80 characters of the section.
struct Encoder {
    char* text;
    size_t room;
    size_t length;
    size_t written;
    bool failed;

    void Put(char c) noexcept
    {
        if (failed || room - length <= 128) {
            failed = true;
            return;
        }
        text[length++] = c;
        ++written;
    }
    void Char(char c) noexcept
    {
        Put(c);
        if (!failed && written % 80 == 0) {
            Put('\r');
            Put('\n');
        }
    }
    void Group(const unsigned char* bytes, uint32_t count) noexcept
    {
        uint64_t value = 0;
        for (uint32_t i = 0; i < count; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
        const uint32_t chars = (8 * count + 4) / 5;
        for (uint32_t i = 0; i < chars; ++i) Char(kAlphabet[(value >> (5 * i)) & 31]);
    }
};

bool AppendText(char* output, size_t room, size_t* length, const char* text) noexcept
{
    const size_t n = std::strlen(text);
    if (*length + n + 1 > room) return false;
    std::memcpy(output + *length, text, n + 1);
    *length += n;
    return true;
}

}  // namespace

char CrashDumpAlphabet(uint32_t value) noexcept { return kAlphabet[value & 31]; }

uint64_t CrashDumpStackBytes(uint32_t level) noexcept
{
    switch (level) {
    case 0:
        return 0;
    case 2:
        return 16 * 1024;
    case 4:
        return 64 * 1024;
    case 8:
        return UINT64_MAX;
    default:
        return 4 * 1024;
    }
}

bool WriteMiniDumpFile(const char* path, uint32_t level, uint32_t processId, const char16_t* modulePath,
                       EXCEPTION_POINTERS* pointers) noexcept
{
    if (path == nullptr || path[0] == '\0' || modulePath == nullptr || modulePath[0] == 0) return false;
    if (processId != GetCurrentProcessId()) return false;  // only this process's memory is at hand
    const int fd = CrashOpenFileWrite(path);
    if (fd < 0) return false;
    static DumpFile file;  // 4 KiB buffer kept off the signal stack; one crash at a time
    file.fd = fd;
    file.failed = false;
    file.held = 0;

    const EXCEPTION_RECORD* record = pointers != nullptr ? pointers->ExceptionRecord : nullptr;
    const CONTEXT* context = pointers != nullptr ? pointers->ContextRecord : nullptr;
    const DWORD threadId = GetCurrentThreadId();

    uint64_t stackStart = 0, stackLength = 0;
    uint64_t low = 0, high = 0;
    if (context != nullptr && GetCurrentThreadStackBounds(&low, &high) && context->Rsp >= low && context->Rsp < high) {
        stackStart = context->Rsp;
        stackLength = high - context->Rsp;
        const uint64_t keep = CrashDumpStackBytes(level);
        if (stackLength > keep) stackLength = keep;
        if (!IsRangeReadable(stackStart, stackLength)) stackLength = 0;
    }
    size_t pathUnits = 0;
    while (modulePath[pathUnits] != 0 && pathUnits < 4096) ++pathUnits;

    const uint32_t streams = (record != nullptr ? 1 : 0) + (context != nullptr ? 1 : 0) + (stackLength > 0 ? 1 : 0) + 3;
    file.U32(kCrashDumpMagic);
    file.U32(1);
    file.U32(level);
    file.U32(processId);
    file.U32(threadId);
    file.U32(streams);
    if (record != nullptr) {
        const uint32_t n = record->NumberParameters > EXCEPTION_MAXIMUM_PARAMETERS ? EXCEPTION_MAXIMUM_PARAMETERS
                                                                                   : record->NumberParameters;
        file.U32(kDumpStreamException);
        file.U32(4 + 4 + 8 + 4 + 8 * n);
        file.U32(record->ExceptionCode);
        file.U32(record->ExceptionFlags);
        file.U64(reinterpret_cast<uint64_t>(record->ExceptionAddress));
        file.U32(n);
        for (uint32_t i = 0; i < n; ++i) file.U64(record->ExceptionInformation[i]);
    }
    if (context != nullptr) {
        const CONTEXT& c = *context;
        const uint64_t regs[] = {c.Rip, c.Rsp, c.Rbp, c.Rax, c.Rbx, c.Rcx, c.Rdx, c.Rsi, c.Rdi,
                                 c.R8,  c.R9,  c.R10, c.R11, c.R12, c.R13, c.R14, c.R15};
        file.U32(kDumpStreamContext);
        file.U32(static_cast<uint32_t>(4 + 8 * (sizeof(regs) / 8) + 4 + 6 * 2));
        file.U32(threadId);
        for (uint64_t r : regs) file.U64(r);
        file.U32(c.EFlags);
        const WORD segs[] = {c.SegCs, c.SegSs, c.SegDs, c.SegEs, c.SegFs, c.SegGs};
        for (WORD s : segs) file.U16(s);
    }
    if (stackLength > 0) {
        file.U32(kDumpStreamStack);
        file.U32(static_cast<uint32_t>(4 + 8 + stackLength));
        file.U32(threadId);
        file.U64(stackStart);
        unsigned char chunk[1024];
        for (uint64_t at = 0; at < stackLength; at += sizeof(chunk)) {
            const size_t n = stackLength - at < sizeof(chunk) ? static_cast<size_t>(stackLength - at) : sizeof(chunk);
            CopyForeignMemory(chunk, reinterpret_cast<const void*>(stackStart + at), n);
            file.Bytes(chunk, n);
        }
    }
    // Two passes over the maps: the size first, then the entries. A mapping
    // that appeared in between would break the size, so the count is kept.
    MapsContext maps{&file, true, 0};
    EnumProcMaps(&DumpMapping, &maps);
    file.U32(kDumpStreamMappings);
    const uint32_t mapsBytes = maps.bytes;
    file.U32(mapsBytes);
    maps = {&file, false, 0};
    {
        // Written through a bounded pass: entries beyond the measured size are dropped.
        struct Bounded {
            MapsContext* inner;
            uint32_t limit;
        } bounded{&maps, mapsBytes};
        EnumProcMaps(
            [](const ProcMapEntry& entry, void* context) noexcept {
                auto* b = static_cast<Bounded*>(context);
                size_t n = std::strlen(entry.path);
                if (n > 0xFFFF) n = 0xFFFF;
                if (b->inner->bytes + 27 + n > b->limit) return false;
                return DumpMapping(entry, b->inner);
            },
            &bounded);
        for (uint32_t pad = maps.bytes; pad < mapsBytes; ++pad) file.U8(0);
    }
    ThreadsContext threads{&file, true, 0};
    EnumProcTasks(&DumpThread, &threads);
    const uint32_t threadCount = threads.count;
    file.U32(kDumpStreamThreads);
    file.U32(4 + 4 * threadCount);
    file.U32(threadCount);
    threads = {&file, false, 0};
    struct BoundedThreads {
        ThreadsContext* inner;
        uint32_t limit;
    } boundedThreads{&threads, threadCount};
    EnumProcTasks(
        [](DWORD id, void* context) noexcept {
            auto* b = static_cast<BoundedThreads*>(context);
            if (b->inner->count >= b->limit) return false;
            return DumpThread(id, b->inner);
        },
        &boundedThreads);
    for (uint32_t pad = threads.count; pad < threadCount; ++pad) file.U32(0);
    file.U32(kDumpStreamProgram);
    file.U32(static_cast<uint32_t>(2 * pathUnits));
    for (size_t i = 0; i < pathUnits; ++i) file.U16(modulePath[i]);
    file.Flush();
    const bool ok = !file.failed;
    CrashCloseFile(fd);
    if (!ok) CrashDeleteFile(path);
    return ok;
}

bool WriteCrashDump(EXCEPTION_POINTERS* pointers, uint32_t level, bool inCrashFolder, char* pathOut) noexcept
{
    if (pathOut == nullptr) return false;
    pathOut[0] = '\0';
    SCrashState* state = GetCrashBuffer();
    if (state == nullptr || pointers == nullptr) return false;
    char path[kCrashPathChars];
    if (!inCrashFolder) {
        if (state->tempFolder[0] == '\0') return false;
        const int fd = CrashCreateTempFile(state->tempFolder, path, sizeof(path), "qmd", ".dmp");
        if (fd < 0) return false;
        CrashCloseFile(fd);
    } else {
        const SCrashIdentity& id = GetCrashIdentity();
        if (state->documentsFolder[0] == '\0' || id.crashFolder[0] == '\0') return false;
        const int n = SnprintfA(path, sizeof(path), "%s%s", state->documentsFolder, id.crashFolder);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof(path)) return false;
        // Every folder after the documents folder, at each separator in turn.
        for (size_t i = std::strlen(state->documentsFolder); path[i] != '\0'; ++i) {
            if (path[i] != '/' && path[i] != '\\') continue;
            path[i] = '\0';
            if (path[0] != '\0') CreateDirectoryA(path, nullptr);
            path[i] = '/';
        }
        SYSTEMTIME now{};
        GetLocalTime(&now);
        const size_t used = std::strlen(path);
        const int m = SnprintfA(path + used, sizeof(path) - used, "minidump_%.4d%.2d%.2d_%.2d%.2d%.2d.dmp", now.wYear,
                                now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
        if (m <= 0 || static_cast<size_t>(m) >= sizeof(path) - used) return false;
    }
    if (!WriteMiniDumpFile(path, level, GetCurrentProcessId(), state->modulePath, pointers)) {
        if (!inCrashFolder) CrashDeleteFile(path);
        return false;
    }
    std::memcpy(pathOut, path, std::strlen(path) + 1);
    return true;
}

bool AppendEmbeddedDump(char* output, size_t room) noexcept
{
    SCrashState* state = GetCrashBuffer();
    if (output == nullptr || state == nullptr || state->dumpPath[0] == '\0') return false;
    const size_t sectionStart = std::strlen(output);
    if (sectionStart >= room) return false;
    const int fd = CrashOpenFileRead(state->dumpPath);
    if (fd < 0) return false;
    const long long fileSize = CrashFileSize(fd);
    if (fileSize <= 0) {
        CrashCloseFile(fd);
        return false;
    }
    size_t length = sectionStart;
    bool ok = AppendText(output, room, &length, "\r\n[Begin of crash minidump]\r\n");
    // The writer is set up at installation, so the crash path only resets it
    // (deflateReset allocates nothing); only a writer that was never set up
    // is initialised here.
    if (ok) ok = state->gzip.IsReady() ? state->gzip.Reset() : state->gzip.Init(9);
    unsigned char* readBuffer = state->scratch;
    unsigned char* packed = state->scratch + kReadPiece;
    uint32_t pending = 0;  // compressed bytes not yet encoded, at the front of `packed`
    uint64_t remaining = static_cast<uint64_t>(fileSize);
    Encoder encoder{output, room, length, 0, false};
    while (ok && remaining > 0) {
        const uint32_t want = remaining < kReadPiece ? static_cast<uint32_t>(remaining) : kReadPiece;
        const long got = CrashReadFile(fd, readBuffer, want);
        if (got <= 0) {
            ok = false;
            break;
        }
        remaining -= static_cast<uint64_t>(got);
        const bool last = remaining == 0;
        uint32_t produced = kCompressSpace - pending;
        if (state->gzip.Write(packed + pending, &produced, readBuffer, static_cast<uint32_t>(got), last) != 0) {
            ok = false;
            break;
        }
        pending += produced;
        const uint32_t encode = last ? pending : pending / 5 * 5;
        for (uint32_t at = 0; at < encode && !encoder.failed; at += 5)
            encoder.Group(packed + at, encode - at < 5 ? encode - at : 5);
        if (encoder.failed) {
            ok = false;
            break;
        }
        std::memmove(packed, packed + encode, pending - encode);
        pending -= encode;
    }
    // The stream is not ended: freeing inside a crash could meet a heap lock
    // the crashed thread holds. The state block releases it at orderly exit.
    CrashCloseFile(fd);
    length = encoder.length;
    if (ok) {
        output[length] = '\0';
        ok = AppendText(output, room, &length, "\r\n[End of crash minidump]\r\n");
    }
    if (!ok) {
        output[sectionStart] = '\0';
        return false;
    }
    return true;
}
