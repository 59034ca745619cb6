#include "gui/hexview/file_type_probe.h"

#include <algorithm>

#include "engine/filetypes/file_type.h"
#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/io/chunked_file.h"
#include "engine/io/irio.h"
#include "engine/objects/if_ptr.h"
#include "engine/scan/object_file_type.h"

namespace {
constexpr int64_t kProbeBytes = 2048;
constexpr uint32_t kNameChars = 128;
}  // namespace

uint32_t fileTypeAtOffset(IRIO* object, int64_t offset, char16_t* text128)
{
    if (text128 != nullptr) text128[0] = 0;
    if (object == nullptr || offset < 0) return 0;
    const int64_t size = object->GetSize();
    if (size <= 4 || offset >= size) return 0;
    // The probe looks at most 2048 bytes from the offset, cut at the end.
    const int64_t length = std::min({size, kProbeBytes, size - offset});
    if_ptr<IRIO> range(CreateChunkedFileRange(object, offset, length));
    if (!range) return 0;
    SObjectFileType record;
    record.level = 1;
    if (!RecognizeObjectFileType(range.get(), &record, GetFileTypesRecognizer(0)) || record.certainty <= 0 ||
        record.typeId == 0)
        return 0;
    const CRFileType* type = FindFileType(record.typeId);
    if (type == nullptr) return 0;
    if (text128 != nullptr) {
        type->GetName(text128, kNameChars);
        text128[kNameChars - 1] = 0;
    }
    return record.typeId;
}
