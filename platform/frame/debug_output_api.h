// OutputDebugStringW: the text, as UTF-8, on the standard error stream (the
// viewer has no debugger output; its diagnostics go there).
#pragma once

#include "platform/win32/win_types.h"

void OutputDebugStringW(LPCWSTR text) noexcept;
