// A Windows 9x transport for tests: a VxD with IOS device records, BIOS
// units and one disk image per device, and a VWIN32 device answering the
// block-device IOCTLs and sector transfers over a volume image. Every call
// is recorded with its decoded packet so tests can check the encoding.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/drives/w9x_device_calls.h"
#include "engine/drives/w9x_records.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/byte_reader.h"
#include "engine/runtime/byte_writer.h"
#include "engine/runtime/log_dispatcher.h"
#include "platform/win32/last_error.h"
#include "platform/win32/w9x_transport.h"
#include "platform/win32/win_errors.h"

namespace w9x_test {

constexpr uint32_t kSector = 512;

inline uint32_t Dword(IRInfos* infos, InfoId id, uint32_t absent = 0xDEADBEEF)
{
    uint32_t value = absent;
    QueryInfoDword(infos, id, value);
    return value;
}

// A UTF-16 text info up to its terminator.
inline std::u16string Text(IRInfos* infos, InfoId id)
{
    CInfoBytes bytes(infos, id);
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.Count(); i += 2) {
        const char16_t c = char16_t(bytes.Data()[i] | (bytes.Data()[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

// An IOS device record as the VxD lays it out.
struct RecordSpec {
    bool physical = true;
    uint32_t bytesPerSector = 512;
    uint32_t extWord = 1;
    uint8_t bus = 0;
    uint8_t typeOrLetter = 0;  // physical: IOS device type; logical: letter index
    uint8_t biosUnit = 255;
    uint32_t partitionStart = 0;
    uint8_t partitionType = 0;
    uint32_t heads = 16, cylinders = 100, sectorsPerTrack = 63;
    const char* vendor = "";
    const char* product = "";
    const char* deviceName = "";
    uint32_t thisDcb = 0x1000, physDcb = 0x2000;
};

inline void PutText(std::vector<uint8_t>& r, size_t at, size_t width, const char* text)
{
    for (size_t i = 0; i < width && text[i] != 0; ++i) r[at + i] = uint8_t(text[i]);
}

inline std::vector<uint8_t> Int13Params(uint32_t bytesPerSector, uint32_t heads, uint32_t cylinders,
                                        uint32_t sectorsPerTrack, uint32_t total, uint16_t revision)
{
    ByteWriter w;
    for (uint32_t v : {bytesPerSector, heads, cylinders, sectorsPerTrack, total, 0u}) w.WriteU32(v);
    w.WriteU16(revision);
    return std::vector<uint8_t>(w.Data(), w.Data() + w.Size());
}

inline std::vector<uint8_t> IosRecord(const RecordSpec& s)
{
    std::vector<uint8_t> r(kIosDeviceRecordSize, 0);
    ByteWriter w;
    for (uint32_t v : {uint32_t(s.physical ? 1 : 0), s.thisDcb, s.physDcb, s.bytesPerSector, 0x77u, s.extWord})
        w.WriteU32(v);
    w.WriteU8(s.bus);
    w.WriteU8(s.typeOrLetter);
    if (s.physical) {
        w.WriteU8(s.biosUnit);
    } else {
        w.WriteU32(s.partitionStart);
        w.WriteU8(s.partitionType);
    }
    std::memcpy(r.data(), w.Data(), w.Size());
    if (s.physical) {
        const auto g = Int13Params(s.bytesPerSector, s.heads, s.cylinders, s.sectorsPerTrack,
                                   s.heads * s.cylinders * s.sectorsPerTrack, 0x21);
        std::memcpy(r.data() + 35, g.data(), g.size());
    }
    r[83] = 2;
    r[84] = 5;
    r[85] = 1;
    PutText(r, 87, 8, s.vendor);
    PutText(r, 95, 16, s.product);
    PutText(r, 111, 4, "1.0");
    PutText(r, 115, 8, s.deviceName);
    return r;
}

// Sector n of a test image holds the byte (n + 1) & 0xFF throughout.
inline std::vector<uint8_t> PatternImage(uint32_t sectors, uint32_t sectorSize = kSector)
{
    std::vector<uint8_t> image(size_t(sectors) * sectorSize);
    for (uint32_t n = 0; n < sectors; ++n)
        std::memset(image.data() + size_t(n) * sectorSize, int((n + 1) & 0xFF), sectorSize);
    return image;
}

struct HdioCall {
    uint32_t code;
    std::vector<uint8_t> in;
    uint32_t outSize;
};

struct VwinCall {
    uint32_t code;
    RegisterBlock in;
    // For sector transfers: the decoded DiskIoPacket.
    uint32_t start = 0;
    uint16_t count = 0;
};

class FakeW9xTransport final : public IW9xTransport {
public:
    bool hdioOpen = true;
    bool vwin32Open = true;
    uint8_t caps[kHdioCapabilitiesSize] = {0, 0, 0, 0, kHdioCapIos, 0, 0, 0};
    bool capsAnswer = true;
    std::vector<std::vector<uint8_t>> records;
    std::map<uint32_t, std::vector<uint8_t>> images;      // by IOS device index
    std::map<uint8_t, std::vector<uint8_t>> int13;        // parameters by BIOS unit
    std::map<uint8_t, std::vector<uint8_t>> int13Images;  // data by BIOS unit
    uint32_t transferError = 0;                           // a VxD transfer fails with it
    std::vector<HdioCall> hdioCalls;

    // VWIN32: the volume behind every drive number.
    std::vector<uint8_t> volume;
    uint8_t mapUnit = 0x81;
    uint64_t mapPartitionStart = 63;
    uint32_t paramsTotal = 0;                          // 32-bit total sectors of the device parameters
    std::function<bool(const RegisterBlock&)> refuse;  // a call refused with carry set
    uint32_t refuseEax = 0x0207;
    std::vector<VwinCall> vwinCalls;

    bool IsHdioOpen() noexcept override { return hdioOpen; }
    int32_t HdioControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize) noexcept override
    {
        const auto* bytes = static_cast<const uint8_t*>(in);
        hdioCalls.push_back({code, std::vector<uint8_t>(bytes, bytes + inSize), outSize});
        auto fail = [](uint32_t error) {
            SetLastError(error);
            return 0;
        };
        auto give = [&](const std::vector<uint8_t>& data) {
            const uint32_t n = uint32_t(data.size()) < outSize ? uint32_t(data.size()) : outSize;
            std::memcpy(out, data.data(), n);
            return int32_t(n);
        };
        ByteReader reader(in, inSize);
        switch (code) {
        case kHdioCapabilities:
            return capsAnswer ? give(std::vector<uint8_t>(caps, caps + 8)) : fail(ERROR_GEN_FAILURE);
        case kHdioIosCount: {
            ByteWriter w;
            w.WriteU32(uint32_t(records.size()));
            return give(std::vector<uint8_t>(w.Data(), w.Data() + 4));
        }
        case kHdioIosRecord: {
            const uint32_t index = reader.ReadU32();
            return index < records.size() ? give(records[index]) : fail(ERROR_GEN_FAILURE);
        }
        case kHdioInt13Params: {
            auto it = int13.find(bytes[0]);
            return it != int13.end() && inSize == 2 && bytes[1] == 1 ? give(it->second) : fail(ERROR_GEN_FAILURE);
        }
        case kHdioIosRead:
        case kHdioIosWrite:
        case kHdioInt13Read:
        case kHdioInt13Write: {
            const uint64_t sector = reader.ReadU64();
            const uint32_t count = reader.ReadU32();
            std::vector<uint8_t>* image = nullptr;
            if (code == kHdioIosRead || code == kHdioIosWrite) {
                auto it = images.find(reader.ReadU32());
                image = it != images.end() ? &it->second : nullptr;
            } else {
                auto it = int13Images.find(reader.ReadU8());
                image = it != int13Images.end() ? &it->second : nullptr;
            }
            if (transferError != 0) return fail(transferError);
            const uint64_t at = sector * kSector;
            if (image == nullptr || outSize != count * kSector || at + outSize > image->size())
                return fail(ERROR_GEN_FAILURE);
            if (code == kHdioIosWrite || code == kHdioInt13Write)
                std::memcpy(image->data() + at, out, outSize);
            else
                std::memcpy(out, image->data() + at, outSize);
            return int32_t(outSize);
        }
        case kHdioAtaCommand:
            std::memset(out, 0xA5, outSize);
            return int32_t(outSize);
        default:
            return fail(ERROR_INVALID_FUNCTION);
        }
    }

    bool IsVwin32Open() noexcept override { return vwin32Open; }
    BOOL Vwin32Control(uint32_t code, uint8_t registers[28], const W9xMemoryRef* memory,
                       uint32_t memoryCount) noexcept override
    {
        RegisterBlock block = DecodeRegisterBlock(registers);
        VwinCall call{code, block};
        auto finish = [&](bool ok) {
            if (!ok) {
                block.flags |= 1;
                block.eax = refuseEax;
            }
            EncodeRegisterBlock(block, registers);
            vwinCalls.push_back(call);
            return TRUE;
        };
        if (refuse && refuse(block)) return finish(false);
        if (code == kVwin32DiocIoctl) {
            if (block.ecx == 0x086F && memoryCount == 1 && memory[0].address == block.edx) {
                auto* map = static_cast<uint8_t*>(memory[0].data);
                map[3] = mapUnit;
                ByteWriter w;
                w.WriteU64(mapPartitionStart);
                std::memcpy(map + 8, w.Data(), 8);
            } else if (block.ecx == 0x0860 && memoryCount == 1 && memory[0].address == block.edx) {
                auto* params = static_cast<uint8_t*>(memory[0].data);
                params[7] = 0x00;
                params[8] = 0x02;  // 512 bytes per sector
                ByteWriter w;
                w.WriteU32(paramsTotal);
                std::memcpy(params + 28, w.Data(), 4);
            }
            return finish(true);
        }
        const bool transfer = code == kVwin32DiocInt25 || code == kVwin32DiocInt26 ||
                              (code == kVwin32DiocDriveInfo && block.eax == 0x7305);
        if (!transfer || memoryCount != 2 || memory[0].address != block.ebx) return finish(false);
        ByteReader packet(memory[0].data, kDiskIoPacketSize);
        call.start = packet.ReadU32();
        call.count = packet.ReadU16();
        const uint32_t address = packet.ReadU32();
        const uint64_t at = uint64_t(call.start) * kSector;
        const uint64_t bytes = uint64_t(call.count) * kSector;
        if (address != memory[1].address || bytes > memory[1].size || at + bytes > volume.size()) return finish(false);
        const bool write = code == kVwin32DiocInt26 || (code == kVwin32DiocDriveInfo && block.esi == 0x6001);
        if (write)
            std::memcpy(volume.data() + at, memory[1].data, size_t(bytes));
        else
            std::memcpy(memory[1].data, volume.data() + at, size_t(bytes));
        return finish(true);
    }

    size_t CountHdio(uint32_t code) const
    {
        size_t n = 0;
        for (const auto& c : hdioCalls) n += c.code == code ? 1 : 0;
        return n;
    }
};

// The engine log's lines while it lives.
struct LogLines {
    static inline std::mutex mutex;
    static inline std::vector<std::u16string> lines;
    static void Sink(uint32_t, const char16_t* text) noexcept
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.emplace_back(text);
    }
    int32_t index;
    LogLines()
    {
        lines.clear();
        index = AddLogSink(&Sink, nullptr, 1);
    }
    ~LogLines() { RemoveLogSink(index); }
};

// Installs a fake transport for the scope of a test.
struct ScopedTransport {
    FakeW9xTransport fake;
    ScopedTransport()
    {
        SetW9xTransport(&fake);
        ResetVolumeLockCountsForTest();
    }
    ~ScopedTransport()
    {
        SetW9xTransport(nullptr);
        ResetVolumeLockCountsForTest();
    }
};

}  // namespace w9x_test
