// Fixtures shared by the drive tests: an info set, the values of infos,
// and device answers built the way real devices lay them out.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/drives/drive_identity.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/wide_char_array.h"

namespace drive_test {

inline if_ptr<IRInfosRW> NewInfos() { return if_ptr<IRInfosRW>(CreateDynInfos()); }

inline std::string Field(const char* field, size_t width)
{
    return std::string(field, IdentityFieldLength(field, width));
}

inline DriveIdentity Identity(const char* vendor, const char* product, const char* revision, const char* serial)
{
    DriveIdentity id;
    std::memset(&id, 0, sizeof id);
    SetIdentityField(id.vendor, kIdentityVendorWidth, vendor, std::strlen(vendor));
    SetIdentityField(id.product, kIdentityProductWidth, product, std::strlen(product));
    SetIdentityField(id.revision, kIdentityRevisionWidth, revision, std::strlen(revision));
    SetIdentityField(id.serial, kIdentitySerialWidth, serial, std::strlen(serial));
    return id;
}

struct IdentityText {
    std::string vendor, product, revision, serial;
};

inline bool ReadIdentityText(IRInfos* infos, InfoId id, IdentityText* out)
{
    DriveIdentity record;
    if (!ReadDriveIdentity(infos, id, &record)) return false;
    *out = IdentityText{Field(record.vendor, kIdentityVendorWidth), Field(record.product, kIdentityProductWidth),
                        Field(record.revision, kIdentityRevisionWidth), Field(record.serial, kIdentitySerialWidth)};
    return true;
}

inline uint32_t Dword(IRInfos* infos, InfoId id, uint32_t absent = 0xDEADBEEF)
{
    uint32_t value = absent;
    QueryInfoDword(infos, id, value);
    return value;
}

// A text info as ReadStringProperty reads it, without its terminators; ""
// when it cannot be read.
inline std::u16string StringInfo(IRInfos* infos, InfoId id)
{
    CWideCharArray text;
    if (!ReadStringProperty(text, infos, id)) return u"";
    std::u16string out(text.ItemAt(0), text.GetCount());
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
}

// A standard INQUIRY answer of a direct-access device: peripheral byte,
// RMB, version SPC-3, response format 2, additional length, then vendor
// (8), product (16) and revision (4), blank-padded as devices send them.
inline std::vector<uint8_t> Inquiry(uint8_t peripheral, const char* vendor, const char* product, const char* revision,
                                    size_t size = 36)
{
    std::vector<uint8_t> data(size < 36 ? 36 : size, 0);
    data[0] = peripheral;
    data[2] = 0x05;
    data[3] = 0x02;
    data[4] = uint8_t(data.size() - 5);
    auto put = [&](size_t at, size_t width, const char* text) {
        for (size_t i = 0; i < width; ++i) data[at + i] = i < std::strlen(text) ? uint8_t(text[i]) : uint8_t(' ');
    };
    put(8, 8, vendor);
    put(16, 16, product);
    put(32, 4, revision);
    data.resize(size);
    return data;
}

// A 512-byte IDENTIFY DEVICE answer, little-endian words, strings with
// their first character in each word's high byte.
class IdentifyData {
public:
    IdentifyData() : m_words(256, 0) {}

    IdentifyData& Word(unsigned n, uint16_t value)
    {
        m_words[n] = value;
        return *this;
    }
    IdentifyData& Text(unsigned first, unsigned words, const char* text)
    {
        for (unsigned i = 0; i < words; ++i) {
            const size_t at = 2 * size_t(i);
            const uint8_t hi = at < std::strlen(text) ? uint8_t(text[at]) : uint8_t(' ');
            const uint8_t lo = at + 1 < std::strlen(text) ? uint8_t(text[at + 1]) : uint8_t(' ');
            m_words[first + i] = uint16_t(hi << 8 | lo);
        }
        return *this;
    }
    // A SATA drive as real ones answer: serial, firmware, model, 28-bit and
    // 48-bit sector counts, CHS 16383/16/63.
    static IdentifyData SataDisk()
    {
        IdentifyData d;
        d.Word(0, 0x0040).Word(1, 16383).Word(3, 16).Word(6, 63);
        d.Text(10, 10, "      S3Z9NB0K123456").Text(23, 4, "RVT02B6Q").Text(27, 20, "Samsung SSD 860 EVO 500GB");
        d.Word(49, 0x2F00).Word(53, 0x0007).Word(60, 0xFFFF).Word(61, 0x0FFF).Word(63, 0x0407).Word(64, 0x0003);
        d.Word(76, 0x0106).Word(80, 0x07F0).Word(81, 0x005C).Word(83, 0x7401).Word(88, 0x407F);
        d.Word(100, 0x6DB0).Word(101, 0x3A38).Word(102, 0).Word(103, 0);
        d.Word(106, 0x4000).Word(222, 0x107F);
        return d;
    }

    std::vector<uint8_t> Bytes(size_t size = 512) const
    {
        std::vector<uint8_t> out(512);
        for (size_t i = 0; i < 256; ++i) {
            out[2 * i] = uint8_t(m_words[i] & 0xFF);
            out[2 * i + 1] = uint8_t(m_words[i] >> 8);
        }
        out.resize(size);
        return out;
    }

private:
    std::vector<uint16_t> m_words;
};

}  // namespace drive_test
