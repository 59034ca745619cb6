// The crash dialog and the direct dialog layer's dialog class.
//
// The dialog's template is built in memory (direct_dlg_template.h) into the
// template buffer of the crash state block and laid out in pixels when it
// opens. A crashed process runs no event loop, so the dialog is presented by
// a separate helper process: the command named by SetCrashDialogCommand or
// the environment variable QM_CRASH_DIALOG_COMMAND. It receives on its
// standard input
//   DIALOG <width> <height> <title length>\n<title>\n
//   CONTROL <id> <x> <y> <cx> <cy> <text length>\n<text>\n   (each control)
//   END\n
// (texts in the ANSI code page, the report text included) and answers on its
// standard output one control id per line: 1 Compose, 8 Close, 2 Escape;
// the end of its output counts as Escape. Without a helper command the
// dialog's texts and the report go to the standard error output and the
// dialog ends as if Close was pressed.
#pragma once

#include <cstdint>

#include "engine/runtime/crash_state.h"
#include "engine/runtime/direct_dlg_template.h"

constexpr uint32_t WM_INITDIALOG = 0x0110;
constexpr uint32_t WM_COMMAND = 0x0111;

// A rectangle in pixels.
struct CrashRect {
    int left, top, right, bottom;
    int Width() const noexcept { return right - left; }
    int Height() const noexcept { return bottom - top; }
};

namespace direct_api {

struct DialogWindow;  // the layer's window of a running dialog
using HDLG = DialogWindow*;

class CDialog {
public:
    CDialog() noexcept = default;
    virtual ~CDialog() = default;
    virtual const uint8_t* getTemplate() noexcept = 0;
    virtual intptr_t MessageHandler(HDLG window, uint32_t message, uintptr_t wParam, intptr_t lParam) noexcept;

    // -1 without a template; else runs the dialog and answers its result.
    int DoModal(HDLG owner) noexcept;
    HDLG Window() const noexcept { return m_window; }

    // The dialog procedure of the layer: WM_INITDIALOG carries the object
    // in lParam; other messages go to the remembered object.
    static intptr_t DialogProc(HDLG window, uint32_t message, uintptr_t wParam, intptr_t lParam) noexcept;

protected:
    HDLG m_window = nullptr;
};

// Ends a running dialog with the result.
void EndDialog(HDLG window, int result) noexcept;
// The rectangles of the window and its client area, and a control's.
CrashRect GetClientRect(HDLG window) noexcept;
CrashRect GetWindowRect(HDLG window) noexcept;
void SetControlRect(HDLG window, int id, const CrashRect& rect) noexcept;
CrashRect GetControlRect(HDLG window, int id) noexcept;
void SetWindowSize(HDLG window, int width, int height) noexcept;
void SetWindowPosition(HDLG window, int x, int y) noexcept;
// Narrow and UTF-16 control texts (the UTF-16 text is kept as ANSI).
void SetControlText(HDLG window, int id, const char16_t* text) noexcept;
void SetControlTextA(HDLG window, int id, const char* text) noexcept;

// Measures like DrawText with DT_CALCRECT | DT_EXPANDTABS | DT_WORDBREAK
// (| DT_SINGLELINE): sets rect's right and bottom. The layer's font is a fixed
// cell of 7 x 13 pixels; tabs expand to 8 cells; words wrap at blanks.
void MeasureText(const char16_t* text, CrashRect* rect, bool singleLine) noexcept;
void MeasureTextA(const char* text, CrashRect* rect, bool singleLine) noexcept;

// Where a window goes when centred over centre inside frame: centre on
// centre, then kept inside the frame (left/top first).
CrashRect CenterRect(const CrashRect& window, const CrashRect& centre, const CrashRect& frame) noexcept;
// Centres the dialog over its owner, or the work area without one.
void CenterWindow(HDLG window, HDLG centre) noexcept;

}  // namespace direct_api

// Replaces the helper command (null: QM_CRASH_DIALOG_COMMAND or none).
void SetCrashDialogCommand(const char* command) noexcept;

// Control ids and sizes of the crash dialog.
constexpr int kCrashIdIcon = 1003;
constexpr int kCrashIdMessage = 1000;
constexpr int kCrashIdReport = 1001;
constexpr int kCrashIdHint = 1002;
constexpr int kCrashIdCompose = 1;
constexpr int kCrashIdClose = 8;
constexpr int kCrashIdEscape = 2;

class CCrashDialog : public direct_api::CDialog {
public:
    // Builds the template into the state's template buffer.
    explicit CCrashDialog(SCrashState* state) noexcept;
    const uint8_t* getTemplate() noexcept override;
    intptr_t MessageHandler(direct_api::HDLG window, uint32_t message, uintptr_t wParam,
                            intptr_t lParam) noexcept override;

    int IconWidth() const noexcept { return m_iconWidth; }
    int IconHeight() const noexcept { return m_iconHeight; }
    const direct_api::CDlgTemplateBuilder& Builder() const noexcept { return m_builder; }

private:
    void Layout(direct_api::HDLG window) noexcept;

    SCrashState* m_state;
    direct_api::CDlgTemplateBuilder m_builder;
    int m_iconWidth = 32;
    int m_iconHeight = 32;
};

// The crash callback: the crash dialog over the active window (none here).
void ShowCrashDialog();
