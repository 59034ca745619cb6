// Framed-object throughput: a mixed object (zeros, text, random) written
// with TImgObjWrite at zlib level 1 with W = 1 and W = 4 encoder threads,
// with and without GOST, into an image file, then read back through the
// image drive (CRDriveAdvancedImageContnuous) in 1 MiB reads; beside it
// one-core zlib compress2 and uncompress of the same 1 MiB blocks.
//
//   image_object_bench [MiB] [folder]     (default 1024 MiB in $TMPDIR or /tmp)
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_container.h"
#include "engine/images/archive_builder.h"
#include "engine/images/framed_image_data_factories.h"
#include "engine/images/framed_object_writer.h"
#include "engine/images/gost.h"
#include "engine/images/images_library.h"
#include "engine/io/io_from_description.h"
#include "engine/io/os_file.h"
#include "engine/objects/if_ptr.h"

namespace {

// The unit of the whole run: the writer's layout, each Append and each Read use one block, and the
// mib counts step through blocks. The offsets are written as shifts by 20, so a new value here has
// to change those shifts with it.
constexpr uint32_t kBlock = 1 << 20;
// Block i of the object is g_blocks[i % 64], on writing and again when ReadImage compares, so
// block 70 must read back as g_blocks[6].
constexpr uint32_t kDistinctBlocks = 64;
const char kPassword[] = "bench";

// The distinct blocks the object cycles through, made once so that making
// them is not timed.
std::vector<std::vector<uint8_t>> g_blocks;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One 1 MiB block of the object: 64 KiB pieces of zeros, text or random.
void FillBlock(uint8_t* block, uint64_t index)
{
    static const char kWords[] = "sector cluster volume record index journal \n";
    // The seed depends on the index alone, so every run builds the same blocks: index 0 is seeded
    // with 1, index 1 with 7920.
    std::mt19937_64 rng(index * 7919 + 1);
    for (uint32_t at = 0; at < kBlock; at += 65536) {
        const int kind = int(rng() % 3);
        for (uint32_t i = 0; i < 65536; ++i) {
            // For text, the generator advances on each byte, but its low three bits count only
            // where i is a multiple of 64: that one byte is taken 0 to 7 places further on in
            // kWords. The modulus leaves out the terminating zero.
            if (kind == 0)
                block[at + i] = 0;
            else if (kind == 1)
                block[at + i] = uint8_t(kWords[(at + i + (rng() & 7) * (i % 64 == 0)) % (sizeof kWords - 1)]);
            else
                block[at + i] = uint8_t(rng() >> 17);
        }
    }
}

// Appends one record: a 20-byte header (index 4, id 8, flags 4, size 4) in host byte order, then
// the value. A record of 4 bytes therefore takes 24.
void PutRecord(std::vector<uint8_t>* out, uint32_t index, uint64_t id, const void* value, uint32_t size)
{
    const uint32_t flags = 0;
    auto put = [&](const void* p, size_t n) {
        out->insert(out->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    put(&index, 4);
    put(&id, 8);
    put(&flags, 4);
    put(&size, 4);
    // Size 0xFFFFFFFF is stored in the header as it is but brings no bytes, so value may be null
    // then, as it may for size 0.
    if (size != 0 && size != 0xFFFFFFFF) put(value, size);
}

// The info frame of the one volume object of the image.
void WriteVolumeInfos(CRFramedImageDataBuilderImp* builder, uint64_t size)
{
    std::vector<uint8_t> records;
    const uint32_t type = 17;
    const char16_t name[] = u"Volume";
    PutRecord(&records, 0, DI_OBJ_TYPE, &type, 4);
    PutRecord(&records, 0, DI_SIZE, &size, 8);
    // sizeof counts the terminating zero: 7 units, 14 bytes.
    PutRecord(&records, 0, DI_NAME, name, sizeof name);
    PutRecord(&records, 0, 0, nullptr, 0xFFFFFFFF);
    CImgFrame frame;
    frame.settings.flags = FRAME_F_ZIP | FRAME_F_CRC32;
    frame.frameType = 0x98;
    // Taken only after the last PutRecord, since a growing vector may move its bytes; records must
    // also outlive WriteFrame.
    frame.data = records.data();
    frame.dataSize = uint32_t(records.size());
    ImgStatus status;
    frame.WriteFrame(builder->GetArchive(), &status);
    // The entry needs the place and length of the frame, so it follows WriteFrame. Object 1 is the
    // objectId that WriteImage gives the writer.
    builder->AddEntry(1, 0x98, {frame.frameOffset, frame.frameLength});
}

// Writes a whole image and returns the seconds spent creating the writer, appending and finishing.
// Builder setup, the info frame and the object table are outside the timing. A failure ends the
// process.
double WriteImage(const std::string& path, uint64_t mib, bool gost, uint32_t workers)
{
    std::remove(path.c_str());
    SetFramedWriterWorkerLimit(workers);
    const std::u16string wide(path.begin(), path.end());
    ImgStatus status;
    CKSIArchiveBuilderImp* archive = CreateArchiveBuilder(
        &status, nullptr, CreateImgFsMakeFiles(wide.c_str(), ImgFsMakeSettings{}), nullptr, ArchiveParams{});
    uint8_t key[40];
    DeriveFrameKey(kPassword, sizeof kPassword, key);  // with its zero, as the image computer derives it
    CRFramedImageDataBuilderImp* builder = CreateFramedImageDataBuilder(&status, archive, key);
    if (builder == nullptr) {
        std::fprintf(stderr, "cannot create %s: %08X\n", path.c_str(), status.code);
        std::exit(1);
    }
    FramedWriterParams params;
    // The 40 derived bytes are split here: the first 8 are the synchro, the other 32 the cipher
    // key. They are filled in for both kinds of run; only FRAME_F_GOST in the flags differs.
    std::memcpy(params.coding.synchro, key, 8);
    std::memcpy(params.coding.key, key + 8, 32);
    params.coding.flags = FRAME_F_ZIP | FRAME_F_CRC32 | (gost ? FRAME_F_GOST : 0);
    params.coding.level = 1;
    params.imageData = builder;
    params.objectId = 1;
    // The object size given here equals what the loop below appends, mib blocks of 1 MiB.
    FramedObjectLayout layout{FramedObjectLayout::Sizes(kBlock, 4096), 0, mib << 20, 0};
    const auto start = std::chrono::steady_clock::now();
    CRFramedObjectWriter* writer = CreateFramedObjectWriter(&status, builder->GetArchive(), params, layout);
    for (uint64_t i = 0; i < mib; ++i) writer->Append(g_blocks[i % kDistinctBlocks].data(), kBlock, &status);
    // Finish comes before the clock is read, so that work the encoder threads still hold after the
    // last Append is counted too.
    writer->Finish(nullptr, 0, &status);
    const double seconds = Seconds(start);
    if (status.code != 0) {
        std::fprintf(stderr, "write failed: %08X\n", status.code);
        std::exit(1);
    }
    delete writer;
    // The volume's infos are entered before WriteObjectTable, so that the table is written with
    // that entry known. The builder is deleted last because both calls use it.
    WriteVolumeInfos(builder, mib << 20);
    builder->WriteObjectTable(&status);
    delete builder;
    SetFramedWriterWorkerLimit(0);
    return seconds;
}

// Makes the I/O of an entry from its infos when the container asks.
class IoMaker final : public CRObj {
public:
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        // The size is checked before the cast, so a record of another length is never read as a
        // query; it goes on to CRObj.
        if (type == kMsgCreateInterfaceObject && record.size == sizeof(SRInterfaceQuery)) {
            auto* query = static_cast<SRInterfaceQuery*>(record.data);
            if (query->id != IID_IRIO) return kMsgNotHandled;
            // The infos are asked for through this object's own QueryInterface. Without them, or
            // when no I/O can be made from them, the result is null and the message counts as not
            // handled.
            if_ptr<IRInfos> infos(static_cast<IRInfos*>(QueryInterface(IID_IRInfos)));
            query->result = infos ? CreateIoFromInfos(infos.get(), query->context) : nullptr;
            return query->result != nullptr ? kMsgHandled : kMsgNotHandled;
        }
        return CRObj::HandleMessage(type, record);
    }
};

// Returns null when memory runs out, as the function is noexcept.
IRInterface* MakeIoMaker() noexcept { return static_cast<IRObj*>(new (std::nothrow) IoMaker()); }

// Opens the image through a drive array, reads the object in order and returns the seconds of that
// loop. The comparison with g_blocks lies inside the timing.
double ReadImage(const std::string& path, uint64_t mib, uint64_t* checksum)
{
    IRDriveArray* array = CreateDriveArray();
    const std::u16string wide(path.begin(), path.end());
    IRInfosRW* infos = OpenImageFileObject(nullptr, wide.c_str(), kImageOpenDetect, 0, nullptr);
    const char16_t account[] = u"bench";
    // Set before SetDrive hands the infos to the array. The text matches kPassword, zero included,
    // in 16-bit units.
    infos->SetInfo(DI_COMP_ACCOUNT, CBufRef(account, sizeof account), 0, 0);
    uint32_t status = 0;
    array->SetDrive(infos, -1, &status);
    infos->Release();
    IRIO* io = nullptr;
    for (uint32_t i = 0; i < array->GetCount() && io == nullptr; ++i) {
        // Takes the first entry that has an image object number and no computer type, and goes on
        // to the next if that entry yields no I/O.
        if_ptr<IRInfos> entry(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        if (entry && entry->GetInfoSize(DI_IMG_OBJ_NUM) != kInfoSizeAbsent &&
            entry->GetInfoSize(DI_COMPUTER_TYPE) == kInfoSizeAbsent)
            io = static_cast<IRIO*>(array->GetObject(nullptr, int32_t(i), IID_IRIO));
    }
    if (io == nullptr) {
        std::fprintf(stderr, "the image did not open (%08X)\n", status);
        std::exit(1);
    }
    std::vector<uint8_t> buffer(kBlock);
    CRIoStatus read;
    uint64_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < mib; ++i) {
        // A short read counts as a failure, so mib must be the size the image was written with.
        if (io->Read(buffer.data(), int64_t(i << 20), kBlock, &read) != kBlock) {
            std::fprintf(stderr, "read failed at block %llu: %08X\n", static_cast<unsigned long long>(i),
                         read.statusCode);
            std::exit(1);
        }
        sum += buffer[i % kBlock];
        if (std::memcmp(buffer.data(), g_blocks[i % kDistinctBlocks].data(), kBlock) != 0) {
            std::fprintf(stderr, "block %llu reads back different\n", static_cast<unsigned long long>(i));
            std::exit(1);
        }
    }
    const double seconds = Seconds(start);
    io->Release();
    array->Release();
    *checksum = sum;
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = argc > 2 ? argv[2] : (tmp != nullptr ? tmp : "/tmp");
    RegisterImagesLibrary();
    // Set before ReadImage creates its array, so that entries asked for IID_IRIO can get their I/O
    // from an IoMaker.
    SetDriveControlMaker(MakeIoMaker);

    g_blocks.resize(kDistinctBlocks, std::vector<uint8_t>(kBlock));
    for (uint32_t i = 0; i < kDistinctBlocks; ++i) FillBlock(g_blocks[i].data(), i);
    // One core of zlib over the same blocks.
    std::vector<uint8_t> packed(compressBound(kBlock)), unpacked(kBlock);
    double zipSeconds = 0, unzipSeconds = 0;
    for (uint64_t i = 0; i < mib; ++i) {
        const std::vector<uint8_t>& block = g_blocks[i % kDistinctBlocks];
        // compress2 takes the buffer's capacity in n and leaves the packed length there, so n is
        // set anew for each block and then serves as the input length of uncompress.
        uLongf n = uLongf(packed.size());
        auto start = std::chrono::steady_clock::now();
        compress2(packed.data(), &n, block.data(), kBlock, 1);
        zipSeconds += Seconds(start);
        uLongf m = kBlock;
        start = std::chrono::steady_clock::now();
        uncompress(unpacked.data(), &m, packed.data(), n);
        unzipSeconds += Seconds(start);
    }
    // MB here are 10^6 bytes: 1024 MiB give about 1073.7.
    const double size = double(mib) * 1.048576;  // MB
    std::printf("object %llu MiB, 1 MiB blocks, 4 KiB units, zlib level 1\n", static_cast<unsigned long long>(mib));
    std::printf("%-28s %10s %10s\n", "", "MB/s", "x zlib");
    std::printf("%-28s %10.0f %10s\n", "zlib compress2, one core", size / zipSeconds, "1.00");
    std::printf("%-28s %10.0f %10s\n", "zlib uncompress, one core", size / unzipSeconds, "1.00");
    for (bool gost : {false, true}) {
        const std::string path = folder + "/qm_object_bench" + (gost ? "_gost" : "") + ".ksm";
        for (uint32_t workers : {1u, 4u}) {
            // Both worker counts write the same path, and WriteImage removes the old file first,
            // so the read below measures the image made with 4 workers.
            const double seconds = WriteImage(path, mib, gost, workers);
            // The last column divides one-core zlib time by this time over the same data: 8 s
            // against 2 s prints 4.00.
            std::printf("write W=%u%-19s %10.0f %10.2f\n", workers, gost ? ", GOST" : "", size / seconds,
                        zipSeconds / seconds);
        }
        uint64_t checksum = 0;
        const double seconds = ReadImage(path, mib, &checksum);
        std::printf("read 1 MiB%-18s %10.0f %10.2f\n", gost ? ", GOST" : "", size / seconds, unzipSeconds / seconds);
        std::remove(path.c_str());
    }
    return 0;
}
