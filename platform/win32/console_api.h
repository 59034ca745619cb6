// The console, shaped after AllocConsole, SetConsoleTitleA and GetStdHandle.
// A Linux process already has its console: the standard streams it was
// started with. AllocConsole therefore gives nothing new; it succeeds once
// while standard output is open (a second call fails with
// ERROR_ACCESS_DENIED, as on Windows for a process that has a console, until
// FreeConsole). The title is kept and, when standard output is a terminal,
// sent to it as the terminal's window title.
//
// GetStdHandle answers one handle per stream for the life of the process,
// over the descriptor itself (0, 1 or 2), so output follows whatever the
// descriptor is redirected to; INVALID_HANDLE_VALUE while the descriptor is
// closed. Its handles are written with WriteFile. Do not close them.
#pragma once

#include "platform/win32/win_types.h"

constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

BOOL AllocConsole() noexcept;
BOOL FreeConsole() noexcept;
// FALSE with ERROR_INVALID_PARAMETER for a null title.
BOOL SetConsoleTitleA(LPCSTR title) noexcept;
// The kept title (empty before the first SetConsoleTitleA); answers its
// length, cut to size - 1 characters and terminated; 0 for a null buffer or
// size 0.
DWORD GetConsoleTitleA(LPSTR title, DWORD size) noexcept;
// INVALID_HANDLE_VALUE with ERROR_INVALID_HANDLE for another number.
HANDLE GetStdHandle(DWORD stdHandle) noexcept;
