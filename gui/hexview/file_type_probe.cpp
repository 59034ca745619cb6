#include "gui/hexview/file_type_probe.h"

#include <QString>

#include <algorithm>

#include "gui/tasks/drive_operations.h"

namespace {
constexpr qsizetype kNameChars = 128;
}  // namespace

uint32_t fileTypeAtOffset(IRIO* object, int64_t offset, char16_t* text128)
{
    if (text128 != nullptr) text128[0] = 0;
    QString name;
    const uint32_t type = fileTypeAtOffset(object, offset, name);
    if (type != 0 && text128 != nullptr) {
        const qsizetype length = std::min(name.size(), kNameChars - 1);
        std::copy_n(reinterpret_cast<const char16_t*>(name.utf16()), length, text128);
        text128[length] = 0;
    }
    return type;
}
