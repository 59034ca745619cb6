// Window functions of the viewer's frame, shaped after SystemParametersInfo,
// GetWindowPlacement, SetWindowPlacement, ShowWindow, SendMessage and
// GetSysColor, over Qt Widgets.
//
// - The work area is the primary screen's available geometry; the desktop
//   rectangle its geometry; the taskbar the band of the desktop that the
//   available geometry leaves out (none when they are equal).
// - A placement's normal rectangle is the window's normal geometry (left,
//   top, right and bottom of the widget's rectangle); its show command the
//   window's state (normal, minimised or maximised).
// - A window answers sent messages through the handler set for it.
//   SendMessageW calls it directly on the window's own thread and, from any
//   other thread, queues the call to the window's thread and blocks until it
//   has run there (a modal dialog's loop delivers it, too).
#pragma once

#include <functional>

#include "platform/frame/frame_types.h"

constexpr UINT SPI_GETWORKAREA = 0x0030;

constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_BTNFACE = 15;

// SPI_GETWORKAREA only: pv is a RECT*. FALSE with ERROR_INVALID_PARAMETER
// for another action or a null pv, with ERROR_NOT_READY when no screen
// exists.
BOOL SystemParametersInfoW(UINT action, UINT param, void* pv, UINT winIni) noexcept;

// The desktop window's rectangle; false when there is no screen.
bool GetDesktopWindowRect(RECT* out) noexcept;
// The taskbar's rectangle (ABM_GETTASKBARPOS of the window "Shell_TrayWnd");
// false when there is none.
bool GetTaskbarRect(RECT* out) noexcept;

// Test override of the primary screen: its geometry and available geometry
// (both null: the real screen again).
void SetScreenGeometryForTest(const RECT* geometry, const RECT* available) noexcept;

// FALSE with ERROR_INVALID_PARAMETER for a null window or record, and for
// SetWindowPlacement also when the record's length is not 44.
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) noexcept;
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) noexcept;
// Answers whether the window was visible before.
BOOL ShowWindow(HWND window, int command) noexcept;

using WindowMessageHandler = std::function<LRESULT(UINT message, WPARAM wParam, LPARAM lParam)>;
// Sets (or, with an empty handler, removes) the window's handler of sent
// messages. The handler goes with the window.
void SetWindowMessageHandler(HWND window, WindowMessageHandler handler);
// The handler's answer; 0 for a window without one.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_HIGHLIGHT and COLOR_BTNFACE from the
// application palette as 0x00BBGGRR; 0 for other indexes.
COLORREF GetSysColor(int index) noexcept;
