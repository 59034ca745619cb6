#include "engine/objects/cfg_storage_files.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/runtime/base64.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_conversion.h"
#include "engine/runtime/time_calendar.h"
#include "platform/win32/file_api.h"
#include "platform/win32/handle.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr uint32_t kLoadedFlagsMask = 0xFFFFFF;

// A configuration image larger than this is not a configuration file.
constexpr uint64_t kMaxImageBytes = 16u << 20;

// Escapes of the text form: line end, second line end, separator, and the
// prefix of a byte that already is one of these escape bytes.
constexpr uint8_t kEscLineEnd = 0x01;
constexpr uint8_t kEscLineEnd2 = 0x02;
constexpr uint8_t kEscSeparator = 0x03;
constexpr uint8_t kEscLiteral = 0x04;

bool AppendBytes(CTypedArray<>& image, const void* bytes, uint32_t count) noexcept
{
    if (count == 0) return true;
    return image.Write(static_cast<const uint8_t*>(bytes), image.Count(), count);
}

bool AppendByte(CTypedArray<>& image, uint8_t byte) noexcept { return image.Append(byte); }

// Appends the value text with the line ends and the separator escaped.
bool AppendEscaped(CTypedArray<>& image, const uint8_t* text, uint32_t length, char separator, char lineEnd,
                   char lineEnd2) noexcept
{
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t c = text[i];
        bool ok;
        if (c == uint8_t(lineEnd))
            ok = AppendByte(image, kEscLineEnd);
        else if (lineEnd2 != 0 && c == uint8_t(lineEnd2))
            ok = AppendByte(image, kEscLineEnd2);
        else if (c == uint8_t(separator))
            ok = AppendByte(image, kEscSeparator);
        else if (c >= kEscLineEnd && c <= kEscLiteral)
            ok = AppendByte(image, kEscLiteral) && AppendByte(image, uint8_t('0' + c));
        else
            ok = AppendByte(image, c);
        if (!ok) return false;
    }
    return true;
}

// Undoes the escapes of one line part into `out` (which has room for
// `length` bytes); answers the bytes produced.
uint32_t Unescape(const uint8_t* text, uint32_t length, uint8_t* out, char separator, char lineEnd,
                  char lineEnd2) noexcept
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t c = text[i];
        if (c == kEscLineEnd) {
            out[n++] = uint8_t(lineEnd);
        } else if (c == kEscLineEnd2) {
            out[n++] = uint8_t(lineEnd2 != 0 ? lineEnd2 : lineEnd);
        } else if (c == kEscSeparator) {
            out[n++] = uint8_t(separator);
        } else if (c == kEscLiteral && i + 1 < length && text[i + 1] >= '1' && text[i + 1] <= '4') {
            out[n++] = uint8_t(text[i + 1] - '0');
            ++i;
        } else {
            out[n++] = c;
        }
    }
    return n;
}

uint64_t ExtendInteger(const uint8_t* data, uint32_t length, bool isSigned) noexcept
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < length; ++i) value |= uint64_t(data[i]) << (8 * i);
    if (isSigned && length != 0 && length < 8 && (data[length - 1] & 0x80) != 0) value |= ~uint64_t(0) << (8 * length);
    return value;
}

// The value text of a record, before escaping, appended to `text`.
bool ValueText(CTypedArray<>& text, uint32_t type, const uint8_t* data, uint32_t length) noexcept
{
    switch (type) {
    case kCfgTypeBinary:
        return Base64EncodeToBytes(data, length, text);
    case kCfgTypeUnsigned:
    case kCfgTypeSigned: {
        if (length > 8) return true;  // no integer of that size: an empty text
        const uint64_t value = ExtendInteger(data, length, type == kCfgTypeSigned);
        const bool negative = type == kCfgTypeSigned && int64_t(value) < 0;
        // Unsigned values are written unsigned, so that values of 2^63 and
        // above read back as they were.
        uint64_t magnitude = negative ? 0 - value : value;
        char digits[24];
        uint32_t n = sizeof digits;
        do {
            digits[--n] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (negative) digits[--n] = '-';
        return AppendBytes(text, digits + n, uint32_t(sizeof digits - n));
    }
    case kCfgTypeWideText: {
        uint32_t units = length / 2;
        if (units == 0) return true;
        char16_t* wide = static_cast<char16_t*>(std::malloc(size_t(units) * sizeof(char16_t)));
        if (wide == nullptr) return false;
        for (uint32_t i = 0; i < units; ++i) wide[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
        while (units != 0 && wide[units - 1] == 0) --units;
        bool ok = true;
        if (units != 0) {
            const int32_t bytes = WideToNarrow(wide, int32_t(units), nullptr, 0, kCodePageUtf8);
            const uint32_t start = text.Count();
            ok = bytes > 0 && text.InsertSpace(start, uint32_t(bytes)) &&
                 WideToNarrow(wide, int32_t(units), reinterpret_cast<char*>(text.Data() + start), bytes,
                              kCodePageUtf8) == bytes;
        }
        std::free(wide);
        return ok;
    }
    default:
        // Narrow text as stored; a terminator kept with it is not text.
        while (length != 0 && data[length - 1] == 0) --length;
        return AppendBytes(text, data, length);
    }
}

// A record of the binary image: the name's and the value's lengths, then the
// name and the value.
namespace binary_record {
constexpr uint32_t kNameLength = 0;
constexpr uint32_t kValueLength = 4;
constexpr uint32_t kHeaderSize = 8;
}  // namespace binary_record

// Runs the encoding layer: first for the length, then into `out`.
bool Transform(CCfgEncodingLayer* encoding, uint32_t direction, const uint8_t* input, uint32_t length,
               CTypedArray<>& out) noexcept
{
    if (encoding == nullptr) return false;
    uint32_t needed = 0;
    if (!encoding->Transform(direction, input, length, nullptr, &needed) || needed == 0) return false;
    out.Free();
    if (!out.InsertSpace(0, needed)) return false;
    uint32_t produced = needed;
    if (!encoding->Transform(direction, input, length, out.Data(), &produced) || produced == 0 || produced > needed)
        return false;
    out.Remove(produced, needed - produced);
    return true;
}

struct LoadContext {
    CCfgValueTable* table;
    uint32_t flags;
    uint32_t type;
    bool failed;
};

bool EnterValue(void* context, const uint8_t* name, uint32_t nameLength, const uint8_t* value, uint32_t valueLength)
{
    auto* load = static_cast<LoadContext*>(context);
    if (!load->table->Write(reinterpret_cast<const char*>(name), nameLength, value, valueLength, load->type,
                            load->flags, true))
        load->failed = true;
    return true;
}

// Closes a file handle when the scope ends.
class HandleCloser {
public:
    explicit HandleCloser(HANDLE handle) noexcept : m_handle(handle) {}
    ~HandleCloser()
    {
        if (m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr) CloseHandle(m_handle);
    }
    HandleCloser(const HandleCloser&) = delete;
    HandleCloser& operator=(const HandleCloser&) = delete;

private:
    HANDLE m_handle;
};

bool IsSeparator(char16_t c) noexcept { return c == u'/' || c == u'\\'; }

}  // namespace

// ---- Forms ---------------------------------------------------------------------

bool CfgAppendTextRecord(CTypedArray<>& image, const char* name, uint32_t nameLength, uint32_t type,
                         const uint8_t* data, uint32_t length, char separator, char lineEnd, char lineEnd2) noexcept
{
    CTypedArray<> text;
    if (!ValueText(text, type, data, length)) return false;
    const uint32_t start = image.Count();
    const bool ok = AppendBytes(image, name, nameLength) && AppendByte(image, uint8_t(separator)) &&
                    AppendEscaped(image, text.Data(), text.Count(), separator, lineEnd, lineEnd2) &&
                    AppendByte(image, uint8_t(lineEnd));
    if (!ok) image.Remove(start, image.Count() - start);
    return ok;
}

bool CfgAppendBinaryRecord(CTypedArray<>& image, const char* name, uint32_t nameLength, const uint8_t* data,
                           uint32_t length) noexcept
{
    uint8_t header[binary_record::kHeaderSize];
    PutLe32(header + binary_record::kNameLength, nameLength);
    PutLe32(header + binary_record::kValueLength, length);
    const uint32_t start = image.Count();
    const bool ok = AppendBytes(image, header, binary_record::kHeaderSize) && AppendBytes(image, name, nameLength) &&
                    AppendBytes(image, data, length);
    if (!ok) image.Remove(start, image.Count() - start);
    return ok;
}

bool CfgParseTextImage(const uint8_t* image, uint32_t size, char separator, char lineEnd, char lineEnd2,
                       CfgImageVisitor visit, void* context) noexcept
{
    // Escapes only shrink a line, so one buffer of the longest line serves.
    uint32_t longest = 0;
    for (uint32_t start = 0, i = 0; i <= size; ++i) {
        if (i == size || image[i] == uint8_t(lineEnd) || (lineEnd2 != 0 && image[i] == uint8_t(lineEnd2))) {
            if (i - start > longest) longest = i - start;
            start = i + 1;
        }
    }
    if (longest == 0) return true;
    auto* buffer = static_cast<uint8_t*>(std::malloc(longest));
    if (buffer == nullptr) return false;
    uint32_t start = 0;
    for (uint32_t i = 0; i <= size; ++i) {
        if (i != size && image[i] != uint8_t(lineEnd) && (lineEnd2 == 0 || image[i] != uint8_t(lineEnd2))) continue;
        const uint8_t* line = image + start;
        const uint32_t lineLength = i - start;
        start = i + 1;
        const void* found = std::memchr(line, uint8_t(separator), lineLength);
        if (found == nullptr) continue;
        const uint32_t nameLength = uint32_t(static_cast<const uint8_t*>(found) - line);
        const uint32_t valueLength = lineLength - nameLength - 1;
        if (nameLength == 0 || valueLength == 0) continue;
        const uint32_t name = Unescape(line, nameLength, buffer, separator, lineEnd, lineEnd2);
        const uint32_t value =
            Unescape(line + nameLength + 1, valueLength, buffer + name, separator, lineEnd, lineEnd2);
        if (!visit(context, buffer, name, buffer + name, value)) break;
    }
    std::free(buffer);
    return true;
}

void CfgParseBinaryImage(const uint8_t* image, uint32_t size, CfgImageVisitor visit, void* context) noexcept
{
    uint64_t position = 0;
    using namespace binary_record;
    while (position + kHeaderSize <= size) {
        const uint32_t nameLength = Le32(image + position + kNameLength);
        const uint32_t valueLength = Le32(image + position + kValueLength);
        if (nameLength == 0) return;
        const uint64_t end = position + kHeaderSize + uint64_t(nameLength) + valueLength;
        if (end > size) return;
        const uint8_t* name = image + position + kHeaderSize;
        if (!visit(context, name, nameLength, name + nameLength, valueLength)) return;
        position = end;
    }
}

// ---- Storage -------------------------------------------------------------------

CACfgStorageFiles::CACfgStorageFiles(uint32_t flags, CCfgValueTable* table, const CfgStorageSpec& spec) noexcept
    : CACfgStorage(flags, table),
      m_target(spec.memoryTarget),
      m_fixed(spec.fixedBuffer),
      m_fixedSize(spec.fixedBuffer != nullptr ? spec.fixedSize : 0),
      m_encoding(spec.encoding),
      m_separator(spec.separator),
      m_lineEnd(spec.lineEnd),
      m_lineEnd2(spec.lineEnd2)
{
    if (spec.location != nullptr && spec.location[0] != 0) {
        const uint32_t units = SafeWideLength(spec.location);
        m_path = static_cast<char16_t*>(std::malloc((size_t(units) + 1) * sizeof(char16_t)));
        if (m_path != nullptr) {
            std::memcpy(m_path, spec.location, size_t(units) * sizeof(char16_t));
            m_path[units] = 0;
        }
    }
}

CACfgStorageFiles::~CACfgStorageFiles() { std::free(m_path); }

bool CACfgStorageFiles::ReadImage(CTypedArray<>& image) noexcept
{
    if ((GetFlags() & kCfgFile) == 0) {
        if (m_target != nullptr && m_target->Count() != 0) return image.Write(m_target->Data(), 0, m_target->Count());
        if (m_fixed != nullptr && m_fixedSize != 0)
            return image.Write(static_cast<const uint8_t*>(m_fixed), 0, m_fixedSize);
        return false;
    }
    if (m_path == nullptr) return false;
    HANDLE file = CreateFileW(m_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    HandleCloser closer(file);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0 || uint64_t(size.QuadPart) > kMaxImageBytes) return false;
    const uint32_t bytes = uint32_t(size.QuadPart);
    if (!image.InsertSpace(0, bytes)) return false;
    DWORD read = 0;
    if (!ReadFile(file, image.Data(), bytes, &read, nullptr) || read == 0) return false;
    image.Remove(read, bytes - read);
    return true;
}

bool CACfgStorageFiles::LoadImage() noexcept
{
    CTypedArray<> raw;
    if (!ReadImage(raw) || raw.Count() == 0) return false;
    const uint32_t flags = GetFlags();
    CTypedArray<> decoded;
    const CTypedArray<>* image = &raw;
    bool wasDecoded = false;
    if ((flags & kCfgEncoded) != 0) {
        if (Transform(m_encoding, kCfgDecode, raw.Data(), raw.Count(), decoded)) {
            image = &decoded;
            wasDecoded = true;
        } else if ((flags & kCfgPlainAccepted) == 0) {
            return false;
        }
    }
    LoadContext context{m_table, flags & kLoadedFlagsMask, kCfgTypeText, false};
    if ((flags & kCfgTextForm) != 0) {
        if (!CfgParseTextImage(image->Data(), image->Count(), m_separator, m_lineEnd, m_lineEnd2, EnterValue, &context))
            return false;
    } else if ((flags & kCfgBinaryForm) != 0) {
        context.type = kCfgTypeBinary;
        CfgParseBinaryImage(image->Data(), image->Count(), EnterValue, &context);
    } else {
        return false;
    }
    // The form found is the form saved: a decoded image stays encoded, a
    // plain one is written plain from now on.
    m_flags.fetch_and(wasDecoded ? ~kCfgPlainAccepted : ~kCfgEncoded);
    return !context.failed;
}

bool CACfgStorageFiles::Load(const char*) noexcept
{
    ScopedCriticalSectionLock lock(m_lock);
    if (m_loaded) return false;
    m_loaded = true;
    return LoadImage();
}

void CACfgStorageFiles::CreateFolders() noexcept
{
    const uint32_t units = SafeWideLength(m_path);
    uint32_t last = 0;
    for (uint32_t i = 0; i < units; ++i) {
        if (IsSeparator(m_path[i])) last = i;
    }
    if (last == 0) return;
    char16_t* folder = static_cast<char16_t*>(std::malloc((size_t(last) + 1) * sizeof(char16_t)));
    if (folder == nullptr) return;
    // Every folder on the way, from the top; the ones there already answer
    // an error that does not matter, and a real failure shows when the file
    // is written.
    for (uint32_t i = 1; i <= last; ++i) {
        if (i != last && !IsSeparator(m_path[i])) continue;
        if (IsSeparator(m_path[i - 1]) || m_path[i - 1] == u':') continue;
        std::memcpy(folder, m_path, size_t(i) * sizeof(char16_t));
        folder[i] = 0;
        CreateDirectoryW(folder, nullptr);
    }
    std::free(folder);
}

bool CACfgStorageFiles::WriteImageFile(const uint8_t* data, uint32_t size) noexcept
{
    const uint32_t units = SafeWideLength(m_path);
    constexpr uint32_t kSuffixUnits = 11;  // ".~" and 8 hexadecimal digits, then ".tmp" below
    char16_t* temporary = static_cast<char16_t*>(std::malloc((size_t(units) + kSuffixUnits + 5) * sizeof(char16_t)));
    if (temporary == nullptr) return false;
    // The image goes to a new file beside the old one, created exclusively
    // (never through a planted link, private in shared folders), and then
    // replaces it in one rename.
    HANDLE file = INVALID_HANDLE_VALUE;
    for (uint32_t attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        std::memcpy(temporary, m_path, size_t(units) * sizeof(char16_t));
        char16_t* suffix = temporary + units;
        *suffix++ = u'.';
        *suffix++ = u'~';
        const uint32_t seed = MakeUniqueSeed32(attempt);
        for (int digit = 7; digit >= 0; --digit) *suffix++ = u"0123456789abcdef"[(seed >> (4 * digit)) & 0xF];
        for (const char16_t* tail = u".tmp"; *tail != 0; ++tail) *suffix++ = *tail;
        *suffix = 0;
        file = CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        std::free(temporary);
        return false;
    }
    DWORD written = 0;
    bool ok = size == 0 || (::WriteFile(file, data, size, &written, nullptr) && written == size);
    ok = FlushFileBuffers(file) && ok;
    ok = CloseHandle(file) && ok;
    if (ok) ok = MoveFileExW(temporary, m_path, MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok) DeleteFileW(temporary);
    std::free(temporary);
    return ok;
}

bool CACfgStorageFiles::Save() noexcept
{
    ScopedCriticalSectionLock lock(m_lock);
    const bool isFile = (GetFlags() & kCfgFile) != 0;
    if (isFile ? m_path == nullptr : (m_target == nullptr && m_fixed == nullptr)) return false;
    if (!m_loaded) {
        m_loaded = true;
        LoadImage();
    }
    const uint32_t own = GetFlags();

    CTypedArray<> image;
    CADynArray<CfgValue*> members;
    bool built = true;
    m_table->BeginRead();
    m_table->ForEach([&](const CfgValueView& value) {
        const uint32_t shared = value.flags & own;
        if (value.currentData == nullptr || (shared & kCfgKindMask) == 0 || (shared & kCfgEncodingMask) == 0 ||
            (shared & kCfgFormMask) == 0 || (shared & kCfgLayerMask) == 0)
            return true;
        if (value.currentLength == value.defaultLength &&
            std::memcmp(value.currentData, value.defaultData, value.currentLength) == 0)
            return true;
        built =
            members.Append(value.record) &&
            ((own & kCfgTextForm) != 0
                 ? CfgAppendTextRecord(image, value.name, value.nameLength, value.type, value.currentData,
                                       value.currentLength, m_separator, m_lineEnd, m_lineEnd2)
                 : CfgAppendBinaryRecord(image, value.name, value.nameLength, value.currentData, value.currentLength));
        return built;
    });
    m_table->EndRead();

    bool saved = built;
    CTypedArray<> encoded;
    const CTypedArray<>* output = &image;
    if (saved && image.Count() != 0 && (own & kCfgEncoded) != 0) {
        saved = Transform(m_encoding, kCfgEncode, image.Data(), image.Count(), encoded);
        output = &encoded;
    }
    if (saved && isFile) {
        if ((own & kCfgCreateFolder) != 0) CreateFolders();
        // An empty image still replaces a file that is there: the values it
        // held are defaults now. Where there is no file, there is nothing to
        // write.
        if (output->Count() != 0 || GetFileAttributesW(m_path) != INVALID_FILE_ATTRIBUTES)
            saved = WriteImageFile(output->Data(), output->Count());
    } else if (saved) {
        if (m_fixed != nullptr && output->Count() > m_fixedSize) {
            saved = false;  // a cut image would lose values
        } else {
            if (m_target != nullptr) {
                CTypedArray<> replacement;
                saved = output->Count() == 0 || replacement.Write(output->Data(), 0, output->Count());
                if (saved) *m_target = std::move(replacement);
            }
            if (saved && m_fixed != nullptr) {
                if (output->Count() != 0) std::memcpy(m_fixed, output->Data(), output->Count());
                std::memset(static_cast<uint8_t*>(m_fixed) + output->Count(), 0, m_fixedSize - output->Count());
            }
        }
    }
    if (!saved) {
        for (CfgValue* record : members) m_table->MarkSaveFailed(record);
    }
    return saved;
}
