// libFuzzer target for the definitions-stream importer and the readers of
// records 16 to 19. The input is either a whole stream or, to reach the
// readers of chunked files and volume sets with parents they can resolve,
// one record of a type chosen by the first byte behind a fixed prefix of a
// memory object and a filled object. Whatever is built is read in pieces,
// mapped, and written out and read back again: the copy must be as large
// and read the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_io_sample.h"
#include "engine/io/chunked_file.h"
#include "engine/io/obj_defs.h"
#include "engine/runtime/byte_writer.h"

namespace {

using fuzz_io::Check;

constexpr uint32_t kReadLimit = 1 << 16;

std::vector<uint8_t> Sample(IRIO* io) { return fuzz_io::Sample(io, kReadLimit); }

void Exercise(IRIO* io)
{
    const std::vector<uint8_t> first = Sample(io);
    IoRegionMapping mapping;
    if (IRIO* parent = io->MapRegion(nullptr, 0, io->GetSize(), &mapping)) parent->Release();

    CRFileObjDefsWriter writer;
    if (!writer.ExportObject(io)) return;
    CRFileObjDefImporter importer(writer.Data(), writer.Size());
    IRIO* copy = importer.Import(nullptr);
    Check(copy != nullptr);
    Check(copy->GetSize() == io->GetSize());
    Check(Sample(copy) == first);
    copy->Release();
}

void ImportAndExercise(const uint8_t* data, size_t size)
{
    CRFileObjDefImporter importer(data, uint32_t(size));
    IRIO* root = importer.Import(nullptr);
    if (root == nullptr) return;
    Exercise(root);
    root->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1 << 20)) return 0;
    if ((data[0] & 0x80) != 0) {
        ImportAndExercise(data + 1, size - 1);
        return 0;
    }
    // A memory object (uid 1) and a filled object (uid 2), then one record
    // of type 16 to 19 whose uid and payload come from the input.
    ByteWriter stream;
    stream.WriteU32(kObjDefMemory);
    stream.WriteU32(64);
    stream.WriteU32(1);
    for (uint32_t i = 0; i < 64; ++i) stream.WriteU8(uint8_t(i * 3));
    stream.WriteU32(kObjDefFilled);
    stream.WriteU32(16);
    stream.WriteU32(2);
    stream.WriteI64(1000);
    stream.WriteU8(1);
    stream.WriteU8(0xAB);
    stream.WriteZeros(6);
    stream.WriteU32(kObjDefFilled + (data[0] & 3));
    stream.WriteU32(uint32_t(size - 1));
    stream.WriteU32(3);
    stream.WriteBytes(data + 1, size - 1);
    Check(stream.Ok());
    ImportAndExercise(stream.Data(), stream.Size());
    return 0;
}
