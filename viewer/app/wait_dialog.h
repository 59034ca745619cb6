// The wait dialog over the viewer's frame: an information icon, a text, a
// progress bar with a moving block and a Stop button that kills the running
// converter child, deletes the conversion folder and ends the process with
// exit code 10. It is driven by
// WM_WAIT_DIALOG, which any thread may send to the frame (SendMessageW
// queues it to the user-interface thread and blocks; a modal dialog's loop
// delivers it).
//
// The dialog is built from dialog template 202 of the primary resource
// instance (the language module when one is loaded); its size is in dialog
// units of the template's font.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

#include "platform/frame/frame_types.h"
#include "platform/frame/window_api.h"
#include "viewer/app/dialog_template.h"
#include "viewer/app/progress_bar_ex.h"

constexpr UINT WM_WAIT_DIALOG = WM_APP + 21;  // 32789

// lParam bits of a request.
constexpr LPARAM kWaitCreate = 0x1;
constexpr LPARAM kWaitSetRange = 0x2;
constexpr LPARAM kWaitSetPosition = 0x4;
constexpr LPARAM kWaitSetText = 0x8;
constexpr LPARAM kWaitSetShowStop = 0x10;
constexpr LPARAM kWaitModal = 0x10000000;

constexpr UINT kWaitDialogTemplateId = 202;
constexpr UINT kWaitDialogTextStringId = 129;
constexpr uint32_t kWaitStopButtonId = 32790;
constexpr uint32_t kWaitProgressId = 1005;
constexpr uint32_t kWaitIconId = 1008;
constexpr uint32_t kWaitTextId = 1009;

// The record whose address travels in wParam.
struct WaitDialogRequest {
    const char16_t* text;
    uint8_t showStop;
    uint16_t rangeLow;
    uint16_t rangeHigh;
    uint16_t position;
};

class CWaitDialogEx;

// Subclass of a modeless dialog's owner: when the owner is activated the
// dialog comes to the top.
class CParentWindow : public QObject {
public:
    bool SubclassWindow(QWidget* owner, QWidget* dialog);
    void UnsubclassWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_dialog;
};

// The dialog window itself.
class CWaitDialogWindow : public QDialog {
public:
    explicit CWaitDialogWindow(CWaitDialogEx* owner, QWidget* parent);
    void reject() override;  // Esc does nothing

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CWaitDialogEx* m_owner;
};

class CWaitDialogEx {
public:
    CWaitDialogEx(const QString& text, bool showStop, bool movable);
    ~CWaitDialogEx();
    CWaitDialogEx(const CWaitDialogEx&) = delete;
    CWaitDialogEx& operator=(const CWaitDialogEx&) = delete;

    // Runs the dialog modally over the owner; returns when it has ended.
    int DoModal(QWidget* owner);
    // Creates the dialog modeless over the owner and shows it.
    bool Create(QWidget* owner);
    bool IsWindow() const { return m_window != nullptr; }
    bool IsModal() const { return m_modal; }
    void EndDialog(int result);
    void DestroyWindow();

    void SetText(const QString& text) { m_text = text; }
    const QString& Text() const { return m_text; }
    void SetShowStop(bool show) { m_showStop = show; }
    bool ShowStop() const { return m_showStop; }
    void SetMovable(bool movable) { m_movable = movable; }
    void SetOwner(QWidget* owner) { m_owner = owner; }
    bool OwnerDisabled() const { return m_ownerDisabled; }

    // Fits the dialog to its text, and puts the text into control 1009.
    void Relayout();
    void ApplyText();
    void Show();

    CProgressBarEx* ProgressBar() const { return m_progress; }
    QDialog* Window() const { return m_window; }
    QLabel* TextControl() const { return m_textControl; }
    QPushButton* StopButton() const { return m_stop; }
    QRect TemplateRect() const { return m_templateRect; }

    // The frame's close request for the modeless form.
    void CloseModeless(bool giveFocusBack);

    // The Stop command: kills the running converter child, deletes the
    // conversion folder, ends with 10.
    [[noreturn]] static void Stop();

private:
    friend class CWaitDialogWindow;
    bool Build(QWidget* owner, bool modal);
    void OnInitDialog();
    void OnDestroy();

    QPointer<CProgressBarEx> m_progress;
    bool m_modal = false;
    QString m_text;
    bool m_ownerDisabled = false;
    bool m_showStop = false;
    bool m_movable = true;
    QPointer<QLabel> m_icon;
    QPointer<QWidget> m_owner;
    CParentWindow m_parentWindow;
    int m_gap = 0;
    int m_rightMargin = 0;
    int m_bottomMargin = 0;

    QPointer<CWaitDialogWindow> m_window;
    QPointer<QLabel> m_textControl;
    QPointer<QPushButton> m_stop;
    QRect m_templateRect;
    bool m_ending = false;
};

// Handles WM_WAIT_DIALOG for a frame (always answers 1).
LRESULT HandleWaitDialogMessage(CWaitDialogEx& dialog, QWidget* frame, WPARAM wParam, LPARAM lParam);

// The frame's mix-in: one wait dialog, and the handler of WM_WAIT_DIALOG.
template <class T>
class CFrameWithWaitDialog {
public:
    CFrameWithWaitDialog() : m_waitDialog(QString(), false, true) {}
    virtual ~CFrameWithWaitDialog() = default;
    virtual void OnWaitDialogEvent() {}

    LRESULT OnWaitDialog(WPARAM wParam, LPARAM lParam)
    {
        return HandleWaitDialogMessage(m_waitDialog, static_cast<T*>(this), wParam, lParam);
    }
    // Makes the frame answer WM_WAIT_DIALOG sent to it (a frame with a
    // message handler of its own calls OnWaitDialog from it instead).
    void InstallWaitDialogHandler()
    {
        SetWindowMessageHandler(static_cast<T*>(this), [this](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            return message == WM_WAIT_DIALOG ? OnWaitDialog(wParam, lParam) : 0;
        });
    }
    CWaitDialogEx& WaitDialog() { return m_waitDialog; }

protected:
    CWaitDialogEx m_waitDialog;
};

// Sends the modal create request (position raised to range low).
void ShowWaitDialog(HWND frame, const char16_t* text, bool showStop, uint16_t rangeLow, uint16_t rangeHigh,
                    uint16_t position);
void CloseWaitDialog(HWND frame, bool giveFocusBack);

// Template 202 as the primary resource instance holds it.
std::optional<DialogTemplate> LoadWaitDialogTemplate();
