#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/formats/asf.h"
#include "engine/filetypes/formats/bmp.h"
#include "engine/filetypes/formats/bzip2.h"
#include "engine/filetypes/formats/cabinet.h"
#include "engine/filetypes/formats/flac.h"
#include "engine/filetypes/formats/flv.h"
#include "engine/filetypes/formats/gif.h"
#include "engine/filetypes/formats/gzip.h"
#include "engine/filetypes/formats/icon.h"
#include "engine/filetypes/formats/iso_media.h"
#include "engine/filetypes/formats/jp2.h"
#include "engine/filetypes/formats/midi.h"
#include "engine/filetypes/formats/mpeg_ps.h"
#include "engine/filetypes/formats/ogg.h"
#include "engine/filetypes/formats/pdf.h"
#include "engine/filetypes/formats/png.h"
#include "engine/filetypes/formats/psd.h"
#include "engine/filetypes/formats/riff.h"
#include "engine/filetypes/formats/seven_zip.h"
#include "engine/filetypes/formats/shockwave.h"
#include "engine/filetypes/formats/tar.h"
#include "engine/filetypes/formats/tests/format_cases.h"
#include "engine/filetypes/tests/feed_support.h"
#include "engine/filetypes/tests/tool_support.h"

namespace {

constexpr uint32_t kType = FileTypeId("TEST");

void Put32(Bytes& b, size_t at, uint32_t v, bool big = false)
{
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (big ? 24 - 8 * i : 8 * i));
}
void Append(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void Append32(Bytes& b, uint32_t v, bool big = false)
{
    b.resize(b.size() + 4);
    Put32(b, b.size() - 4, v, big);
}

Bytes Riff(bool big, const char* outer, const char* form, uint32_t oddChunk)
{
    Bytes b;
    Append(b, outer);
    Append32(b, 0, big);
    Append(b, form);
    Append(b, "fmt ");
    Append32(b, 16, big);
    Append(b, Bytes(16, 1));
    Append(b, "data");
    Append32(b, oddChunk, big);
    Append(b, RandomBytes(oddChunk, 3));
    if (oddChunk % 2 != 0) b.push_back(0);
    Put32(b, 4, uint32_t(b.size() - 8), big);
    return b;
}

Bytes Bmp(uint32_t header, int32_t width, int32_t height, uint16_t bits)
{
    const uint32_t row = (uint32_t(width) * bits + 31) / 32 * 4;
    const uint32_t pixels = row * uint32_t(height < 0 ? -height : height);
    Bytes b(14 + header, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 10, 14 + header);
    Put32(b, 14, header);
    if (header == 12) {
        b[18] = uint8_t(width);
        b[19] = uint8_t(width >> 8);
        b[20] = uint8_t(height);
        b[21] = uint8_t(height >> 8);
        b[22] = 1;
        b[24] = uint8_t(bits);
    } else {
        Put32(b, 18, uint32_t(width));
        Put32(b, 22, uint32_t(height));
        b[26] = 1;
        b[28] = uint8_t(bits);
        Put32(b, 34, pixels);
    }
    Append(b, RandomBytes(pixels, 4));
    Put32(b, 2, uint32_t(b.size()));
    return b;
}

Bytes PngChunk(const char* type, const Bytes& data)
{
    Bytes b;
    Append32(b, uint32_t(data.size()), true);
    Append(b, type);
    Append(b, data);
    Append32(b, 0x12345678, true);
    return b;
}

Bytes Png(uint32_t idatSize)
{
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Append(b, PngChunk("IHDR", Bytes(13, 1)));
    Append(b, PngChunk("tEXt", ToBytes("Comment")));
    Append(b, PngChunk("IDAT", RandomBytes(idatSize, 5)));
    Append(b, PngChunk("IEND", {}));
    return b;
}

Bytes Gif(bool globalTable)
{
    Bytes b;
    Append(b, "GIF89a");
    Bytes screen = {10, 0, 10, 0, uint8_t(globalTable ? 0x81 : 0), 0, 0};
    Append(b, screen);
    if (globalTable) Append(b, Bytes(12, 7));
    // A graphic control extension, an image with a local table and its
    // data in sub-blocks (one of them holds 0x3B bytes), a comment.
    Append(b, Bytes{0x21, 0xF9, 4, 0, 0, 0, 0, 0});
    Append(b, Bytes{0x2C, 0, 0, 0, 0, 10, 0, 10, 0, 0x80});
    Append(b, Bytes(6, 9));
    b.push_back(2);
    for (uint32_t n : {255u, 17u, 0x3Bu}) {
        b.push_back(uint8_t(n));
        Append(b, Bytes(n, 0x3B));
    }
    b.push_back(0);
    Append(b, Bytes{0x21, 0xFE, 3, 'a', 'b', 'c', 0});
    b.push_back(0x3B);
    return b;
}

Bytes Pdf(const std::string& lineEnd, bool update)
{
    Bytes b;
    Append(b, "%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\nstartxref\n9\n%%EOF" + lineEnd);
    if (update) Append(b, "2 0 obj << /X %%%EOF >> endobj\nstartxref\n40\n%%EOF" + lineEnd);
    return b;
}

Bytes Cab()
{
    Bytes b(36, 0);
    std::memcpy(b.data(), "MSCF", 4);
    Put32(b, 16, 44);
    b[24] = 3;
    b[25] = 1;
    b[26] = 1;
    Append(b, RandomBytes(200, 6));
    Put32(b, 8, uint32_t(b.size()));
    return b;
}

Bytes SevenZip()
{
    Bytes b(32, 0);
    const uint8_t signature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
    std::memcpy(b.data(), signature, sizeof signature);
    const uint64_t offset = 300, length = 45;
    for (int i = 0; i < 8; ++i) {
        b[12 + size_t(i)] = uint8_t(offset >> (8 * i));
        b[20 + size_t(i)] = uint8_t(length >> (8 * i));
    }
    Put32(b, 8, uint32_t(crc32(0, b.data() + 12, 20)));
    Append(b, RandomBytes(offset + length, 8));
    return b;
}

Bytes Swf()
{
    Bytes b = {'F', 'W', 'S', 6, 0, 0, 0, 0, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x18, 1, 0};
    Append(b, RandomBytes(100, 10));
    Put32(b, 4, uint32_t(b.size()));
    return b;
}

void AppendBe(Bytes& b, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
void AppendLe(Bytes& b, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Bits most significant first, as FLAC and BZip2 write them.
struct BitWriter {
    Bytes bytes;
    uint32_t used = 0;  // bits of the last byte
    void Put(uint64_t value, uint32_t bits)
    {
        for (uint32_t i = bits; i-- > 0;) {
            if (used == 0) bytes.push_back(0);
            bytes.back() = uint8_t(bytes.back() | ((value >> i) & 1) << (7 - used));
            used = (used + 1) & 7;
        }
    }
};

Bytes IsoBox(const char* type, const Bytes& payload, bool large = false)
{
    Bytes b;
    if (large) {
        AppendBe(b, 1, 4);
        Append(b, type);
        AppendBe(b, 16 + payload.size(), 8);
    } else {
        AppendBe(b, 8 + payload.size(), 4);
        Append(b, type);
    }
    Append(b, payload);
    return b;
}

Bytes IsoMedia(bool withMovie)
{
    Bytes b = IsoBox("ftyp", ToBytes(std::string("isom\0\0\2\0isomiso2mp41", 20)));
    Append(b, IsoBox("free", {}));
    Append(b, IsoBox("mdat", RandomBytes(3000, 30), true));
    if (withMovie) Append(b, IsoBox("moov", IsoBox("mvhd", Bytes(100, 0))));
    return b;
}

Bytes OggPage(uint8_t flags, uint32_t serial, uint32_t sequence, const std::vector<uint8_t>& segments)
{
    Bytes b = ToBytes("OggS");
    b.push_back(0);
    b.push_back(flags);
    AppendLe(b, 0, 8);
    AppendLe(b, serial, 4);
    AppendLe(b, sequence, 4);
    AppendLe(b, 0x12345678, 4);
    b.push_back(uint8_t(segments.size()));
    Append(b, Bytes(segments.begin(), segments.end()));
    uint32_t body = 0;
    for (uint8_t s : segments) body += s;
    Append(b, RandomBytes(body, serial + sequence));
    return b;
}

// Two logical streams, ending one after the other.
Bytes Ogg(bool gap = false)
{
    Bytes b = OggPage(2, 7, 0, {30});
    Append(b, OggPage(2, 9, 0, {40}));
    Append(b, OggPage(0, 7, 1, {255, 255, 10}));
    Append(b, OggPage(4, 7, gap ? 3 : 2, {20}));
    Append(b, OggPage(0, 9, 1, {100}));
    Append(b, OggPage(4, 9, 2, {0}));
    return b;
}

const uint8_t kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

Bytes AsfObject(const uint8_t* guid, const Bytes& body)
{
    Bytes b(guid, guid + 16);
    AppendLe(b, 24 + body.size(), 8);
    Append(b, body);
    return b;
}

Bytes Asf(int64_t sizeOff = 0)
{
    static const uint8_t kProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                            0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    static const uint8_t kData[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    static const uint8_t kIndex[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                       0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
    static const uint8_t kOther[16] = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                       0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    Bytes properties(80, 0);  // flags at 88 - 24: seekable, not broadcast
    properties[64] = 2;
    Bytes children = AsfObject(kOther, Bytes(22, 1));
    const size_t propertiesAt = 30 + children.size();
    Append(children, AsfObject(kProperties, properties));
    Bytes header = {2, 0, 0, 0, 1, 2};  // two objects, the reserved bytes
    Append(header, children);
    Bytes b = AsfObject(kAsfHeader, header);
    Append(b, AsfObject(kData, RandomBytes(2000, 31)));
    Append(b, AsfObject(kIndex, Bytes(32, 0)));
    const uint64_t size = uint64_t(int64_t(b.size()) + sizeOff);
    for (int i = 0; i < 8; ++i) b[propertiesAt + 40 + size_t(i)] = uint8_t(size >> (8 * i));
    return b;
}

Bytes Flv(bool badFirstBack = false)
{
    Bytes b = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9};
    AppendBe(b, 0, 4);
    for (auto [type, size] : std::vector<std::pair<uint8_t, uint32_t>>{{18, 20}, {9, 300}, {8, 50}, {9, 7}}) {
        b.push_back(type);
        AppendBe(b, size, 3);
        AppendBe(b, 40, 4);
        AppendBe(b, 0, 3);
        Append(b, RandomBytes(size, size));
        AppendBe(b, 11 + size + (badFirstBack ? 1 : 0), 4);
        badFirstBack = false;
    }
    return b;
}

Bytes MpegPes(uint8_t id, uint32_t length)
{
    Bytes b = {0, 0, 1, id};
    AppendBe(b, length, 2);
    Append(b, RandomBytes(length, id));
    return b;
}

Bytes MpegPs(bool mpeg1, bool endCode)
{
    Bytes b;
    for (int pack = 0; pack < 2; ++pack) {
        if (mpeg1) {
            Append(b, Bytes{0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1});
        } else {
            Append(b, Bytes{0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xFA, 0xFF, 0xFF});
        }
        if (pack == 0) Append(b, MpegPes(0xBB, 12));
        Append(b, MpegPes(0xE0, 700));
        Append(b, MpegPes(0xC0, 90));
        Append(b, MpegPes(0xBE, 30));
    }
    if (endCode) Append(b, Bytes{0, 0, 1, 0xB9});
    return b;
}

Bytes Icon(uint32_t firstOffset = 0)
{
    Bytes b = {0, 0, 1, 0, 2, 0};
    const Bytes bitmap = [] {
        Bytes image;
        AppendLe(image, 40, 4);
        Append(image, RandomBytes(300, 32));
        return image;
    }();
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Append(png, RandomBytes(200, 33));
    const uint32_t first = firstOffset != 0 ? firstOffset : 6 + 32;
    for (auto [side, size, offset] : std::vector<std::tuple<uint8_t, uint32_t, uint32_t>>{
             {16, uint32_t(bitmap.size()), first}, {0, uint32_t(png.size()), 6 + 32 + uint32_t(bitmap.size())}}) {
        Append(b, Bytes{side, side, 0, 0, 1, 0, 32, 0});
        AppendLe(b, size, 4);
        AppendLe(b, offset, 4);
    }
    Append(b, bitmap);
    Append(b, png);
    return b;
}

Bytes Midi(bool badChunk = false)
{
    Bytes b = ToBytes("MThd");
    AppendBe(b, 6, 4);
    AppendBe(b, 1, 2);
    AppendBe(b, 2, 2);
    AppendBe(b, 96, 2);
    Append(b, "MTrk");
    AppendBe(b, 10, 4);
    Append(b, RandomBytes(10, 34));
    Append(b, badChunk ? std::string("XF\x01H", 4) : std::string("XFIH"));
    AppendBe(b, 4, 4);
    Append(b, Bytes(4, 0));
    Append(b, "MTrk");
    AppendBe(b, 7, 4);
    Append(b, RandomBytes(7, 35));
    return b;
}

Bytes Psd(uint16_t compression)
{
    Bytes b = ToBytes("8BPS");
    AppendBe(b, 1, 2);
    AppendBe(b, 0, 6);
    AppendBe(b, 3, 2);   // channels
    AppendBe(b, 5, 4);   // height
    AppendBe(b, 40, 4);  // width
    AppendBe(b, 8, 2);
    AppendBe(b, 3, 2);
    AppendBe(b, 0, 4);  // colour mode data
    Bytes resources = ToBytes("8BIM");
    AppendBe(resources, 0x03ED, 2);
    AppendBe(resources, 0, 2);
    AppendBe(resources, 4, 4);
    AppendBe(resources, 0, 4);
    AppendBe(b, resources.size(), 4);
    Append(b, resources);
    AppendBe(b, 20, 4);  // layer and mask information
    Append(b, Bytes(20, 0));
    AppendBe(b, compression, 2);
    if (compression == 0) {
        Append(b, RandomBytes(3 * 5 * 40, 36));
    } else {
        uint32_t packed = 0;
        for (uint32_t row = 0; row < 15; ++row) {
            AppendBe(b, 20 + row, 2);
            packed += 20 + row;
        }
        Append(b, RandomBytes(packed, 37));
    }
    return b;
}

Bytes TarMember(const std::string& name, uint64_t size, char type = '0', int checksumOff = 0)
{
    Bytes header(512, 0);
    std::memcpy(header.data(), name.data(), name.size());
    std::snprintf(reinterpret_cast<char*>(&header[100]), 8, "%07o", 0644);
    std::snprintf(reinterpret_cast<char*>(&header[124]), 12, "%011llo", static_cast<unsigned long long>(size));
    header[156] = uint8_t(type);
    std::memcpy(&header[257],
                "ustar\0"
                "00",
                8);
    std::memset(&header[148], ' ', 8);
    uint32_t sum = 0;
    for (uint8_t c : header) sum += c;
    std::snprintf(reinterpret_cast<char*>(&header[148]), 8, "%06o", sum + uint32_t(checksumOff));
    Bytes b = header;
    if (type != '5') {
        Append(b, RandomBytes(size, uint32_t(size)));
        b.resize((b.size() + 511) / 512 * 512, 0);
    }
    return b;
}

Bytes Tar(int checksumOff = 0)
{
    Bytes b = TarMember("one.txt", 700);
    Append(b, TarMember("folder/", 0, '5'));
    Append(b, TarMember("two.bin", 5000, '0', checksumOff));
    b.resize(b.size() + 1024, 0);
    b.resize((b.size() + 10239) / 10240 * 10240, 0);
    return b;
}

uint8_t Crc8(const Bytes& b)
{
    uint8_t crc = 0;
    for (uint8_t x : b) {
        crc ^= x;
        for (int i = 0; i < 8; ++i) crc = uint8_t((crc & 0x80) != 0 ? crc << 1 ^ 7 : crc << 1);
    }
    return crc;
}

uint16_t Crc16(const Bytes& b)
{
    uint16_t crc = 0;
    for (uint8_t x : b) {
        crc = uint16_t(crc ^ x << 8);
        for (int i = 0; i < 8; ++i) crc = uint16_t((crc & 0x8000) != 0 ? crc << 1 ^ 0x8005 : crc << 1);
    }
    return crc;
}

// FLAC, mono, 8 bits, frames of 16 samples: verbatim ones (whose bytes
// hold false sync codes), the last of 10 samples Rice-coded.
Bytes Flac(bool badLastCrc = false)
{
    Bytes b = ToBytes("fLaC");
    b.push_back(0);  // STREAMINFO
    AppendBe(b, 34, 3);
    AppendBe(b, 16, 2);
    AppendBe(b, 16, 2);
    AppendBe(b, 0, 3);
    AppendBe(b, 0, 3);
    BitWriter info;
    info.Put(8000, 20);
    info.Put(0, 3);
    info.Put(7, 5);
    info.Put(3 * 16 + 10, 36);
    Append(b, info.bytes);
    Append(b, Bytes(16, 0));  // MD5
    b.push_back(0x80 | 1);    // the last block: padding
    AppendBe(b, 5, 3);
    Append(b, Bytes(5, 0));
    for (uint32_t frame = 0; frame < 4; ++frame) {
        const bool last = frame == 3;
        Bytes f = {0xFF, 0xF8, 0x60, 0x00, uint8_t(frame), uint8_t(last ? 9 : 15)};
        f.push_back(Crc8(f));
        BitWriter w;
        if (!last) {
            w.Put(0x02, 8);  // verbatim
            Bytes samples = RandomBytes(16, 40 + frame);
            samples[3] = 0xFF;
            samples[4] = 0xF8;
            for (uint8_t s : samples) w.Put(s, 8);
        } else {
            w.Put(0x10, 8);  // fixed, order 0
            w.Put(0, 2);     // Rice parameters of 4 bits
            w.Put(0, 4);     // one partition
            w.Put(2, 4);
            for (uint32_t i = 0; i < 10; ++i) {
                w.Put(1, i % 4 + 1);  // i % 4 zeros and the one
                w.Put(i, 2);
            }
        }
        Append(f, w.bytes);
        const uint16_t crc = uint16_t(Crc16(f) ^ (last && badLastCrc ? 1 : 0));
        AppendBe(f, crc, 2);
        Append(b, f);
    }
    return b;
}

// BZip2 marks only: the block mark after the header, data, the end mark at
// an odd bit position and the stream CRC; `streams` of them one after the other.
Bytes Bzip2(int streams, char level = '9')
{
    Bytes all;
    for (int s = 0; s < streams; ++s) {
        Bytes b = ToBytes("BZh");
        b.push_back(uint8_t(level));
        Append(b, Bytes{0x31, 0x41, 0x59, 0x26, 0x53, 0x59});
        Append(b, RandomBytes(500, 50 + uint32_t(s)));
        BitWriter w;
        w.Put(5, 3 + uint32_t(s));
        w.Put(0x177245385090, 48);
        w.Put(0xCAFEF00D, 32);
        Append(b, w.bytes);
        Append(all, b);
    }
    return all;
}

// A JPEG 2000 codestream of one component, 64x32 in two 32x32 tiles: the
// main header, a tile part each (their lengths stated, or the last one's 0:
// it runs to the end marker) and the end marker. The tile data is random
// bytes in which 0xFF is followed by less than 0x90, with a start-of-packet
// segment whose packet number holds 0xFF 0x95.
struct J2kForm {
    bool lastTileOpen = false;
    uint16_t lastTile = 1;   // the tile the last tile part names
    uint8_t dataMarker = 0;  // a marker put into the last tile's data
    uint16_t sizLength = 41;
};
Bytes J2k(const J2kForm& form = {})
{
    Bytes b;
    AppendBe(b, 0xFF4F, 2);
    AppendBe(b, 0xFF51, 2);
    AppendBe(b, form.sizLength, 2);
    // Capabilities; the image, its origin, the tile and the tile grid's
    // origin; one component of 8 bits, not subsampled.
    AppendBe(b, 0, 2);
    for (uint32_t v : {64u, 32u, 0u, 0u, 32u, 32u, 0u, 0u}) AppendBe(b, v, 4);
    AppendBe(b, 1, 2);
    Append(b, Bytes{7, 1, 1});
    // The coding style, and a comment holding bytes that in the tile data
    // would be markers.
    AppendBe(b, 0xFF52, 2);
    AppendBe(b, 12, 2);
    Append(b, Bytes{0, 0, 0, 1, 0, 5, 4, 4, 0, 0});
    AppendBe(b, 0xFF64, 2);
    AppendBe(b, 9, 2);
    Append(b, ToBytes(std::string("\0\1\xFF\xD9\xFF\x90\x41", 7)));
    for (uint16_t tile : {uint16_t(0), form.lastTile}) {
        const bool last = tile == form.lastTile;
        Bytes data = RandomBytes(last ? 900 : 700, 40 + tile);
        for (size_t i = 0; i + 1 < data.size(); ++i)
            if (data[i] == 0xFF) data[i + 1] &= 0x7F;
        if (data.back() == 0xFF) data.back() = 0;
        if (last) {
            const Bytes sop = {0xFF, 0x91, 0x00, 0x04, 0xFF, 0x95, 0x12};
            data.insert(data.begin() + 300, sop.begin(), sop.end());
            data.insert(data.begin() + 500, {0xFF, 0x92});
            if (form.dataMarker != 0) data.insert(data.begin() + 600, {0xFF, form.dataMarker});
        }
        AppendBe(b, 0xFF90, 2);
        AppendBe(b, 10, 2);
        AppendBe(b, tile, 2);
        AppendBe(b, last && form.lastTileOpen ? 0 : 12 + 2 + data.size(), 4);
        Append(b, Bytes{0, 1});
        AppendBe(b, 0xFF93, 2);
        Append(b, data);
    }
    AppendBe(b, 0xFFD9, 2);
    return b;
}

// A JP2 file: signature, file type, header, a vendor box, the codestream box
// (its length stated, in the 8-byte field, or 0: to the file's end) and,
// when the codestream box is sized, an XML box after it.
enum class Jp2Box { kSized, kLarge, kOpen };
Bytes Jp2(Jp2Box box, const Bytes& codestream = J2k())
{
    Bytes b = IsoBox("jP  ", Bytes{0x0D, 0x0A, 0x87, 0x0A});
    Append(b, IsoBox("ftyp", ToBytes(std::string("jp2 \0\0\0\0jp2 ", 12))));
    Append(b, IsoBox("jp2h", IsoBox("ihdr", Bytes{0, 0, 0, 32, 0, 0, 0, 64, 0, 1, 7, 7, 0, 0})));
    Append(b, IsoBox("uuid", RandomBytes(40, 41)));
    if (box == Jp2Box::kOpen) {
        AppendBe(b, 0, 4);
        Append(b, "jp2c");
        Append(b, codestream);
        return b;
    }
    Append(b, IsoBox("jp2c", codestream, box == Jp2Box::kLarge));
    Append(b, IsoBox("xml ", ToBytes("<a/>")));
    return b;
}

ParserMaker Maker(FileTypeParserCreatorFn create)
{
    return [create] { return create(nullptr, CBufRef(), 0); };
}

struct Case {
    const char* name;
    FileTypeParserCreatorFn create;
    Bytes file;
    bool refused = false;  // a header its format does not allow: no file (type 0)
};

Bytes FollowedByJunk(const Bytes& file, uint32_t seed)
{
    Bytes b = file;
    Append(b, RandomBytes(40000, seed));
    return b;
}

// The files of each format, at the ends their structure states.
std::vector<Case> EndCases()
{
    return {
        {"WAV", CreateParserRiff, Riff(false, "RIFF", "WAVE", 1000)},
        {"RIFF odd chunk", CreateParserRiff, Riff(false, "RIFF", "AVI ", 999)},
        {"AIFF", CreateParserIff, Riff(true, "FORM", "AIFF", 777)},
        {"BMP 40", CreateParserBmp, Bmp(40, 33, 20, 24)},
        {"BMP top-down", CreateParserBmp, Bmp(40, 7, -5, 1)},
        {"BMP 12", CreateParserBmp, Bmp(12, 9, 9, 8)},
        {"BMP 124", CreateParserBmp, Bmp(124, 16, 16, 32)},
        {"PNG", CreateParserPng, Png(3000)},
        {"GIF", CreateParserGif, Gif(true)},
        {"GIF without table", CreateParserGif, Gif(false)},
        {"GZip", CreateParserGzip, format_cases::GzipMember(RandomBytes(100000, 11))},
        {"GZip of text", CreateParserGzip, format_cases::GzipMember(Bytes(300000, 'a'))},
        {"Cabinet", CreateParserCab, Cab()},
        {"7-Zip", CreateParser7z, SevenZip()},
        {"Shockwave", CreateParserSwf, Swf()},
        {"ISO media", CreateParserIsoMedia, IsoMedia(true)},
        {"Ogg, two streams", CreateParserOgg, Ogg()},
        {"ASF", CreateParserAsf, Asf()},
        {"FLV", CreateParserFlv, Flv()},
        {"MPEG-2 program stream", CreateParserMpegPs, MpegPs(false, true)},
        {"MPEG-1 program stream without end code", CreateParserMpegPs, MpegPs(true, false)},
        {"icon", CreateParserIcon, Icon()},
        {"MIDI", CreateParserMidi, Midi()},
        {"Photoshop, packed", CreateParserPsd, Psd(1)},
        {"Photoshop, raw", CreateParserPsd, Psd(0)},
        {"TAR", CreateParserTar, Tar()},
        {"FLAC", CreateParserFlac, Flac()},
        {"BZip2", CreateParserBzip2, Bzip2(1)},
        {"BZip2, two streams", CreateParserBzip2, Bzip2(2)},
        {"JP2", CreateParserJp2, Jp2(Jp2Box::kSized)},
        {"JP2, large codestream box", CreateParserJp2, Jp2(Jp2Box::kLarge)},
        {"JP2, codestream box to the file's end", CreateParserJp2, Jp2(Jp2Box::kOpen)},
        {"JP2, last tile part to the end marker", CreateParserJp2, Jp2(Jp2Box::kOpen, J2k({.lastTileOpen = true}))},
    };
}

// Whatever follows: random bytes, or the zeros of free space (a volume's
// last file, its clusters to the end cleared).
TEST(LengthParsers, EachFormatEndsWhereItsStructureSays)
{
    const std::vector<Case> cases = EndCases();
    for (const Case& c : cases) {
        for (bool zeros : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (zeros ? ", zeros after" : ""));
            Bytes data = c.file;
            Append(data, Bytes(40000, 0));
            const FeedResult r =
                ExpectSplitInvariant(Maker(c.create), kType, zeros ? data : FollowedByJunk(c.file, 21));
            EXPECT_EQ(r.answer, kFeedEndFound);
            EXPECT_EQ(r.fileSize, c.file.size());
            EXPECT_EQ(r.typeId, kType);
        }
    }
}

// A structure that fails its check keeps the type and gives no size, so
// that the scanner follows the find as one without parser; one that fails
// at its header (its first element, nothing checked yet) rejects the file,
// so that a signature in random bytes is no find.
TEST(LengthParsers, ABrokenStructureLeavesTheEndUnknown)
{
    auto damaged = [](Bytes b, size_t at, uint8_t value) {
        b[at] = value;
        return b;
    };
    Bytes riffZero = Riff(false, "RIFF", "WAVE", 100);
    Put32(riffZero, 4, 0);
    Bytes riffShort = Riff(false, "RIFF", "WAVE", 100);
    Put32(riffShort, 4, 40);  // the data chunk runs past the form's end
    Bytes bmpBig = Bmp(40, 33, 20, 24);
    Put32(bmpBig, 2, 17u << 30);
    Bytes bmpSmall = Bmp(40, 33, 20, 24);
    Put32(bmpSmall, 2, 100);
    // The synthetic JP2's box before the codestream box, the codestream box,
    // and the first tile part of its codestream (after SOC, SIZ, COD and COM).
    constexpr size_t kJp2Uuid = 62, kJp2Codestream = 110, kJp2FirstTilePart = kJp2Codestream + 8 + 2 + 43 + 14 + 11;
    Bytes pngLong = Png(100);
    Put32(pngLong, 33, 0x80000000u, true);  // the length of the chunk after IHDR
    // An MP3's padding where the end chunk stood: "UUUU", 0x55555555 bytes.
    Bytes pngPadding = Png(100);
    std::fill(pngPadding.end() - 12, pngPadding.end(), uint8_t(0x55));
    const Case cases[] = {
        {"RIFF size 0", CreateParserRiff, riffZero},
        {"RIFF chunk past the end", CreateParserRiff, riffShort},
        {"RIFF chunk id", CreateParserRiff, damaged(Riff(false, "RIFF", "WAVE", 100), 12, 1), true},
        {"BMP 17 GB", CreateParserBmp, bmpBig, true},
        {"BMP smaller than its picture", CreateParserBmp, bmpSmall, true},
        {"BMP planes", CreateParserBmp, damaged(Bmp(40, 33, 20, 24), 26, 2), true},
        {"BMP no width", CreateParserBmp, damaged(damaged(Bmp(40, 1, 20, 24), 18, 0), 19, 0), true},
        {"PNG first chunk", CreateParserPng, damaged(Png(100), 12, 'X'), true},
        {"PNG chunk type", CreateParserPng, damaged(Png(100), 33 + 4, '1')},
        {"PNG chunk length", CreateParserPng, pngLong},
        {"PNG chunk of no critical type a decoder knows", CreateParserPng, pngPadding},
        {"GIF block", CreateParserGif, damaged(Gif(true), 6 + 7 + 12, 0x55)},
        {"Cabinet version", CreateParserCab, damaged(Cab(), 25, 2), true},
        {"7-Zip header CRC", CreateParser7z, damaged(SevenZip(), 13, 0x55), true},
        {"ISO media box to the file's end", CreateParserIsoMedia, damaged(IsoMedia(true), 3, 0), true},
        {"ISO media without a movie", CreateParserIsoMedia, IsoMedia(false)},
        {"ISO media, a movie box name and no box after it", CreateParserIsoMedia, IsoBox("moov", RandomBytes(100, 42)),
         true},
        {"Ogg page missing", CreateParserOgg, Ogg(true)},
        {"ASF size past its objects", CreateParserAsf, Asf(100)},
        {"FLV first back size", CreateParserFlv, Flv(true)},
        {"MPEG elementary stream", CreateParserMpegPs, damaged(MpegPs(false, true), 3, 0xB3), true},
        {"icon image inside the directory", CreateParserIcon, Icon(20)},
        {"MIDI chunk id", CreateParserMidi, Midi(true)},
        {"Photoshop, ZIP data", CreateParserPsd, Psd(2)},
        {"TAR checksum", CreateParserTar, Tar(1)},
        {"FLAC last frame CRC", CreateParserFlac, Flac(true)},
        {"FLAC first block not the stream information", CreateParserFlac, damaged(Flac(), 4, 0x05), true},
        {"Shockwave frame rectangle's left edge", CreateParserSwf, damaged(Swf(), 9, 0x40), true},
        {"BZip2 level", CreateParserBzip2, Bzip2(1, '0'), true},
        {"JP2 signature", CreateParserJp2, damaged(Jp2(Jp2Box::kSized), 8, 0x0A), true},
        {"JP2 box to the file's end before the codestream", CreateParserJp2,
         damaged(Jp2(Jp2Box::kSized), kJp2Uuid + 3, 0)},
        {"JP2 box shorter than its header", CreateParserJp2, damaged(Jp2(Jp2Box::kSized), kJp2Uuid + 3, 4)},
        {"JP2 codestream box without a codestream", CreateParserJp2,
         damaged(Jp2(Jp2Box::kSized), kJp2Codestream + 8, 0)},
        {"JP2 codestream's image header length", CreateParserJp2, Jp2(Jp2Box::kOpen, J2k({.sizLength = 44}))},
        {"JP2 tile part of no tile", CreateParserJp2, Jp2(Jp2Box::kOpen, J2k({.lastTile = 2}))},
        {"JP2 marker in the tile data", CreateParserJp2,
         Jp2(Jp2Box::kOpen, J2k({.lastTileOpen = true, .dataMarker = 0xA0}))},
        {"JP2 tile part ending inside the tile's data", CreateParserJp2,
         damaged(Jp2(Jp2Box::kOpen), kJp2FirstTilePart + 6 + 2, 0x01)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = FollowedByJunk(c.file, 22);
        const FeedResult r = ExpectSplitInvariant(Maker(c.create), kType, data);
        EXPECT_EQ(r.answer, kFeedStop);
        EXPECT_EQ(r.fileSize, 0u);
        EXPECT_EQ(r.typeId, c.refused ? 0u : kType);
        std::unique_ptr<CRFTParser> parser(Maker(c.create)());
        parser->Feed(0, Span(data));
        EXPECT_TRUE(parser->endUnknown);
    }
}

// A movie's start checks out by its file type box (brands of printable
// characters in whole fields) and a top-level box after it, however soon
// the boxes after them break off (its movie box overwritten).
TEST(LengthParsers, AnIsoMediaFileTypeBoxAndABoxAfterItCheckTheStart)
{
    Bytes oddBrand = IsoMedia(false);
    oddBrand[9] = 0x01;
    Bytes shortField = IsoBox("ftyp", ToBytes(std::string("isom\0\0\2\0isomiso", 15)));
    Append(shortField, IsoBox("free", {}));
    const struct {
        const char* name;
        Bytes head;
        bool checked;
    } cases[] = {
        {"a cut movie", IsoMedia(false), true},
        {"a major brand of a control character", oddBrand, false},
        {"a brand field cut short", shortField, false},
        {"a file type box alone", IsoBox("ftyp", ToBytes(std::string("isom\0\0\2\0isom", 12))), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = FollowedByJunk(c.head, 22);
        std::unique_ptr<CRFTParser> parser(CreateParserIsoMedia(nullptr, CBufRef(), 0));
        parser->typeId = kType;
        EXPECT_EQ(parser->Feed(0, Span(data)), kFeedStop);
        EXPECT_EQ(parser->startChecked, c.checked);
    }
}

// The end mark search: the last "%%EOF" with its line end, whatever the
// pieces, and a mark that no line follows.
TEST(LengthParsers, PdfEndsAtTheLastMarkSeen)
{
    const ParserMaker make = Maker(CreateParserPdf);
    for (const char* lineEnd : {"\n", "\r\n", "\r", ""}) {
        for (bool update : {false, true}) {
            SCOPED_TRACE(std::string("line end ") + std::to_string(std::strlen(lineEnd)) + (update ? ", updated" : ""));
            const Bytes file = Pdf(lineEnd, update);
            Bytes data = file;
            Append(data, "x\n%%EO");  // no mark: a cut one
            const FeedResult r = ExpectSplitInvariant(make, kType, data);
            EXPECT_EQ(r.answer, kFeedContinue);
            EXPECT_EQ(r.fileSize, file.size());
            EXPECT_EQ(r.typeId, kType);
        }
    }
    // Marks that end no trailer: in a stream, after a "startxref" whose
    // offset lies past it, without an offset: the end stays at the last
    // trailer's mark.
    for (const char* after :
         {"stream\n%%EOF\nendstream\n", "startxref\n99999\n%%EOF\n", "startxref\n%%EOF\n", "startxref 5x %%EOF\n"}) {
        SCOPED_TRACE(after);
        const Bytes file = Pdf("\n", true);
        Bytes data = file;
        Append(data, after);
        const FeedResult r = ExpectSplitInvariant(make, kType, data);
        EXPECT_EQ(r.fileSize, file.size());
    }
    std::unique_ptr<CRFTParser> parser(make());
    EXPECT_TRUE(parser->endAtLastMark);
    const Bytes none = ToBytes("%PDF-1.4\n%%EOX %EOF %%EO");
    EXPECT_EQ(parser->Feed(0, Span(none)), kFeedContinue);
    EXPECT_EQ(parser->fileSize, 0u);
}

// A header line that is no document's (no version, or other bytes where
// its line ends: the signature in random bytes) rejects the file.
TEST(LengthParsers, PdfIsADocumentOnlyAfterItsHeaderLine)
{
    const struct {
        const char* head;
        bool document;
    } cases[] = {
        {"%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", true},
        {"%PDF-2.0\r\n", true},
        {"%PDF-1.7 %comment\n", true},
        {"%PDF-1.4%\xE2\xE3\n", true},
        {"%PDF-x.4\n", false},
        {"%PDF-14\n\n", false},
        {"%PDF-1.4\x9C\x17\n", false},
        {"%PDF-\x8E\x01\x7F\xD0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        Bytes data = ToBytes(c.head);
        Append(data, RandomBytes(4000, 23));
        std::unique_ptr<CRFTParser> parser(CreateParserPdf(nullptr, CBufRef(), 0));
        parser->typeId = kType;
        EXPECT_EQ(parser->Feed(0, Span(data)), c.document ? kFeedContinue : kFeedStop);
        EXPECT_EQ(parser->typeId, c.document ? kType : 0u);
    }
}

// A file held in a document starts on the line after a "stream" keyword
// (CR LF or LF): a line end after other bytes, one in 128 random ones, is
// no sign of one, and a start after it ends the document's guess.
TEST(LengthParsers, PdfHoldsAFileOnlyOnTheLineAfterAStreamKeyword)
{
    std::unique_ptr<CRFTParser> parser(CreateParserPdf(nullptr, CBufRef(), 0));
    const struct {
        const char* before;  // the 8 bytes before the file's start
        bool may;
    } cases[] = {
        {"stream\r\n", true},     {"\nstream\n", true},
        {">stream\n", true},      {"\x0f\x02r\xc6\x1a\x81\xa4\n", false},
        {"\xff\nstrea\n", false}, {"\x1d\x89 \xb9\\x\r\r", false},
        {"xstream\r", false},     {"streams\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        ASSERT_EQ(std::strlen(c.before), 8u);
        EXPECT_EQ(parser->MayEmbedAfter(reinterpret_cast<const uint8_t*>(c.before), 8), c.may);
    }
}

// Every length parser of the built-in parser list has cases: those above, a
// test file of its own beside this one (formats/tests/<format>_test.cpp for
// formats/<format>.h), or, for a parser that only marks an end, a test of
// its own.
TEST(LengthParsers, EveryListedLengthParserHasCases)
{
    static const std::string kFormats = "engine/filetypes/formats/";
    std::set<FileTypeParserCreatorFn> tested;
    for (const Case& c : EndCases()) tested.insert(c.create);
    uint32_t listed = 0;
    for (const BuiltinParser& parser : kBuiltinParsers) {
        const std::string header = parser.header;
        if (header.compare(0, kFormats.size(), kFormats) != 0) continue;
        ++listed;
        std::unique_ptr<CRFTParser> made(parser.create(nullptr, CBufRef(), 0));
        ASSERT_NE(made, nullptr) << parser.name;
        const std::string stem = header.substr(kFormats.size(), header.size() - kFormats.size() - 2);
        const std::string own = std::string(QM_SOURCE_DIR) + "/" + kFormats + "tests/" + stem + "_test.cpp";
        std::FILE* file = std::fopen(own.c_str(), "r");
        const bool ownTests = file != nullptr;
        if (file != nullptr) std::fclose(file);
        EXPECT_TRUE(tested.count(parser.create) != 0 || made->endAtLastMark || ownTests)
            << parser.name << " has no case";
    }
    EXPECT_GT(listed, 0u);
}

}  // namespace
