#include "engine/fat/fat_dir_entry.h"

#include "engine/runtime/byte_order.h"
#include "engine/runtime/text_conversion.h"

namespace {

bool IsLeap(uint32_t year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

uint32_t DaysInMonth(uint32_t year, uint32_t month) noexcept
{
    static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Days from 1601-01-01 to the first day of the year.
int64_t DaysBeforeYear(uint32_t year) noexcept
{
    const int64_t y = int64_t(year) - 1601;
    return y * 365 + y / 4 - y / 100 + y / 400;
}

uint8_t LowerAscii(uint8_t c) noexcept { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

}  // namespace

uint8_t FatShortNameChecksum(const uint8_t* name11) noexcept
{
    uint8_t sum = 0;
    for (uint32_t i = 0; i < kDeNameSize; ++i) sum = uint8_t(((sum & 1) << 7 | sum >> 1) + name11[i]);
    return sum;
}

int64_t FatTimeToFileTime(uint16_t date, uint16_t time, uint8_t hundredths) noexcept
{
    const uint32_t year = 1980 + (date >> 9);
    const uint32_t month = (date >> 5) & 15;
    const uint32_t day = date & 31;
    const uint32_t hours = time >> 11;
    const uint32_t minutes = (time >> 5) & 63;
    const uint32_t seconds2 = time & 31;
    if (day == 0 || month == 0 || month > 12 || day > DaysInMonth(year, month) || seconds2 >= 30 || minutes >= 60 ||
        time >= 0xC000 || hundredths >= 200)
        return 0;
    int64_t days = DaysBeforeYear(year);
    for (uint32_t m = 1; m < month; ++m) days += DaysInMonth(year, m);
    days += day - 1;
    const int64_t seconds = days * 86400 + int64_t(hours) * 3600 + int64_t(minutes) * 60 + int64_t(seconds2) * 2;
    return (seconds * 100 + hundredths) * 100000;
}

void DecodeShortEntry(const uint8_t* raw, SFatShortEntry* out, bool fat32) noexcept
{
    *out = SFatShortEntry{};
    out->attributes = raw[kDeAttributes];
    out->size = Le32(raw, kDeFileSize);
    out->firstCluster = Le16(raw, kDeClusterLow) | (fat32 ? uint32_t(Le16(raw, kDeClusterHigh)) << 16 : 0);
    out->created = FatTimeToFileTime(Le16(raw, kDeCreatedDate), Le16(raw, kDeCreatedTime), raw[kDeCreatedHundredths]);
    out->modified = FatTimeToFileTime(Le16(raw, kDeModifiedDate), Le16(raw, kDeModifiedTime), 0);
    out->accessed = FatTimeToFileTime(Le16(raw, kDeAccessedDate), 0, 0);
    out->checksum = FatShortNameChecksum(raw + kDeName);
    const bool lowerBase = (raw[kDeCaseFlags] & kDeCaseLowerBase) != 0;
    const bool lowerExt = (raw[kDeCaseFlags] & kDeCaseLowerExtension) != 0;
    uint32_t n = 0;
    if ((out->attributes & kDeAttrLongName) == kDeAttrVolumeLabel) {
        uint32_t end = 0;
        for (uint32_t i = kDeName; i < kDeNameSize && raw[i] != 0; ++i) {
            out->name[n++] = lowerBase ? LowerAscii(raw[i]) : raw[i];
            if (raw[i] > 0x20 || (raw[i] & 0x80) != 0) end = n;
        }
        n = end;
    } else {
        for (uint32_t i = kDeName; i < kDeBaseSize && raw[i] != 0 && raw[i] != ' '; ++i)
            out->name[n++] = lowerBase ? LowerAscii(raw[i]) : raw[i];
        if (raw[kDeExtension] != 0 && raw[kDeExtension] != ' ') {
            out->name[n++] = '.';
            for (uint32_t i = kDeExtension; i < kDeNameSize && raw[i] != 0 && raw[i] != ' '; ++i)
                out->name[n++] = lowerExt ? LowerAscii(raw[i]) : raw[i];
        }
    }
    out->nameLength = uint8_t(n);
    if (n != 0) {
        if (out->name[0] == 0xE5)
            out->name[0] = 0;
        else if (out->name[0] == 0x05)
            out->name[0] = 0xE5;
    }
}

bool DecodeLfnSlot(const uint8_t* raw, SFatLfnSlot* out) noexcept
{
    if (raw[kLfnAttributes] != kDeAttrLongName || Le16(raw, kLfnCluster) != 0) return false;
    out->order = raw[kLfnOrder];
    out->checksum = raw[kLfnChecksum];
    static constexpr uint8_t kUnitOffsets[kLfnUnitCount] = {
        kLfnUnits1,     kLfnUnits1 + 2, kLfnUnits1 + 4, kLfnUnits1 + 6,  kLfnUnits1 + 8, kLfnUnits2,    kLfnUnits2 + 2,
        kLfnUnits2 + 4, kLfnUnits2 + 6, kLfnUnits2 + 8, kLfnUnits2 + 10, kLfnUnits3,     kLfnUnits3 + 2};
    out->count = kLfnUnitCount;
    bool ended = false;
    for (uint32_t i = 0; i < kLfnUnitCount; ++i) {
        const char16_t unit = char16_t(Le16(raw, kUnitOffsets[i]));
        out->units[i] = unit;
        if (!ended && (unit == 0 || unit == 0xFFFF)) {
            out->count = uint8_t(i);
            ended = true;
        }
    }
    return true;
}

uint32_t FatEntryHash(const SFatDirEntry& entry) noexcept
{
    uint32_t a = 1, b = 0;
    auto add = [&](uint8_t byte) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    };
    for (uint32_t i = 0; i < 4; ++i) add(uint8_t(entry.firstCluster >> (8 * i)));
    for (uint32_t i = 0; i < 8; ++i) add(uint8_t(entry.size >> (8 * i)));
    add(entry.nameLength);
    if (entry.nameLength != 0) add(uint8_t(2u * entry.nameLength));
    return b << 16 | a;
}

uint32_t FatOemToWide(const uint8_t* bytes, uint32_t count, char16_t* out, uint32_t capacity) noexcept
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < count && n < capacity; ++i) {
        if (bytes[i] == 0) {
            out[n++] = 0;
            continue;
        }
        char16_t unit = u'?';
        const char narrow = char(bytes[i]);
        if (NarrowToWide(&narrow, 1, &unit, 1, kCodePageOem) != 1) unit = u'?';
        out[n++] = unit;
    }
    return n;
}
