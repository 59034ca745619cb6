// Byte strings and spans over them for the file-type tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/runtime/buf_ref.h"

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline CBufRef Span(const Bytes& b) { return CBufRef(static_cast<const void*>(b.data()), uint32_t(b.size())); }
