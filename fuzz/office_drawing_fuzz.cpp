// Office drawing records: drawings, drawing groups and blip stores, the
// pictures written into a scratch folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "viewer/converters/office_drawing.h"
#include "fuzz/fuzz_scratch.h"

namespace {

const std::string& Folder()
{
    static const std::string folder = MakeFuzzScratch("office_drawing_fuzz_");
    return folder;
}

struct Seen {
    int references = 0;
    std::vector<std::string> pictures;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DrawingCallbacks callbacks;
    Seen seen;
    callbacks.user = &seen;
    callbacks.pictureReference = [](void* user, int32_t) { ++static_cast<Seen*>(user)->references; };
    callbacks.pictureName = [](void* user, const std::string& name) {
        static_cast<Seen*>(user)->pictures.push_back(name);
    };
    // The first byte picks the walk, the rest is the records.
    if (size == 0) return 0;
    ResetPictureWriter(Folder());
    switch (data[0] % 3) {
    case 0:
        WalkDrawing(data + 1, size - 1, callbacks);
        break;
    case 1:
        WalkDrawingGroup(data + 1, size - 1, callbacks);
        break;
    default:
        WalkBlipStore(data + 1, size - 1, callbacks);
        break;
    }
    FinishPictureWriter();
    // Every picture file written was named first.
    for (const std::string& name : seen.pictures) unlink((Folder() + "/" + name).c_str());
    return 0;
}
