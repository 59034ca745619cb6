// PowerPoint document-stream records: the slide, text and drawing walk.
#include <cstddef>
#include <cstdint>

#include "viewer/converters/ppt_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PptDocument document;
    WalkPptRecords(data, size, document);
    return 0;
}
