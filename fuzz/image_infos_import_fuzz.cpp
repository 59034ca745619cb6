// The info frames of an image and the object table naming them are outside
// data: any bytes must import to info objects or to nothing, never to a
// crash or an unbounded allocation.
#include <cstdint>

#include "engine/images/framed_image_data.h"
#include "engine/images/image_objects_import.h"
#include "fuzz/fuzz_img_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t key[40] = {};
    ImgStatus status;
    CRFramedImageDataReaderImp* table = CreateImageDataReader(&status, new fuzz_img::FuzzArchive(data, size), key);
    if (table == nullptr) return 0;
    CRInfosImporter importer(4096);
    CADynArray<uint32_t> sessions;
    ImportImageObjects(table, &importer, table->GetCodingSettings(), &sessions);
    delete table;
    return 0;
}
