// Texts of failures the image tasks report.
#pragma once

#include <QString>

#include <cstdint>

namespace image_texts {

// The system's message for an OS error (at most 259 characters), else
// "Error code: %1" with the number in decimal.
QString osErrorText(uint32_t code);
// The engine's text of a status code (at most `capacity` characters), or
// empty when it has none.
QString statusText(uint32_t code, uint32_t capacity);

}  // namespace image_texts
