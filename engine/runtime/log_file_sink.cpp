/*
 * Writes log messages to a file as plain lines or XML entries, in ANSI, OEM, UTF-8 or UTF-16. A
 * writer builds its path in the constructor but opens the file at the first Write; FormatLogRecord
 * then puts head, escaped text and tail into the writer's buffer, which goes to the file in larger
 * pieces, on Flush or in the destructor. Record sizes are found by running the same Put functions
 * without an output. A spin lock in each writer covers its file, buffer and path. The engine's own
 * log is one such writer, owned by the dispatcher and also reachable through a global pointer that
 * its destructor clears.
 */
#include "engine/runtime/log_file_sink.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_conversion.h"
#include "engine/runtime/time_calendar.h"
#include "platform/win32/file_api.h"
#include "platform/win32/shell_folders_api.h"
#include "platform/win32/maker_name.h"

namespace {

// ---- Identity and clock -----------------------------------------------------------

std::atomic<LogProductNameFunction> g_productName{nullptr};
std::atomic<LogBuildDateFunction> g_buildDate{nullptr};
// Zero means the real clock is used, so zero itself cannot be set as a fixed test time.
std::atomic<uint64_t> g_testClock{0};

// Seconds from the start of FILETIME (1601) to the Unix epoch (1970). Multiplied by the units
// below, Unix second 0 becomes 116444736000000000.
constexpr uint64_t kUnixEpochSeconds = 11644473600ULL;
constexpr uint64_t kFileTimeUnitsPerSecond = 10000000ULL;

// The file name stamp, the XML header and the entry times all come from here, so one fixed test
// clock makes the whole output repeatable.
uint64_t NowUtc() noexcept
{
    const uint64_t fixed = g_testClock.load(std::memory_order_relaxed);
    return fixed != 0 ? fixed : GetUtcFileTime();
}

// ---- Output encodings -------------------------------------------------------------

bool IsWideOutput(uint32_t flags) noexcept { return (flags & kLogFormatUtf16) != 0; }

// Code-page flags of the 8-bit output.
uint32_t NarrowCodePage(uint32_t flags) noexcept
{
    // UTF-8 wins when both the UTF-8 and the OEM flag are set; with neither, the output is ANSI.
    if ((flags & kLogFormatUtf8) != 0) return kCodePageUtf8;
    if ((flags & kLogFormatOem) != 0) return kCodePageOem;
    return kCodePageAnsi;
}

// The same output as 8-bit text: UTF-16 output takes its head and tail from
// ANSI text.
uint32_t NarrowFlagsOf(uint32_t flags) noexcept
{
    // Clearing all three encoding flags makes NarrowCodePage choose ANSI, the code page through
    // which the head is widened again later. Choosing another one here would garble non-ASCII
    // names in UTF-16 logs.
    return IsWideOutput(flags) ? (flags & ~(kLogFormatUtf16 | kLogFormatUtf8 | kLogFormatOem)) : flags;
}

// Bytes put one after the other into an output of fixed size, or only
// counted. Every Put is whole or nothing.
struct ByteSink {
    // Null means measuring: nothing is stored and Room always agrees, while used still grows. The
    // same code thus gives the size first and the bytes later.
    uint8_t* bytes;
    uint32_t size;
    uint32_t used;
    bool full;

    bool Measuring() const noexcept { return bytes == nullptr; }

    bool Room(uint32_t n) noexcept
    {
        if (Measuring()) return true;
        // used never exceeds size, so the subtraction cannot wrap. The full flag sticks: once a
        // piece has been refused, a shorter one after it is refused too, and the output stays an
        // unbroken beginning of the text.
        if (full || n > size - used) {
            full = true;
            return false;
        }
        return true;
    }
};

// ASCII characters, as units in UTF-16 output.
bool PutAscii(ByteSink& out, const char* text, uint32_t n, bool wide) noexcept
{
    const uint32_t need = wide ? n * 2 : n;
    if (!out.Room(need)) return false;
    if (!out.Measuring()) {
        // UTF-16 output is little-endian, so the character comes first and then a zero byte.
        uint8_t* p = out.bytes + out.used;
        for (uint32_t i = 0; i < n; ++i) {
            if (wide) {
                *p++ = static_cast<uint8_t>(text[i]);
                *p++ = 0;
            } else {
                *p++ = static_cast<uint8_t>(text[i]);
            }
        }
    }
    out.used += need;
    return true;
}

// UTF-16 characters in the output encoding.
bool PutText(ByteSink& out, const char16_t* text, uint32_t n, bool wide, uint32_t codePage) noexcept
{
    if (n == 0) return true;
    if (wide) {
        const uint32_t need = n * 2;
        if (!out.Room(need)) return false;
        if (!out.Measuring()) {
            uint8_t* p = out.bytes + out.used;
            for (uint32_t i = 0; i < n; ++i) {
                *p++ = static_cast<uint8_t>(text[i] & 0xFF);
                *p++ = static_cast<uint8_t>(text[i] >> 8);
            }
        }
        out.used += need;
        return true;
    }
    // The first call only asks for the size; the conversion itself follows once the room is known
    // to be there.
    const int32_t need = WideToNarrow(text, static_cast<int32_t>(n), nullptr, 0, codePage);
    // Counted as success, so the text is skipped and the rest of the record is still written.
    if (need <= 0) return true;  // nothing this code page can write
    if (!out.Room(static_cast<uint32_t>(need))) return false;
    if (!out.Measuring())
        WideToNarrow(text, static_cast<int32_t>(n), reinterpret_cast<char*>(out.bytes + out.used), need, codePage);
    out.used += static_cast<uint32_t>(need);
    return true;
}

// A run of characters that need no escaping; when the whole run does not
// fit, as many whole characters as fit.
void PutRun(ByteSink& out, const char16_t* run, uint32_t n, bool wide, uint32_t codePage) noexcept
{
    // A refused PutText has set full, which must be cleared before the retry character by
    // character, and set again afterwards so the caller stops. With 7 bytes left in UTF-16 output,
    // "abcd" needs 8 and is refused; the retry writes "abc" in 6 bytes.
    if (PutText(out, run, n, wide, codePage)) return;
    out.full = false;
    uint32_t i = 0;
    while (i < n) {
        // Both halves of a surrogate pair go out in one step, so a cut never falls between them.
        const bool pair =
            i + 1 < n && run[i] >= 0xD800 && run[i] <= 0xDBFF && run[i + 1] >= 0xDC00 && run[i + 1] <= 0xDFFF;
        const uint32_t step = pair ? 2 : 1;
        if (!PutText(out, run + i, step, wide, codePage)) break;
        i += step;
    }
    out.full = true;
}

// Tab, line feed and carriage return are legal in XML, but a parser turns them into spaces inside
// attribute values and changes literal line ends. Written as references they come back unchanged.
bool NeedsReference(char16_t c) noexcept
{
    return c == '"' || c == '&' || c == '\'' || c == '<' || c == '>' || c == '\t' || c == '\n' || c == '\r';
}

bool IsHighSurrogate(char16_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }

// ---- Byte-order marks and fixed texts ------------------------------------------------

constexpr uint8_t kUtf16Mark[] = {0xFF, 0xFE};
// The four places take the encoding attribute (possibly empty), the escaped product name, the
// current time and the build date, in this order.
constexpr const char* kXmlHeader =
    "<?xml version=\"1.0\"%s?>\r\n<log product=\"%s\" gmt_long_time=\"%s\" core_build_date=\"%s\">\r\n";
// The destructor writes this tag and WriteHeader looks for the same bytes at the end of an
// existing file, so the two must agree. It takes 8 bytes, or 16 in UTF-16.
constexpr const char* kXmlClose = "</log>\r\n";

// ASCII text in the output encoding into a small fixed buffer; the bytes.
uint32_t AsciiToOutput(const char* text, bool wide, uint8_t* target, uint32_t capacity) noexcept
{
    ByteSink out{target, capacity, 0, false};
    PutAscii(out, text, SafeStrLen(text), wide);
    return out.used;
}

// ---- The global writer ---------------------------------------------------------------

CRFileLogWriter* g_globalWriter = nullptr;
// The dispatcher's index for the global writer, needed to remove it again; -1 when there is none.
int32_t g_globalIndex = -1;

}  // namespace

// ---- Identity and clock ----------------------------------------------------------------

void SetLogProductIdentity(LogProductNameFunction name, LogBuildDateFunction buildDate) noexcept
{
    g_productName.store(name);
    g_buildDate.store(buildDate);
}

// Falls back to a fixed name both when no function is set and when the function returns null, so
// callers can format the result without a test.
const char16_t* GetLogProductName() noexcept
{
    const LogProductNameFunction name = g_productName.load();
    const char16_t* text = name != nullptr ? name() : nullptr;
    return text != nullptr ? text : u"Product";
}

// WriteHeader reads this value as Unix seconds, so without a function the header shows the Unix
// epoch.
uint32_t GetLogBuildDate() noexcept
{
    const LogBuildDateFunction date = g_buildDate.load();
    return date != nullptr ? date() : 0;
}

void SetLogClockForTest(uint64_t utcFileTime) noexcept { g_testClock.store(utcFileTime); }

// ---- Record format --------------------------------------------------------------------

uint32_t EscapeLogText(uint32_t flags, const char16_t* text, void* output, uint32_t outputSize) noexcept
{
    // A null output turns the call into a measurement whatever outputSize says; FormatLogRecord
    // uses it that way before it allocates. No terminator is written or counted in either mode.
    ByteSink out{static_cast<uint8_t*>(output), output != nullptr ? outputSize : 0, 0, false};
    if (text == nullptr) return 0;
    const bool wide = IsWideOutput(flags);
    const uint32_t codePage = NarrowCodePage(flags);
    const bool xml = (flags & kLogFormatXml) != 0;
    const uint32_t length = SafeWideLength(text);
    // Plain output is only converted, never escaped, so line breaks inside a message reach the
    // file as they are.
    if (!xml) {
        PutRun(out, text, length, wide, codePage);
        return out.used;
    }
    // Characters that need no change collect in a run from runStart to i, and the run is written
    // when a special one turns up. For "a<b" that gives "a", then "&#60;", and the final "b" after
    // the loop.
    uint32_t runStart = 0;
    for (uint32_t i = 0; i < length && !out.full; ++i) {
        const char16_t c = text[i];
        const bool reference = NeedsReference(c);
        // XML 1.0 forbids these control characters even as references, so each becomes a question
        // mark.
        const bool control = c < 32 && !reference;
        bool loneSurrogate = false;
        if (IsHighSurrogate(c)) {
            if (i + 1 < length && IsLowSurrogate(text[i + 1])) {
                ++i;  // a whole pair stays in the run
                continue;
            }
            // Half a pair is not a valid character and would make the XML unreadable, so U+FFFD
            // takes its place.
            loneSurrogate = true;
        } else if (IsLowSurrogate(c)) {
            loneSurrogate = true;
        }
        if (!reference && !control && !loneSurrogate) continue;
        PutRun(out, text + runStart, i - runStart, wide, codePage);
        if (out.full) break;
        if (reference) {
            // The longest reference is five characters, such as "&#62;", so 16 bytes are ample.
            char piece[16];
            const int n = SnprintfRawA(piece, sizeof piece, "&#%d;", static_cast<int>(c));
            if (!PutAscii(out, piece, static_cast<uint32_t>(n), wide)) break;
        } else if (control) {
            if (!PutAscii(out, "?", 1, wide)) break;
        } else {
            const char16_t replacement = 0xFFFD;
            if (!PutText(out, &replacement, 1, wide, codePage)) break;
        }
        // Reached only after the replacement has been written, so the special character itself
        // never becomes part of the next run.
        runStart = i + 1;
    }
    if (!out.full && runStart < length) PutRun(out, text + runStart, length - runStart, wide, codePage);
    return out.used;
}

// Returns either the caller's buffer or a new malloc block, which the caller must free when the
// pointer differs from its own buffer. Null means the record is too large or memory ran out. The
// length leaves out the terminator.
void* FormatLogRecord(uint32_t flags, uint32_t type, const char16_t* text, int32_t binaryKind,
                      const char16_t* binaryName, void* buffer, uint32_t bufferSize, uint32_t* length) noexcept
{
    if (length != nullptr) *length = 0;
    const bool wide = IsWideOutput(flags);
    const uint32_t unit = wide ? 2 : 1;
    const bool xml = (flags & kLogFormatXml) != 0;

    // Head and tail as 8-bit text first.
    char head[600];
    char tail[32];
    uint32_t headLength = 0;
    if (xml) {
        char number[32];
        SnprintfRawA(number, sizeof number, "%llu", static_cast<unsigned long long>(NowUtc()));
        int n = SnprintfRawA(head, 512, "  <log_entry gmt_long_time=\"%s\"", number);
        headLength = static_cast<uint32_t>(n);
        // Each attribute appears only when its part of the type word is set. Type 0x402 gives
        // severity="2" and type="1024", with no verbosity.
        if ((type & 0xF) != 0)
            headLength += static_cast<uint32_t>(SnprintfRawA(head + headLength, sizeof head - headLength,
                                                             " severity=\"%d\"", static_cast<int>(type & 0xF)));
        // Verbose or debug-detail messages get -1; other bits in this group give 0.
        if ((type & 0xF0) != 0)
            headLength +=
                static_cast<uint32_t>(SnprintfRawA(head + headLength, sizeof head - headLength, " verbosity=\"%d\"",
                                                   (type & (kLogVerbose | kLogDebugDetail)) != 0 ? -1 : 0));
        if (type > 255)
            headLength += static_cast<uint32_t>(SnprintfRawA(head + headLength, sizeof head - headLength,
                                                             " type=\"%d\"", static_cast<int32_t>(type & 0xFFFFFF00)));
        head[headLength++] = '>';
        head[headLength] = 0;
        if (binaryName != nullptr) {
            char escaped[256];
            // One byte is held back for the terminator. A name that is too long is cut between
            // whole characters, and an empty one leaves the description attribute out.
            const uint32_t nameBytes = EscapeLogText(NarrowFlagsOf(flags), binaryName, escaped, 255);
            escaped[nameBytes] = 0;
            char description[300] = "";
            if (nameBytes != 0) SnprintfRawA(description, sizeof description, " description=\"%s\"", escaped);
            headLength += static_cast<uint32_t>(SnprintfRawA(head + headLength, sizeof head - headLength,
                                                             "<binary type=\"%d\"%s href=\"", binaryKind, description));
            // The binary element stays open inside its href attribute, so the message text becomes
            // the link target and this tail closes the quote.
            SafeStrCopyN(tail, "\"/></log_entry>\r\n", sizeof tail);
        } else {
            SafeStrCopyN(tail, "</log_entry>\r\n", sizeof tail);
        }
    } else {
        // The first matching bit decides, from error down to verbose: type 0x14 is marked as an
        // error, and 0x30 as debug detail.
        char marker = '-';
        if ((type & kLogError) != 0)
            marker = '!';
        else if ((type & kLogWarning) != 0)
            marker = '?';
        else if ((type & kLogInformation) != 0)
            marker = '*';
        else if ((type & kLogDebugDetail) != 0)
            marker = '#';
        else if ((type & kLogVerbose) != 0)
            marker = '$';
        head[0] = marker;
        head[1] = ' ';
        head[2] = 0;
        headLength = 2;
        SafeStrCopyN(tail, "\n", sizeof tail);
    }
    const uint32_t tailLength = SafeStrLen(tail);

    // UTF-16 output: the head through the ANSI code page (the escaped
    // description may hold non-ASCII characters).
    char16_t wideHead[600];
    uint32_t headUnits = headLength;
    if (wide) {
        const int32_t n = NarrowToWide(head, static_cast<int32_t>(headLength), wideHead, 600, kCodePageAnsi);
        // A failed conversion drops the head but keeps the message text.
        headUnits = n > 0 ? static_cast<uint32_t>(n) : 0;
    }

    // Measures the text with the same flags as the writing pass below, so both passes arrive at
    // the same number of bytes.
    const uint32_t textBytes = EscapeLogText(flags, text, nullptr, 0);
    // The text is already counted in bytes, while head, tail and terminator are in units. "Ready"
    // as plain ANSI information needs 5 + 1 * (2 + 1 + 1) = 9 bytes, in UTF-16 10 + 2 * 4 = 18.
    // The 64-bit sum cannot wrap before the limit is tested.
    const uint64_t needed = uint64_t(textBytes) + uint64_t(unit) * (headUnits + tailLength + 1);
    if (needed > 0x7FFFFFFF) return nullptr;
    uint8_t* record = static_cast<uint8_t*>(buffer);
    // The caller's buffer is used only if the whole record and its terminator fit; nothing is ever
    // written to it in part.
    if (record == nullptr || bufferSize < needed) {
        record = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(needed)));
        if (record == nullptr) return nullptr;
    }
    ByteSink out{record, static_cast<uint32_t>(needed), 0, false};
    if (wide) {
        PutText(out, wideHead, headUnits, true, 0);
    } else {
        std::memcpy(record, head, headLength);
        out.used = headLength;
    }
    out.used += EscapeLogText(flags, text, record + out.used, textBytes);
    PutAscii(out, tail, tailLength, wide);
    const uint32_t recordLength = out.used;
    // The terminator lies beyond the reported length, so it does not end up in the file.
    std::memset(record + recordLength, 0, unit);
    if (length != nullptr) *length = recordLength;
    return record;
}

// ---- shell32 --------------------------------------------------------------------------

CWShellApi::CWShellApi() noexcept
{
    static constexpr const char* kNames[] = {"SHGetSpecialFolderPathW"};
    FARPROC slots[1] = {};
    // The pointer is stored only when both the module and the entry point were found, so BuildPath
    // asks IsAvailable before calling through it.
    if (LoadModule("shell32.dll") && BindEntryPoints(kNames, slots, 1))
        m_getFolder = reinterpret_cast<PFN_SHGetSpecialFolderPathW>(slots[0]);
}

// ---- The file writer ----------------------------------------------------------------------

namespace {

void AppendText(CWideCharArray& array, const char16_t* text) noexcept
{
    // Appends the characters without a terminator, so pieces can follow one another; BuildPath
    // adds the single terminator at the end.
    array.InsertAt(text, array.GetCount(), SafeWideLength(text));
}

bool IsSeparator(char16_t c) noexcept { return c == u'\\' || c == u'/'; }

}  // namespace

// A failed allocation is tolerated: Write then formats into a local array and writes each record
// directly. The file is not touched here.
CRFileLogWriter::CRFileLogWriter(const char16_t* name, uint32_t flags, CRFileLogWriter** globalSlot) noexcept
    : m_flags(flags), m_globalSlot(globalSlot)
{
    m_buffer = static_cast<uint8_t*>(std::malloc(kBufferSize));
    BuildPath(name);
}

// Joins the optional application-data folder, the name and the optional time stamp. If the folder
// cannot be found, the name stands alone and m_folderPartLength is not changed.
void CRFileLogWriter::BuildPath(const char16_t* name) noexcept
{
    if (name == nullptr) name = u"";
    if ((m_flags & kLogFileCommonAppData) != 0) {
        CWShellApi shell;
        char16_t folder[MAX_PATH];
        if (shell.IsAvailable() &&
            shell.SHGetSpecialFolderPathWProc()(nullptr, folder, CSIDL_COMMON_APPDATA, FALSE) != FALSE) {
            folder[MAX_PATH - 1] = 0;
            AppendText(m_path, folder);
            // The extra 1 steps over the separator that follows, so Open does not try to create
            // the system folder itself. "C:\ProgramData" has 14 characters, and the scan begins at
            // 15.
            m_folderPartLength = SafeWideLength(folder) + 1;
            char16_t below[512];
            SnprintfRawW(below, 512, u"/%s/%s/Logs/", kMakerNameW, GetLogProductName());
            below[511] = 0;
            AppendText(m_path, below);
        }
    }
    if ((m_flags & kLogFileTimeInName) != 0) {
        const uint32_t length = SafeWideLength(name);
        // Finds where the last path component starts, so that a dot in a directory name is not
        // taken for the extension: "v1.2/run" has none, and the stamp goes to its end.
        uint32_t nameStart = 0;
        for (uint32_t i = 0; i < length; ++i)
            if (IsSeparator(name[i]) || name[i] == u':') nameStart = i + 1;
        uint32_t dot = length;
        for (uint32_t i = nameStart; i < length; ++i)
            if (name[i] == u'.') dot = i;
        // The stamp goes between stem and extension, so "logs/run.txt" becomes
        // "logs/run_YYYYMMDD_hhmmss.txt" in local time.
        m_path.InsertAt(name, m_path.GetCount(), dot);
        // The test for 0 comes first because there is no character before the name to look at. A
        // stem that is empty after a separator gets no underscore.
        if (dot == 0 || !IsSeparator(name[dot - 1])) AppendText(m_path, u"_");
        SCalendarTime local;
        FileTimeToCalendar(&local, UtcToLocalFileTime(NowUtc()));
        char16_t stamp[64];
        SnprintfRawW(stamp, 64, u"%.4d%.2d%.2d_%.2d%.2d%.2d", local.year, local.month, local.day, local.hour,
                     local.minute, local.second);
        AppendText(m_path, stamp);
        m_path.InsertAt(name + dot, m_path.GetCount(), length - dot);
    } else {
        AppendText(m_path, name);
    }
    const char16_t terminator = 0;
    m_path.AppendChar(&terminator);
}

void CRFileLogWriter::Open() noexcept
{
    // Set before anything can fail, so a log that cannot be opened is tried once and not again
    // with every message.
    m_openAttempted = 1;
    // The count includes the terminator, which is not part of the path.
    const uint32_t length = m_path.GetCount() > 0 ? m_path.GetCount() - 1 : 0;
    if (length == 0) return;
    char16_t* path = m_path.ItemAt(0);
    // Cuts the path at each separator in turn to create the directories from the outside in.
    // Results are ignored, since existing directories report an error too; one that is really
    // missing makes CreateFileW fail.
    for (uint32_t i = m_folderPartLength; i < length; ++i) {
        if (!IsSeparator(path[i])) continue;
        const char16_t separator = path[i];
        path[i] = 0;
        // A path that begins with a separator is empty at the first cut and has nothing to create.
        if (path[0] != 0) CreateDirectoryW(path, nullptr);
        path[i] = separator;
    }
    // Appending only, and never through a symbolic link planted at the
    // log's name: such a link is opened as itself and refused below.
    HANDLE file = CreateFileW(path, GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return;
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0 ||
        GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return;
    }
    // Handle and flag are set before the header, because without a buffer WriteHeader writes
    // straight to m_file.
    m_file = file;
    m_opened = 1;
    WriteHeader();
}

void CRFileLogWriter::WriteHeader() noexcept
{
    const bool wide = IsWideOutput(m_flags);
    const bool xml = (m_flags & kLogFormatXml) != 0;
    LARGE_INTEGER size{};
    // An unknown size is treated as an empty file, so the header is written.
    if (!GetFileSizeEx(m_file, &size)) size.QuadPart = 0;
    if (size.QuadPart > 0) {
        // An existing log goes on in the same document: its closing tag is
        // taken away and written again when this writer closes, so the file
        // keeps one root element and one declaration.
        if (!xml) return;
        uint8_t close[32];
        const uint32_t closeBytes = AsciiToOutput(kXmlClose, wide, close, sizeof close);
        if (size.QuadPart < static_cast<int64_t>(closeBytes)) return;
        uint8_t last[32];
        OVERLAPPED at{};
        const uint64_t offset = static_cast<uint64_t>(size.QuadPart) - closeBytes;
        // The 64-bit offset is passed in two halves; with an 8-byte tag and a file of 1000 bytes
        // the read starts at 992.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD read = 0;
        if (ReadFile(m_file, last, closeBytes, &read, &at) && read == closeBytes &&
            std::memcmp(last, close, closeBytes) == 0) {
            LARGE_INTEGER position;
            position.QuadPart = static_cast<int64_t>(offset);
            if (SetFilePointerEx(m_file, position, nullptr, FILE_BEGIN)) SetEndOfFile(m_file);
        }
        return;
    }

    uint8_t header[1024];
    uint32_t used = 0;
    if (wide) {
        std::memcpy(header, kUtf16Mark, sizeof kUtf16Mark);
        used = sizeof kUtf16Mark;
    } else if ((m_flags & kLogFormatUtf8) != 0) {
        std::memcpy(header, kUtf8Mark, sizeof kUtf8Mark);
        used = sizeof kUtf8Mark;
    }
    if (xml) {
        const uint32_t narrowFlags = NarrowFlagsOf(m_flags) | kLogFormatXml;
        char product[128];
        const uint32_t productBytes = EscapeLogText(narrowFlags, GetLogProductName(), product, sizeof product - 1);
        product[productBytes] = 0;
        char now[32];
        SnprintfRawA(now, sizeof now, "%llu", static_cast<unsigned long long>(NowUtc()));
        SCalendarTime built;
        // Adds the epoch difference in seconds first and then scales to FILETIME units. The 64-bit
        // cast comes before the addition, as the sum does not fit in 32 bits.
        FileTimeToCalendar(&built, (uint64_t(GetLogBuildDate()) + kUnixEpochSeconds) * kFileTimeUnitsPerSecond);
        char buildDate[64];
        SnprintfRawA(buildDate, sizeof buildDate, "%.2d.%.2d.%.4d %.2d:%.2d:%.2d", built.day, built.month, built.year,
                     built.hour, built.minute, built.second);
        char text[256];
        int n = SnprintfRawA(text, sizeof text, kXmlHeader,
                             (m_flags & kLogFormatUtf8) != 0 && !wide ? " encoding=\"utf-8\"" : "", product, now,
                             buildDate);
        if (n < 0) n = static_cast<int>(sizeof text - 1);
        text[n] = 0;
        if (wide) {
            // The product name was escaped in ANSI for UTF-16 output, so the finished header is
            // widened from that same code page.
            char16_t units[256];
            const int32_t count = NarrowToWide(text, n, units, 256, kCodePageAnsi);
            ByteSink out{header + used, static_cast<uint32_t>(sizeof header) - used, 0, false};
            if (count > 0) PutText(out, units, static_cast<uint32_t>(count), true, 0);
            used += out.used;
        } else {
            std::memcpy(header + used, text, static_cast<size_t>(n));
            used += static_cast<uint32_t>(n);
        }
    }
    if (used == 0) return;
    // Assigning and not appending is right only because the header comes before any record: Write
    // opens the file before it formats into the buffer.
    if (m_buffer != nullptr) {
        std::memcpy(m_buffer, header, used);
        m_buffered = used;
    } else {
        WriteToFile(header, used);
    }
}

void CRFileLogWriter::WriteToFile(const void* bytes, uint32_t size) noexcept
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // A write may take only part of the bytes, so the loop continues with the rest. On an error,
    // or when nothing is taken, the remaining bytes are dropped and the caller is not told.
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(m_file, p, size, &written, nullptr) || written == 0) break;
        p += written;
        size -= written;
    }
    if ((m_flags & kLogFileFlushAlways) != 0) FlushFileBuffers(m_file);
}

void CRFileLogWriter::WriteBuffered() noexcept
{
    if (m_buffered == 0 || m_buffer == nullptr) return;
    WriteToFile(m_buffer, m_buffered);
    // Cleared even after a failed write, so a full disk costs messages but does not block the
    // buffer.
    m_buffered = 0;
}

void CRFileLogWriter::Write(uint32_t type, const char16_t* text) noexcept
{
    // The dispatcher already serialises its own deliveries, but Flush and GetPath are called
    // without its section, and this lock keeps them apart from a write.
    ScopedSpinLock guard(&m_lock);
    if (m_openAttempted == 0) Open();
    if (m_opened == 0) return;
    if (m_buffer == nullptr) {
        uint8_t local[4096];
        uint32_t length = 0;
        void* record = FormatLogRecord(m_flags, type, text, 0, nullptr, local, sizeof local, &length);
        if (record == nullptr) return;
        WriteToFile(record, length);
        if (record != local) std::free(record);
        return;
    }
    // The record is formatted straight into the unused end of the buffer, which saves a copy. The
    // variable hides the C function of that name, hence the qualified std::free below.
    uint8_t* free = m_buffer + m_buffered;
    uint32_t length = 0;
    void* record = FormatLogRecord(m_flags, type, text, 0, nullptr, free, kBufferSize - m_buffered, &length);
    if (record == nullptr) return;
    if (record == free) {
        // The terminator is not counted, so the next record overwrites it.
        m_buffered += length;
    } else {
        // The record did not fit and came back as a heap block. Older bytes must go out first to
        // keep the messages in order; then the record is written directly or starts the empty
        // buffer.
        WriteBuffered();
        if (length > kBufferSize - 2) {
            WriteToFile(record, length);
        } else {
            std::memcpy(m_buffer, record, length);
            m_buffered = length;
        }
        std::free(record);
    }
    // Write-through passes each record to the system at once; kLogFileFlushAlways also makes
    // WriteToFile force it to the disk.
    if (m_buffered > kWriteThreshold || (m_flags & kLogFileWriteThrough) != 0) WriteBuffered();
}

// Raw values have no text form here, so the file log leaves them out.
void CRFileLogWriter::WriteData(uint32_t, uint32_t, uint64_t, int32_t, void*) noexcept {}

void CRFileLogWriter::Flush() noexcept
{
    ScopedSpinLock guard(&m_lock);
    // Flushing does not open the file, so before the first message it does nothing.
    if (m_opened == 0) return;
    WriteBuffered();
    FlushFileBuffers(m_file);
}

bool CRFileLogWriter::GetPath(char16_t* buffer, uint32_t capacity) noexcept
{
    if (buffer == nullptr || capacity == 0) return false;
    ScopedSpinLock guard(&m_lock);
    // The path is complete from construction, so this succeeds even when the file was never
    // opened. A path that is too long is cut to the capacity.
    const char16_t* path = m_path.ItemAt(0);
    CopyWideStringN(buffer, path != nullptr ? path : u"", capacity);
    buffer[capacity - 1] = 0;
    return true;
}

CRFileLogWriter::~CRFileLogWriter()
{
    {
        ScopedSpinLock guard(&m_lock);
        if (m_opened != 0) {
            // Buffered records have to precede the closing tag. A file that was never opened gets
            // neither.
            WriteBuffered();
            if ((m_flags & kLogFormatXml) != 0) {
                uint8_t close[32];
                const uint32_t closeBytes = AsciiToOutput(kXmlClose, IsWideOutput(m_flags), close, sizeof close);
                WriteToFile(close, closeBytes);
            }
            FlushFileBuffers(m_file);
            CloseHandle(m_file);
            m_file = nullptr;
            m_opened = 0;
        }
        std::free(m_buffer);
        m_buffer = nullptr;
    }
    // Cleared only while it still points to this object, so another writer's entry would survive.
    if (m_globalSlot != nullptr && *m_globalSlot == this) *m_globalSlot = nullptr;
}

// ---- Registration and the global writer ---------------------------------------------------

int32_t AddFileLogSink(const char16_t* path, uint32_t flags, const LogSinkFilter* filters, int32_t enabled) noexcept
{
    // With a null slot the writer is independent of the global log, and the returned index is the
    // caller's only handle to it. After AddLogHandler the dispatcher owns it, even when the result
    // is -1.
    if (path == nullptr || path[0] == 0) return -1;
    CRFileLogWriter* writer = new (std::nothrow) CRFileLogWriter(path, flags, nullptr);
    if (writer == nullptr) return -1;
    return AddLogHandler(writer, filters, enabled);
}

void OpenEngineFileLog(const char16_t* path, uint32_t flags, const LogSinkFilter* filters) noexcept
{
    // Only one global log exists at a time; a second call leaves the first one and its path in
    // place.
    if (g_globalWriter != nullptr || path == nullptr || path[0] == 0) return;
    CRFileLogWriter* writer = new (std::nothrow) CRFileLogWriter(path, flags, &g_globalWriter);
    if (writer == nullptr) return;
    // Must come before AddLogHandler. If the writer is refused, its destructor clears this
    // pointer, and storing it afterwards would leave a pointer to a deleted object.
    g_globalWriter = writer;
    // A writer the dispatcher cannot take is deleted by it, which clears
    // the global slot again.
    g_globalIndex = AddLogHandler(writer, filters, 1);
}

void OpenEngineFileLogA(const char* path, uint32_t flags, const LogSinkFilter* filters) noexcept
{
    if (path == nullptr || path[0] == 0) return;
    char16_t* wide = NarrowToNewWide(path, -1, kCodePageAnsi);
    if (wide == nullptr) return;
    OpenEngineFileLog(wide, flags, filters);
    std::free(wide);
}

void CloseEngineFileLog() noexcept
{
    // Removing the sink deletes the writer, and its destructor sets g_globalWriter to null, so the
    // delete below is then skipped.
    if (g_globalIndex >= 0) RemoveLogSink(g_globalIndex);
    // Reset because the dispatcher reuses free indices; a second close with the old value could
    // remove somebody else's sink.
    g_globalIndex = -1;
    // Still here when the dispatcher no longer held it (closed at exit).
    if (g_globalWriter != nullptr) delete g_globalWriter;
    g_globalWriter = nullptr;
}

// Tells whether a writer exists, not whether its file could be opened; it is true before the first
// message as well.
bool IsEngineFileLogOpen() noexcept { return g_globalWriter != nullptr; }

bool GetEngineFileLogPath(char16_t* buffer, uint32_t size) noexcept
{
    if (g_globalWriter == nullptr || buffer == nullptr || size == 0) return false;
    return g_globalWriter->GetPath(buffer, size);
}

bool GetEngineFileLogPathA(char* buffer, uint32_t size) noexcept
{
    if (g_globalWriter == nullptr || buffer == nullptr || size == 0) return false;
    char16_t path[1024];
    if (!g_globalWriter->GetPath(path, 1024)) return false;
    char* narrow = WideToNewNarrow(path, -1, kCodePageAnsi);
    if (narrow == nullptr) {
        buffer[0] = 0;
        // Without a converted text the call succeeds only if the path itself was empty.
        return path[0] == 0;
    }
    SafeStrCopyN(buffer, narrow, size);
    buffer[size - 1] = 0;
    std::free(narrow);
    return true;
}

void FlushEngineFileLog() noexcept
{
    if (g_globalWriter != nullptr) g_globalWriter->Flush();
}
