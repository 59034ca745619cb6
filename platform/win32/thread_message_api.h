// Thread messages, shaped after PostThreadMessageW and PeekMessageW, between
// threads of this user's processes.
//
// A thread's queue is a Unix datagram socket of its own, made by its first
// PeekMessageW (as the first such call makes the queue on Windows) and
// named after its thread id in a folder of this user (mode 0700, under
// /dev/shm); it goes when the thread ends. PostThreadMessageW sends one
// record {message, wParam, lParam} to that socket without waiting. Only
// values cross: a handle or pointer in wParam or lParam means nothing in
// another process.
//
// Differences from Windows: there are no windows (the window argument must
// be null) and no system messages; a full queue answers
// ERROR_NOT_ENOUGH_QUOTA (1816), a thread without a queue
// ERROR_INVALID_THREAD_ID (1444).
#pragma once

#include <cstdint>

#include "platform/win32/win_types.h"

struct HWND__;
using HWND = HWND__*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

constexpr UINT WM_USER = 0x0400;
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

// The oldest message of the calling thread's queue between the two numbers
// (both 0: any), removed with PM_REMOVE; FALSE when there is none. Makes
// the queue on first use.
BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage) noexcept;
