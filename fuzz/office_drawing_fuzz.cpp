// Office drawing records: drawings, drawing groups and blip stores, the
// pictures written into a scratch folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "viewer/converters/office_drawing.h"

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        char path[] = "/tmp/office_drawing_fuzz_XXXXXX";
        const char* made = mkdtemp(path);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

void RemovePictures() {
    const std::string command = "rm -f '" + Folder() + "'/img*";
    if (std::system(command.c_str()) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DrawingCallbacks callbacks;
    int references = 0;
    callbacks.user = &references;
    callbacks.pictureReference = [](void* user, int32_t) { ++*static_cast<int*>(user); };
    // The first byte picks the walk, the rest is the records.
    if (size == 0) return 0;
    ResetPictureWriter(Folder());
    switch (data[0] % 3) {
        case 0: WalkDrawing(data + 1, size - 1, callbacks); break;
        case 1: WalkDrawingGroup(data + 1, size - 1, callbacks); break;
        default: WalkBlipStore(data + 1, size - 1, callbacks); break;
    }
    FinishPictureWriter();
    RemovePictures();
    return 0;
}
