#include "engine/io/target_names.h"

#include "engine/io/file_name_sanitize.h"

namespace {

constexpr int32_t kMaxNameBytes = 255;

constexpr char16_t kDollars[] = u"$$$";

bool Append(CWideCharArray& text, const char16_t* part, uint32_t n) noexcept
{
    return n == 0 || text.InsertAt(part, text.GetCount(), n);
}

// Unsigned decimal digits of the value; the number of digits written.
uint32_t Decimal(uint64_t value, char16_t (&digits)[24]) noexcept
{
    char16_t reversed[24];
    uint32_t n = 0;
    do {
        reversed[n++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (uint32_t i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
    return n;
}

}  // namespace

int32_t MakeValidTargetName(CWideCharArray& name, bool keepTrailingDotsAndSpaces, bool emptyAsDollars) noexcept
{
    const uint32_t count = name.GetCount();
    if (count == 0) {
        if (emptyAsDollars && !name.InsertAt(kDollars, 0, 3)) return -1;
        return 1;
    }
    // The sanitizer writes a terminator when the name gets shorter.
    const char16_t terminator = 0;
    if (count > 0x7FFFFFFE || !name.AppendChar(&terminator)) return -1;
    int32_t length = int32_t(count);
    const bool changed = SanitizeFileName(name.ItemAt(0), &length, 0, keepTrailingDotsAndSpaces, u'$');
    if (length > 0) {
        name.RemoveAt(uint32_t(length), name.GetCount());
    } else {
        name.Clear();
        name.InsertAt(kDollars, 0, 3);  // the block held more: no growth
    }
    return changed ? 1 : 0;
}

bool MakeUniqueTargetName(const char16_t* sourceName, uint32_t length, uint64_t itemId, uint32_t counter,
                          CWideCharArray& out) noexcept
{
    if (counter >= kMaxUniqueTargetNames || (sourceName == nullptr && length != 0) || length > 0x7FFFFFFE) return false;
    uint32_t lastDot = length;
    uint32_t separator = length;
    uint32_t slash = length;
    for (uint32_t i = 0; i < length; ++i) {
        if (sourceName[i] == u'.')
            lastDot = i;
        else if (sourceName[i] == u'\\')
            separator = i;
        else if (sourceName[i] == u'/')
            slash = i;
    }
    if (separator == length) separator = slash;
    const bool dot = lastDot != length;
    const uint32_t extension = dot && lastDot + 1 < length ? lastDot + 1 : length;
    // The dot replaced must follow the last separator (none counts as
    // before the start).
    const bool replaceFromDot = dot && (separator == length || lastDot > separator);
    uint32_t stem = replaceFromDot ? lastDot : length;

    char16_t id[24];
    char16_t number[24];
    const uint32_t idDigits = Decimal(itemId, id);
    const uint32_t numberDigits = Decimal(counter, number);
    // The suffix: ".Id_<id>[_<counter>][.<extension>]".
    CWideCharArray suffix;
    const char16_t underscore = u'_';
    const char16_t period = u'.';
    if (!Append(suffix, u".Id_", 4) || !Append(suffix, id, idDigits) ||
        (counter != 0 && (!suffix.AppendChar(&underscore) || !Append(suffix, number, numberDigits))) ||
        (extension != length &&
         (!suffix.AppendChar(&period) || !Append(suffix, sourceName + extension, length - extension))))
        return false;

    // A name too long for the target loses the end of its stem first.
    const int32_t suffixUnits = int32_t(suffix.GetCount());
    const int64_t suffixBytes = Utf8NameBytes(suffix.ItemAt(0), suffixUnits);
    int32_t suffixKept = suffixUnits;
    if (Utf8NameBytes(sourceName, int32_t(stem)) + suffixBytes > kMaxNameBytes) {
        if (suffixBytes < kMaxNameBytes) {
            stem = uint32_t(Utf8FittingUnits(sourceName, int32_t(stem), int32_t(kMaxNameBytes - suffixBytes)));
        } else {
            stem = 0;
            suffixKept = Utf8FittingUnits(suffix.ItemAt(0), suffixUnits, kMaxNameBytes);
        }
    }
    CWideCharArray name;
    if (!Append(name, sourceName, stem) || !Append(name, suffix.ItemAt(0), uint32_t(suffixKept))) return false;
    out.Clear();
    return Append(out, name.ItemAt(0), name.GetCount());
}

uint64_t TargetNameOrderKey(std::u16string_view name, bool* bindsFolder) noexcept
{
    // Folded as any target folds ASCII names: letters in one case, and the
    // dots and spaces that FAT and Windows targets drop from a name's end.
    size_t length = name.size();
    while (length > 0 && (name[length - 1] == u'.' || name[length - 1] == u' ')) --length;
    uint64_t key = 0xCBF29CE484222325ULL;  // FNV-1a
    bool binds = name.size() > 200;
    char16_t last[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < name.size(); ++i) {
        char16_t c = name[i];
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        // Beyond ASCII, targets fold and normalise each in their own way;
        // '~' makes short aliases' names, '$' the side files' of streams,
        // ".id_" the unique names a name that exists gives way to.
        binds = binds || c >= 0x80 || c == u'~' || c == u'$';
        last[0] = last[1];
        last[1] = last[2];
        last[2] = last[3];
        last[3] = c;
        binds = binds || (last[0] == u'.' && last[1] == u'i' && last[2] == u'd' && last[3] == u'_');
        if (i < length) key = (key ^ c) * 0x100000001B3ULL;
    }
    *bindsFolder = binds;
    return key;
}
