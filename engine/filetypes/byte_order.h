// The file-type parsers read through the engine's byte readers; the sources
// that still name this header reach them here.
#pragma once

#include "engine/runtime/byte_order.h"
