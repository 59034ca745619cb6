#include "engine/runtime/crash_dialog.h"

#include <atomic>
#include <cstring>

#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/crash_mail.h"
#include "platform/win32/code_pages.h"
#include "platform/win32/crash_file_api.h"
#include "platform/win32/crash_spawn_api.h"

namespace direct_api {

namespace {

constexpr int kMaxControls = 8;
constexpr int kTextUnits = 2048;
constexpr int kCellWidth = 7;
constexpr int kCellHeight = 13;
constexpr int kBaseUnitX = 6;  // dialog base units of the layer's font
constexpr int kBaseUnitY = 13;
constexpr int kFrameWidth = 6;  // window size minus client size
constexpr int kFrameHeight = 29;
constexpr CrashRect kWorkArea = {0, 0, 1920, 1040};
constexpr unsigned kHelperWaitMs = 5000;

struct Control {
    int id;
    CrashRect rect;
    const char* text;  // a caller's text, or ownText
    char ownText[kTextUnits];
};

}  // namespace

struct DialogWindow {
    CrashRect window;
    CrashRect client;
    Control controls[kMaxControls];
    int controlCount;
    bool ended;
    int result;
    DialogWindow* owner;
};

namespace {

CDialog* g_current = nullptr;  // one layer dialog at a time

Control* FindControl(HDLG window, int id) noexcept
{
    if (window == nullptr) return nullptr;
    for (int i = 0; i < window->controlCount; ++i)
        if (window->controls[i].id == id) return &window->controls[i];
    if (window->controlCount >= kMaxControls) return nullptr;
    Control& c = window->controls[window->controlCount++];
    c.id = id;
    c.rect = {0, 0, 0, 0};
    c.text = "";
    c.ownText[0] = '\0';
    return &c;
}

// Reads the template header: style, item count and size in dialog units.
bool ReadTemplateHeader(const uint8_t* t, uint16_t* items, int* cx, int* cy) noexcept
{
    if (t == nullptr) return false;
    *items = static_cast<uint16_t>(t[8] | t[9] << 8);
    *cx = static_cast<int16_t>(t[14] | t[15] << 8);
    *cy = static_cast<int16_t>(t[16] | t[17] << 8);
    return true;
}

bool SendText(int fd, const char* text) noexcept { return CrashWritePipe(fd, text, std::strlen(text)); }

bool SendDescription(int fd, HDLG window, const char* title) noexcept
{
    char line[160];
    SnprintfA(line, sizeof(line), "DIALOG %d %d %d\n", window->window.Width(), window->window.Height(),
              static_cast<int>(std::strlen(title)));
    if (!SendText(fd, line) || !SendText(fd, title) || !SendText(fd, "\n")) return false;
    for (int i = 0; i < window->controlCount; ++i) {
        const Control& c = window->controls[i];
        SnprintfA(line, sizeof(line), "CONTROL %d %d %d %d %d %d\n", c.id, c.rect.left, c.rect.top, c.rect.Width(),
                  c.rect.Height(), static_cast<int>(std::strlen(c.text)));
        if (!SendText(fd, line) || !SendText(fd, c.text) || !SendText(fd, "\n")) return false;
    }
    return SendText(fd, "END\n");
}

std::atomic<const char*> g_command{nullptr};

const char* HelperCommand() noexcept
{
    if (const char* set = g_command.load()) return set;
    const char* env = CrashGetEnvironment("QM_CRASH_DIALOG_COMMAND");
    return env != nullptr && env[0] != '\0' ? env : nullptr;
}

void WideToAnsi(const char16_t* text, char* out, int capacity) noexcept
{
    out[0] = '\0';
    if (text == nullptr) return;
    const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, out, capacity, nullptr, nullptr);
    if (n <= 0) out[0] = '\0';
    out[capacity - 1] = '\0';
}

}  // namespace

intptr_t CDialog::MessageHandler(HDLG, uint32_t, uintptr_t, intptr_t) noexcept { return 0; }

intptr_t CDialog::DialogProc(HDLG window, uint32_t message, uintptr_t wParam, intptr_t lParam) noexcept
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<CDialog*>(lParam);
        if (self == nullptr) {
            DirectDlgAssertReport(614, "pThis!=0");
            return 0;
        }
        g_current = self;
        self->m_window = window;
        return self->MessageHandler(window, message, wParam, lParam);
    }
    return g_current != nullptr ? g_current->MessageHandler(window, message, wParam, lParam) : 0;
}

int CDialog::DoModal(HDLG owner) noexcept
{
    const uint8_t* templ = getTemplate();
    if (templ == nullptr) {
        DirectDlgAssertReport(599, "getTemplate()!=0");
        return -1;
    }
    uint16_t items = 0;
    int cx = 0, cy = 0;
    ReadTemplateHeader(templ, &items, &cx, &cy);
    // The layer's window lives on this (crashing) thread's stack.
    static DialogWindow window;
    std::memset(&window, 0, sizeof(window));
    window.client = {0, 0, cx * kBaseUnitX / 4, cy * kBaseUnitY / 8};
    window.window = {0, 0, window.client.right + kFrameWidth, window.client.bottom + kFrameHeight};
    window.owner = owner;
    DialogProc(&window, WM_INITDIALOG, 0, reinterpret_cast<intptr_t>(this));

    const char* title = "";
    if (SCrashState* state = GetCrashBuffer())
        title = GetCrashTextA(state, kCrashTextTitle) ? GetCrashTextA(state, kCrashTextTitle) : "";
    const char* command = HelperCommand();
    if (command == nullptr) {
        // No helper: the texts go to the standard error output; Close.
        SendText(2, title);
        SendText(2, "\n");
        for (int i = 0; i < window.controlCount; ++i) {
            if (window.controls[i].id == kCrashIdCompose || window.controls[i].id == kCrashIdClose) continue;
            SendText(2, window.controls[i].text);
            SendText(2, "\n");
        }
        DialogProc(&window, WM_COMMAND, kCrashIdClose, 0);
    } else {
        const char* argv[] = {command, nullptr};
        int toHelper = -1, fromHelper = -1;
        const long pid = CrashSpawnProcess(argv, &toHelper, &fromHelper);
        if (pid <= 0) {
            DialogProc(&window, WM_COMMAND, kCrashIdClose, 0);
        } else {
            SendDescription(toHelper, &window, title);
            CrashCloseFile(toHelper);
            char line[32];
            int held = 0;
            while (!window.ended) {
                char c;
                if (CrashReadFile(fromHelper, &c, 1) != 1) {
                    DialogProc(&window, WM_COMMAND, kCrashIdEscape, 0);  // the helper went away
                    break;
                }
                if (c != '\n') {
                    if (held < static_cast<int>(sizeof(line)) - 1) line[held++] = c;
                    continue;
                }
                line[held] = '\0';
                int id = 0;
                for (int i = 0; i < held && line[i] >= '0' && line[i] <= '9'; ++i) id = id * 10 + (line[i] - '0');
                held = 0;
                if (id > 0 && id <= 0xFFFF) DialogProc(&window, WM_COMMAND, static_cast<uintptr_t>(id), 0);
            }
            CrashCloseFile(fromHelper);
            CrashWaitProcess(pid, kHelperWaitMs, nullptr);
        }
    }
    g_current = nullptr;
    m_window = nullptr;
    return window.ended ? window.result : 0;
}

void EndDialog(HDLG window, int result) noexcept
{
    if (window == nullptr) return;
    window->ended = true;
    window->result = result;
}

CrashRect GetClientRect(HDLG window) noexcept { return window != nullptr ? window->client : CrashRect{}; }
CrashRect GetWindowRect(HDLG window) noexcept { return window != nullptr ? window->window : CrashRect{}; }

void SetControlRect(HDLG window, int id, const CrashRect& rect) noexcept
{
    if (Control* c = FindControl(window, id)) c->rect = rect;
}

CrashRect GetControlRect(HDLG window, int id) noexcept
{
    Control* c = FindControl(window, id);
    return c != nullptr ? c->rect : CrashRect{};
}

void SetWindowSize(HDLG window, int width, int height) noexcept
{
    if (window == nullptr) return;
    window->window.right = window->window.left + width;
    window->window.bottom = window->window.top + height;
    window->client.right = width - kFrameWidth;
    window->client.bottom = height - kFrameHeight;
}

void SetWindowPosition(HDLG window, int x, int y) noexcept
{
    if (window == nullptr) return;
    const int w = window->window.Width(), h = window->window.Height();
    window->window = {x, y, x + w, y + h};
}

void SetControlText(HDLG window, int id, const char16_t* text) noexcept
{
    Control* c = FindControl(window, id);
    if (c == nullptr) return;
    WideToAnsi(text, c->ownText, kTextUnits);
    c->text = c->ownText;
}

void SetControlTextA(HDLG window, int id, const char* text) noexcept
{
    if (Control* c = FindControl(window, id)) c->text = text != nullptr ? text : "";
}

namespace {

template <typename Ch>
void Measure(const Ch* text, CrashRect* rect, bool singleLine) noexcept
{
    if (rect == nullptr) return;
    const int maxCells = singleLine ? 1 << 20 : (rect->Width() / kCellWidth > 0 ? rect->Width() / kCellWidth : 1);
    int lines = 1, column = 0, widest = 0;
    for (const Ch* p = text; p != nullptr && *p != 0;) {
        if (*p == '\n' && !singleLine) {
            widest = column > widest ? column : widest;
            column = 0;
            ++lines;
            ++p;
            continue;
        }
        // The next word (with its tab expansion) and the blank before it.
        int word = 0;
        const Ch* q = p;
        while (*q != 0 && *q != ' ' && !(*q == '\n' && !singleLine)) {
            word += *q == '\t' ? 8 - (column + word) % 8 : 1;
            ++q;
        }
        if (column > 0 && column + word > maxCells) {
            widest = column > widest ? column : widest;
            column = 0;
            ++lines;
        }
        column += word;
        p = q;
        while (*p == ' ') {
            if (column < maxCells) ++column;
            ++p;
        }
    }
    widest = column > widest ? column : widest;
    rect->right = rect->left + widest * kCellWidth;
    rect->bottom = rect->top + lines * kCellHeight;
}

}  // namespace

void MeasureText(const char16_t* text, CrashRect* rect, bool singleLine) noexcept { Measure(text, rect, singleLine); }
void MeasureTextA(const char* text, CrashRect* rect, bool singleLine) noexcept { Measure(text, rect, singleLine); }

CrashRect CenterRect(const CrashRect& window, const CrashRect& centre, const CrashRect& frame) noexcept
{
    const int w = window.Width(), h = window.Height();
    int left = (centre.left + centre.right) / 2 - w / 2;
    int top = (centre.top + centre.bottom) / 2 - h / 2;
    if (left < frame.left)
        left = frame.left;
    else if (left + w > frame.right)
        left = frame.right - w;
    if (top < frame.top)
        top = frame.top;
    else if (top + h > frame.bottom)
        top = frame.bottom - h;
    return {left, top, left + w, top + h};
}

void CenterWindow(HDLG window, HDLG centre) noexcept
{
    if (window == nullptr) {
        DirectDlgAssertReport(622, "::IsWindow(m_hWnd)");
        return;
    }
    if (centre == nullptr) centre = window->owner;
    const CrashRect over = centre != nullptr ? centre->window : kWorkArea;
    const CrashRect placed = CenterRect(window->window, over, kWorkArea);
    SetWindowPosition(window, placed.left, placed.top);
}

}  // namespace direct_api

void SetCrashDialogCommand(const char* command) noexcept { direct_api::g_command.store(command); }

using namespace direct_api;

CCrashDialog::CCrashDialog(SCrashState* state) noexcept : m_state(state)
{
    if (state == nullptr || state->templateBuffer == nullptr) return;
    if (!m_builder.InitExternal(state->templateBuffer, kCrashTemplateBytes)) return;
    m_builder.Begin(0x90C800C0, 0, 0, 0, 400, 240, SzOrOrd::Text(nullptr), SzOrOrd::Text(nullptr),
                    SzOrOrd::Text(GetCrashTextW(state, kCrashTextTitle)), 8, u"MS Shell Dlg");
    m_builder.AddItem(0x50000003, 0, 0, 0, 0, 0, kCrashIdIcon, SzOrOrd::Ordinal(kClassStatic), SzOrOrd::Text(nullptr));
    m_builder.AddItem(0x50000000, 0, 0, 0, 0, 0, kCrashIdMessage, SzOrOrd::Ordinal(kClassStatic),
                      SzOrOrd::Text(nullptr));
    m_builder.AddItem(0x50B01884, 0, 0, 0, 0, 0, kCrashIdReport, SzOrOrd::Ordinal(kClassEdit), SzOrOrd::Text(nullptr));
    m_builder.AddItem(0x50000000, 0, 0, 0, 0, 0, kCrashIdHint, SzOrOrd::Ordinal(kClassStatic), SzOrOrd::Text(nullptr));
    m_builder.AddItem(0x50000001, 0, 0, 0, 50, 14, kCrashIdCompose, SzOrOrd::Ordinal(kClassButton),
                      SzOrOrd::Text(nullptr));
    m_builder.AddItem(0x50000000, 0, 0, 0, 50, 14, kCrashIdClose, SzOrOrd::Ordinal(kClassButton),
                      SzOrOrd::Text(nullptr));
}

const uint8_t* CCrashDialog::getTemplate() noexcept { return m_builder.Length() != 0 ? m_builder.Data() : nullptr; }

void CCrashDialog::Layout(HDLG window) noexcept
{
    CrashRect rect = GetClientRect(window);
    // 1. Button size from the wider and taller of the two texts.
    int buttonWidth = 0, buttonHeight = 0;
    for (int text : {kCrashTextCompose, kCrashTextClose}) {
        CrashRect r{0, 0, 50 * 6 / 4, 14 * 13 / 8};
        MeasureText(GetCrashTextW(m_state, text), &r, true);
        int w = r.Width() + 36, h = r.Height() + 10;
        if (w > 100) w = 100;
        if (h > 100) h = 100;
        buttonWidth = w > buttonWidth ? w : buttonWidth;
        buttonHeight = h > buttonHeight ? h : buttonHeight;
    }
    // 2. Room for the hint beside the buttons.
    int extraWidth = 0;
    if (rect.Width() < buttonWidth + 340) {
        extraWidth = rect.left + buttonWidth + 340 - rect.right;
        rect.right = rect.left + buttonWidth + 340;
    }
    // 3. The message.
    const int top = rect.top + 10;
    int leftMargin = m_iconWidth + 20, rightMargin = 10;
    CrashRect measured{rect.left + leftMargin + 3, top, rect.right - rightMargin - 3, top + 1};
    MeasureText(GetCrashTextW(m_state, kCrashTextMessage), &measured, false);
    SetControlRect(window, kCrashIdMessage,
                   {rect.left + leftMargin, top, rect.right - rightMargin, top + (measured.bottom - top) + 6});
    SetControlText(window, kCrashIdMessage, GetCrashTextW(m_state, kCrashTextMessage));
    const int messageEnd = measured.bottom + 6;
    // 4. The icon.
    SetControlRect(window, kCrashIdIcon, {rect.left + 10, top, rect.left + 10 + m_iconWidth, top + m_iconHeight});
    // 5. The report.
    int reportTop = messageEnd + 5 > m_iconHeight + 15 ? messageEnd + 5 : m_iconHeight + 15;
    SetControlRect(window, kCrashIdReport, {rect.left + 10, reportTop, rect.right - 10, reportTop + 306});
    SetControlTextA(window, kCrashIdReport, m_state->reportText);
    const int nextTop = reportTop + 306 + 5;
    // 6. The hint and the Compose button.
    leftMargin = 10;
    rightMargin = buttonWidth + 30;
    measured = {rect.left + leftMargin + 3, nextTop, rect.right - rightMargin - 3, nextTop + 1};
    MeasureText(GetCrashTextW(m_state, kCrashTextHint), &measured, false);
    SetControlRect(
        window, kCrashIdHint,
        {rect.left + leftMargin, nextTop, rect.right - rightMargin, nextTop + (measured.bottom - nextTop) + 6});
    SetControlText(window, kCrashIdHint, GetCrashTextW(m_state, kCrashTextHint));
    const int hintEnd = measured.bottom + 6;
    const int buttonX = rect.right - buttonWidth - 10;
    SetControlRect(window, kCrashIdCompose, {buttonX, nextTop, buttonX + buttonWidth, nextTop + buttonHeight});
    SetControlText(window, kCrashIdCompose, GetCrashTextW(m_state, kCrashTextCompose));
    // 7. The Close button.
    const int closeTop = nextTop + buttonHeight + 5;
    SetControlRect(window, kCrashIdClose, {buttonX, closeTop, buttonX + buttonWidth, closeTop + buttonHeight});
    SetControlText(window, kCrashIdClose, GetCrashTextW(m_state, kCrashTextClose));
    // 8. The window grows to what it holds.
    const CrashRect windowRect = GetWindowRect(window);
    const CrashRect client = GetClientRect(window);
    const int closeBottom = closeTop + buttonHeight;
    SetWindowSize(window, windowRect.Width() + extraWidth,
                  (windowRect.Height() - client.Height()) + (closeBottom > hintEnd ? closeBottom : hintEnd) + 10);
    // 9. Centred over the owner.
    CenterWindow(window, nullptr);
}

intptr_t CCrashDialog::MessageHandler(HDLG window, uint32_t message, uintptr_t wParam, intptr_t) noexcept
{
    if (message == WM_INITDIALOG) {
        Layout(window);
        return 1;
    }
    if (message == WM_COMMAND) {
        const unsigned id = static_cast<unsigned>(wParam & 0xFFFF);
        if (id == kCrashIdCompose)
            StartCrashMailThread();
        else if (id == kCrashIdEscape || id == kCrashIdClose)
            EndDialog(window, 0);
        return 0;
    }
    return 0;
}

void ShowCrashDialog()
{
    CCrashDialog dialog(GetCrashBuffer());
    dialog.DoModal(nullptr);
}
