// Builds small framed images in memory for the image-object tests: info
// records of objects, their info frames, index entries and the object
// table, written the way the image builder writes them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <functional>

#include "engine/images/archive_builder.h"
#include "engine/images/framed_image_data.h"
#include "engine/images/framed_image_data_factories.h"
#include "engine/images/tests/memory_archive.h"
#include "engine/objects/info_id.h"

namespace img_test {

struct InfoValue {
    InfoId id;
    std::vector<uint8_t> bytes;
};

inline InfoValue Dword(InfoId id, uint32_t v)
{
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return {id, b};
}
inline InfoValue Qword(InfoId id, uint64_t v)
{
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &v, 8);
    return {id, b};
}
inline InfoValue Text(InfoId id, const std::u16string& text)
{
    std::vector<uint8_t> b;
    for (char16_t c : text) {
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
    }
    b.insert(b.end(), 2, 0);
    return {id, b};
}
inline InfoValue List(InfoId id, const std::vector<uint32_t>& items)
{
    std::vector<uint8_t> b(items.size() * 4);
    if (!items.empty()) std::memcpy(b.data(), items.data(), b.size());
    return {id, b};
}
inline InfoValue Bytes(InfoId id, const std::vector<uint8_t>& bytes) { return {id, bytes}; }

// The record stream of one object (the info importer's format).
inline std::vector<uint8_t> InfoRecords(uint32_t objectIndex, const std::vector<InfoValue>& values)
{
    std::vector<uint8_t> out;
    auto put = [&](const void* p, size_t n) {
        out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    for (const InfoValue& v : values) {
        const uint64_t id = v.id;
        const uint32_t flags = 0, size = uint32_t(v.bytes.size());
        put(&objectIndex, 4);
        put(&id, 8);
        put(&flags, 4);
        put(&size, 4);
        put(v.bytes.data(), v.bytes.size());
    }
    const uint64_t id = 0;
    const uint32_t flags = 0, end = 0xFFFFFFFF;
    put(&objectIndex, 4);
    put(&id, 8);
    put(&flags, 4);
    put(&end, 4);
    return out;
}

struct FixtureObject {
    uint32_t index;     // importer index written into the records
    uint32_t number;    // object number in the table
    uint8_t indexKind;  // 0: no data; 0x90, 0x91 or 0x92
    std::vector<InfoValue> infos;
};

// Writes the objects' info frames (compressed, not enciphered: the
// verifiers in them must be readable before any key is known)
// into the builder's archive; objects with an index kind get their data
// from `data` (a framed object written through the builder) or, without it,
// a fake index entry. Then writes the table.
using ObjectDataWriter = std::function<void(CRFramedImageDataBuilderImp* builder, const FixtureObject& object)>;

inline void FillImage(CRFramedImageDataBuilderImp* builder, const std::vector<FixtureObject>& objects,
                      const uint8_t key[40], const ObjectDataWriter& data = nullptr)
{
    ImgStatus status;
    for (const FixtureObject& object : objects) {
        if (object.indexKind != 0) {
            if (data)
                data(builder, object);
            else
                builder->AddEntry(object.number, object.indexKind, {0, 0});
        }
        const std::vector<uint8_t> records = InfoRecords(object.index, object.infos);
        CImgFrame frame;
        std::memcpy(frame.settings.synchro, key, 8);
        std::memcpy(frame.settings.key, key + 8, 32);
        frame.settings.flags = FRAME_F_ZIP | FRAME_F_CRC32;
        frame.settings.level = 1;
        frame.frameType = 0x98;
        frame.data = records.data();
        frame.dataSize = uint32_t(records.size());
        EXPECT_TRUE(frame.WriteFrame(builder->GetArchive(), &status));
        builder->AddEntry(object.number, 0x98, {frame.frameOffset, frame.frameLength});
    }
    builder->WriteObjectTable(&status);
    EXPECT_EQ(status.code, 0u) << std::hex << status.code;
}

inline std::vector<uint8_t> BuildImage(const std::vector<FixtureObject>& objects, const uint8_t key[40] = nullptr)
{
    static const uint8_t kZero[40] = {};
    std::vector<uint8_t> bytes;
    ImgStatus status;
    CRFramedImageDataBuilderImp* builder =
        CreateImageDataBuilder(&status, new MemoryArchive(&bytes), key != nullptr ? key : kZero);
    FillImage(builder, objects, key != nullptr ? key : kZero);
    delete builder;
    return bytes;
}

// The infos of a session as the image builder writes them.
inline std::vector<InfoValue> SessionInfos(uint32_t stamp)
{
    const std::string digits = std::to_string(stamp);
    return {Dword(DI_OBJ_TYPE, 8), Dword(DI_FLAGS, 0x8F0), Dword(DI_COMPUTER_TYPE, 3),
            Dword(DI_COMP_IMG_SESSIONS, stamp),
            Text(DI_NAME, u"Session " + std::u16string(digits.begin(), digits.end()))};
}

// The same as an image file (one volume) at the path.
inline bool BuildImageFile(const std::string& path, const std::vector<FixtureObject>& objects, const uint8_t key[40],
                           const ObjectDataWriter& data = nullptr)
{
    ImgStatus status;
    const std::u16string wide(path.begin(), path.end());
    CKSIArchiveBuilderImp* archive = CreateArchiveBuilder(
        &status, nullptr, CreateImgFsMakeFiles(wide.c_str(), ImgFsMakeSettings{}), nullptr, ArchiveParams{});
    if (archive == nullptr) return false;
    CRFramedImageDataBuilderImp* builder = CreateFramedImageDataBuilder(&status, archive, key);
    if (builder == nullptr) return false;
    FillImage(builder, objects, key, data);
    delete builder;
    return true;
}

}  // namespace img_test
