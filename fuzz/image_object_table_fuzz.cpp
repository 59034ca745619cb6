// The object table and its locator at the end of an image are outside
// data: any bytes must load to a table whose lookups stay in bounds, or end
// in a status.
#include <cstdint>

#include "engine/images/framed_image_data.h"
#include "fuzz/fuzz_img_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t key[40] = {};
    ImgStatus status;
    CRFramedImageDataReaderImp* table = CreateImageDataReader(&status, new fuzz_img::FuzzArchive(data, size), key);
    if (table == nullptr) return 0;
    const uint32_t n = table->GetLoadedEntryCount();
    for (uint32_t i = 0; i < n && i < 256; ++i) {
        ImageFrameLocation location;
        uint32_t number = 0;
        uint8_t kind = 0;
        if (table->GetEntry(i, &location, &number, &kind)) table->LocateObject(number, kind, &location);
    }
    table->FindEntry(table->GetLoadedMaxObjectNumber() + 1, 16);
    delete table;
    return 0;
}
