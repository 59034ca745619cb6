// The known file type at an offset of an object, for the viewer's status
// line, through the drive operations' probe (gui/tasks/drive_operations).
#pragma once

#include <cstdint>

class IRIO;

// Looks at up to 2048 bytes from the offset: the type's id with its name in
// the text (at most 128 characters with the terminator), or 0 for none, for
// an object of 4 bytes or less and for an offset outside the object.
uint32_t fileTypeAtOffset(IRIO* object, int64_t offset, char16_t* text128);
