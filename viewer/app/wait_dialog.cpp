/*
 * Shows the wait box of a conversion and lets the user end the process from it. ShowWaitDialog and
 * CloseWaitDialog send WM_WAIT_DIALOG to the frame, and HandleWaitDialogMessage turns that message
 * into calls on a CWaitDialogEx. Build creates the window from the dialog template, OnInitDialog
 * measures the template's gaps, and Relayout reuses them to fit the text and the Stop button. A
 * modal box runs its own event loop in DoModal until EndDialog, while a modeless one disables its
 * owner in Show and enables it again before the window is destroyed.
 */
#include "viewer/app/wait_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QWindow>

#include <algorithm>

#include "platform/frame/private_folder_api.h"
#include "viewer/app/conversion_folder.h"
#include "viewer/app/invoke_converter.h"
#include "viewer/app/resource_language.h"

namespace {

constexpr int kIdOk = 1;
// The same value as kViewerCrashExitCode, so the exit status does not tell Stop from a crash.
constexpr int kWaitExitCode = 10;

// Windows-style rectangle edges: right and bottom exclusive.
int Right(const QRect& r) { return r.x() + r.width(); }
// QRect::bottom() is one less than this: y 10 and height 20 give 30 here but 29 there. Mixing the
// two would shift the layout sums by a pixel.
int Bottom(const QRect& r) { return r.y() + r.height(); }

// The decimal id serves as the object name, by which OnInitDialog finds the progress bar again.
QString ControlName(uint32_t id) { return QString::number(id); }

}  // namespace

std::optional<DialogTemplate> LoadWaitDialogTemplate()
{
    InitResourceLanguage();
    return ParseDialogTemplate(LoadResourceFromInstance(PrimaryResourceInstance(), RT_DIALOG, kWaitDialogTemplateId));
}

bool CParentWindow::SubclassWindow(QWidget* owner, QWidget* dialog)
{
    if (owner == nullptr) return false;
    // Drops the filter on any earlier owner first, so at most one owner is watched at a time.
    UnsubclassWindow();
    m_owner = owner;
    m_dialog = dialog;
    owner->installEventFilter(this);
    return true;
}

void CParentWindow::UnsubclassWindow()
{
    if (m_owner != nullptr) m_owner->removeEventFilter(this);
    m_owner = nullptr;
    m_dialog = nullptr;
}

// Keeps the box above its owner when the owner is activated. Returning false lets the event go on
// to the owner.
bool CParentWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_owner && event->type() == QEvent::WindowActivate && m_dialog != nullptr) m_dialog->raise();
    return false;
}

// With CustomizeWindowHint only the hints named here apply, so the title bar is requested without
// a close button.
CWaitDialogWindow::CWaitDialogWindow(CWaitDialogEx* owner, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_owner(owner)
{
}

// QDialog calls this for the Escape key; doing nothing keeps the box open.
void CWaitDialogWindow::reject() {}

void CWaitDialogWindow::closeEvent(QCloseEvent* event)
{
    // The user cannot close the dialog; only its owner ends it.
    if (!m_owner->m_ending) event->ignore();
}

CWaitDialogEx::CWaitDialogEx(const QString& text, bool showStop, bool movable)
    : m_text(text), m_showStop(showStop), m_movable(movable)
{
}

// An owner still disabled by Show is enabled again on this path, through OnDestroy.
CWaitDialogEx::~CWaitDialogEx() { DestroyWindow(); }

bool CWaitDialogEx::Build(QWidget* owner, bool modal)
{
    const std::optional<DialogTemplate> layout = LoadWaitDialogTemplate();
    if (!layout) return false;
    m_modal = modal;
    // An owner set beforehand wins over the argument.
    if (m_owner == nullptr) m_owner = owner;
    // The modeless dialog is a window of its own beside its owner, so that
    // disabling the owner leaves it enabled.
    m_window = new CWaitDialogWindow(this, modal ? owner : nullptr);
    if (modal) m_window->setWindowModality(Qt::ApplicationModal);
    if (!modal && owner != nullptr && owner->windowHandle() != nullptr) {
        // Asking for the id forces the native window into being; until then windowHandle() may be
        // null.
        m_window->winId();
        m_window->windowHandle()->setTransientParent(owner->windowHandle());
    }
    m_window->setWindowTitle(layout->caption);
    QFont font = m_window->font();
    if (!layout->fontName.isEmpty()) font.setFamily(layout->fontName);
    font.setPointSize(layout->fontSize);
    m_window->setFont(font);
    const QSize base = DialogBaseUnits(font);
    const auto toPixels = [&](int x, int y, int cx, int cy) {
        // Dialog units are quarters of the base width and eighths of the base height: with a base
        // of 8 by 16, the point 7, 7 lands on pixel 14, 14. Multiplying before dividing keeps the
        // precision that integer division would lose.
        return QRect(x * base.width() / 4, y * base.height() / 8, cx * base.width() / 4, cy * base.height() / 8);
    };
    m_templateRect = QRect(0, 0, layout->cx * base.width() / 4, layout->cy * base.height() / 8);
    m_window->resize(m_templateRect.size());
    for (const DialogControlTemplate& control : layout->controls) {
        QWidget* widget = nullptr;
        if (control.className == QStringLiteral("button")) {
            auto* button = new QPushButton(control.text, m_window);
            button->setDefault(control.isDefault);
            button->setAutoDefault(control.isDefault);
            if (control.id == kWaitStopButtonId) {
                m_stop = button;
                QObject::connect(button, &QPushButton::clicked, [] { CWaitDialogEx::Stop(); });
            }
            widget = button;
        } else if (control.className == QStringLiteral("msctls_progress32")) {
            auto* bar = new QProgressBar(m_window);
            bar->setProperty("qmStyle", control.style);
            bar->setTextVisible(false);
            bar->setRange(0, 100);
            widget = bar;
        } else if (control.className == QStringLiteral("static")) {
            auto* label = new QLabel(control.text, m_window);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setTextFormat(Qt::PlainText);
            if (control.id == kWaitTextId) m_textControl = label;
            widget = label;
        } else {
            auto* icon = new QLabel(m_window);
            if (control.id == kWaitIconId) m_icon = icon;
            widget = icon;
        }
        widget->setObjectName(ControlName(control.id));
        widget->setGeometry(toPixels(control.x, control.y, control.cx, control.cy));
    }
    // OnInitDialog uses these two controls without a check, so a template lacking either fails
    // here. The icon and the progress bar are optional.
    if (m_stop == nullptr || m_textControl == nullptr) {
        DestroyWindow();
        return false;
    }
    OnInitDialog();
    return true;
}

void CWaitDialogEx::OnInitDialog()
{
    if (auto* placeholder = m_window->findChild<QProgressBar*>(ControlName(kWaitProgressId))) {
        m_progress = new CProgressBarEx(m_window);
        m_progress->Subclass(placeholder);
        m_progress->SetMarquee(true, 50, 1, 4);
    }
    if (m_icon != nullptr) {
        const QIcon information = m_window->style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, m_window);
        m_icon->setPixmap(information.pixmap(m_icon->size()));
    }
    const QRect stop = m_stop->geometry();
    const QRect text = m_textControl->geometry();
    const QRect client = m_window->rect();
    // These distances must be taken from the untouched template positions, because Relayout moves
    // the controls they are measured from.
    m_gap = stop.y() - Bottom(text);
    m_rightMargin = Right(client) - Right(text);
    m_bottomMargin = Bottom(client) - Bottom(stop);
    // A modal box is shown here since DoModal goes straight on to exec(); Create shows a modeless
    // one after Build.
    if (m_modal) Show();
}

void CWaitDialogEx::Show()
{
    if (m_window == nullptr) return;
    QWidget* owner = m_owner;
    if (!m_modal && owner != nullptr) {
        // Disabling the owner stands in for modality. An owner that was already disabled is left
        // alone, and the flag records that it is not this dialog's to enable.
        if (owner->isEnabled()) {
            m_parentWindow.SubclassWindow(owner, m_window);
            owner->update();
            owner->setEnabled(false);
            m_ownerDisabled = true;
        } else {
            m_ownerDisabled = false;
        }
    }
    // Centred over the owner when it is visible and not minimised, else over
    // the work area, and kept inside the work area.
    RECT work{0, 0, 0, 0};
    const bool haveWork = SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) != FALSE;
    const QRect workArea(work.left, work.top, work.right - work.left, work.bottom - work.top);
    const QRect over =
        owner != nullptr && owner->isVisible() && !owner->isMinimized() ? owner->frameGeometry() : workArea;
    QRect placed(QPoint(0, 0), m_window->size());
    placed.moveCenter(over.center());
    if (haveWork) {
        // In a work area from 0 to 1000, a box 300 wide with its left at 850 moves to 700. The
        // outer max comes last, so a box wider than the area keeps its left edge in view.
        placed.moveLeft(std::max(workArea.left(), std::min(placed.left(), Right(workArea) - placed.width())));
        placed.moveTop(std::max(workArea.top(), std::min(placed.top(), Bottom(workArea) - placed.height())));
    }
    m_window->move(placed.topLeft());
    m_window->show();
    Relayout();
    ApplyText();
    m_window->raise();
    m_window->activateWindow();
    m_window->setFocus();
}

void CWaitDialogEx::ApplyText()
{
    if (m_textControl != nullptr) m_textControl->setText(m_text);
}

// Fits the box to m_text, whether or not the label shows it yet. For a label 200 by 16 at top 10
// and a measured text of 180 by 48, the label becomes 180 by 48 with its bottom at 58. A gap of 12
// then puts Stop at 70, and the window grows by the same 32 pixels as the text.
void CWaitDialogEx::Relayout()
{
    if (m_window == nullptr || m_textControl == nullptr || m_stop == nullptr) return;
    const QFontMetrics metrics(m_window->font());
    const QRect text = m_textControl->geometry();
    // The text wraps at the progress bar's width when there is a bar, not at the label's own,
    // which changes with each layout.
    const int width = m_progress != nullptr ? m_progress->rect().width() : text.width();
    const QRect measured = metrics.boundingRect(QRect(0, 0, width, text.height() + 1000),
                                                Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_text);
    const QRect newText(text.topLeft(), QSize(text.width() + (measured.width() - m_textControl->width()),
                                              text.height() + (measured.height() - m_textControl->height())));
    QRect stop = m_stop->geometry();
    if (m_showStop) {
        stop.moveTop(Bottom(newText) + m_gap);
    } else {
        stop = QRect(stop.x(), Bottom(newText), stop.width(), 0);
    }
    const QRect client = m_window->rect();
    const int newRight = client.x() + m_rightMargin + Right(newText);
    const int newBottom = m_bottomMargin + client.y() + Bottom(stop);
    // The width only grows, while growY may be negative, so a shorter text makes the box lower but
    // not narrower.
    const int growX = std::max(0, newRight - Right(client));
    const int growY = newBottom - Bottom(client);
    m_window->resize(client.width() + growX, client.height() + growY);
    m_textControl->setGeometry(newText);
    if (m_showStop) {
        stop.moveLeft(client.width() + growX - m_rightMargin - stop.width());
        m_stop->setGeometry(stop);
        m_stop->show();
    } else {
        m_stop->hide();
    }
}

// Returns -1 both when a window already exists and when none can be built; otherwise blocks until
// EndDialog and returns its result.
int CWaitDialogEx::DoModal(QWidget* owner)
{
    if (m_window != nullptr || !Build(owner, true)) return -1;
    const int result = m_window->exec();
    DestroyWindow();
    return result;
}

bool CWaitDialogEx::Create(QWidget* owner)
{
    // An existing window counts as success and is left as it is.
    if (m_window != nullptr) return true;
    if (!Build(owner, false)) return false;
    Show();
    return true;
}

void CWaitDialogEx::EndDialog(int result)
{
    if (m_window == nullptr) return;
    // The flag lets closeEvent accept a close that done() brings about. The window itself is
    // destroyed by DoModal once exec() has returned.
    m_ending = true;
    m_window->done(result);
    m_ending = false;
}

void CWaitDialogEx::OnDestroy()
{
    if (m_icon != nullptr) m_icon->clear();
    // Runs before the window is deleted, so the owner is already enabled and can take the
    // activation when the box disappears.
    if (!m_modal && m_ownerDisabled && m_owner != nullptr) {
        m_owner->setEnabled(true);
        m_parentWindow.UnsubclassWindow();
        m_owner->activateWindow();
        m_owner->setFocus();
    }
    m_ownerDisabled = false;
    // Needed when the branch above is skipped, as after CloseModeless without giving the focus
    // back, where the filter is still installed.
    m_parentWindow.UnsubclassWindow();
}

void CWaitDialogEx::DestroyWindow()
{
    if (m_window == nullptr) return;
    OnDestroy();
    m_ending = true;
    delete m_window.data();
    m_ending = false;
    // The controls go with their window, and the null pointers are what the other methods test
    // before using them.
    m_window = nullptr;
    m_progress = nullptr;
    m_textControl = nullptr;
    m_stop = nullptr;
    m_icon = nullptr;
}

void CWaitDialogEx::CloseModeless(bool giveFocusBack)
{
    if (m_window == nullptr) return;
    QWidget* owner = m_owner;
    if (m_ownerDisabled && owner != nullptr) {
        owner->setEnabled(true);
        // With the flag cleared, OnDestroy does not activate the owner, so giveFocusBack alone
        // decides about the focus.
        m_ownerDisabled = false;
        if (giveFocusBack) {
            m_parentWindow.UnsubclassWindow();
            owner->activateWindow();
            owner->setFocus();
        }
    }
    // Lets the next Build take the owner it is given.
    m_owner = nullptr;
    DestroyWindow();
}

void CWaitDialogEx::Stop()
{
    // The converter child goes first, so nothing writes into the folder
    // while it is removed.
    StopConverter();
    DeleteConversionFolder();
    ExitProcess(kWaitExitCode);
}

// A zero wParam closes the box, and lParam then says whether to give the focus back. Otherwise
// wParam points to a request and lParam holds flags, handled in a fixed order: create, text, Stop,
// range, position.
LRESULT HandleWaitDialogMessage(CWaitDialogEx& dialog, QWidget* frame, WPARAM wParam, LPARAM lParam)
{
    const auto* request = reinterpret_cast<const WaitDialogRequest*>(wParam);
    if (request == nullptr) {
        if (dialog.IsWindow()) {
            if (dialog.IsModal()) {
                dialog.EndDialog(kIdOk);
            } else {
                dialog.CloseModeless(lParam != 0);
            }
        }
        return 1;
    }
    const QString requestText = request->text != nullptr ? QString::fromUtf16(request->text) : QString();
    if ((lParam & kWaitCreate) != 0 && !dialog.IsWindow()) {
        const QString prefix = LoadResourceString(kWaitDialogTextStringId);
        dialog.SetText(prefix.isEmpty() ? requestText : prefix + QStringLiteral(" \n\r") + requestText);
        dialog.SetShowStop(request->showStop != 0);
        // Build adopts the frame only while m_owner is null, and DestroyWindow leaves an earlier
        // owner in place.
        dialog.SetOwner(nullptr);
        dialog.SetMovable(true);
        if ((lParam & kWaitModal) != 0) {
            // Returns only after the box is closed and destroyed, so the steps below then run
            // without a window.
            dialog.DoModal(frame);
        } else {
            dialog.Create(frame);
        }
    }
    if ((lParam & kWaitSetText) != 0) {
        dialog.SetText(requestText);
        dialog.Relayout();
        dialog.ApplyText();
    }
    if ((lParam & kWaitSetShowStop) != 0) {
        dialog.SetShowStop(request->showStop != 0);
        dialog.Relayout();
    }
    CProgressBarEx* bar = dialog.ProgressBar();
    if ((lParam & kWaitSetRange) != 0 && bar != nullptr) {
        // Only an ascending range gives a measured bar: 0 to 100 does, while 0 to 0 switches to
        // the marquee.
        if (request->rangeLow < request->rangeHigh) {
            bar->SetMarquee(false, 100, 1, 4);
            bar->setRange(request->rangeLow, request->rangeHigh);
        } else {
            bar->SetMarquee(true, 100, 1, 4);
        }
    }
    // Comes after the range, so one message can turn the marquee off and set the position too.
    if ((lParam & kWaitSetPosition) != 0 && bar != nullptr && !bar->IsMarqueeOn()) bar->setValue(request->position);
    return 1;
}

void ShowWaitDialog(HWND frame, const char16_t* text, bool showStop, uint16_t rangeLow, uint16_t rangeHigh,
                    uint16_t position)
{
    if (position < rangeLow) position = rangeLow;
    // May live on the stack because SendMessageW returns only after the message is handled. With
    // kWaitModal that includes the whole time the box is open.
    const WaitDialogRequest request{text, uint8_t(showStop ? 1 : 0), rangeLow, rangeHigh, position};
    SendMessageW(frame, WM_WAIT_DIALOG, reinterpret_cast<WPARAM>(&request),
                 kWaitModal | kWaitCreate | kWaitSetRange | kWaitSetPosition);
}

// A modal box is ended without regard to giveFocusBack, which only CloseModeless receives.
void CloseWaitDialog(HWND frame, bool giveFocusBack) { SendMessageW(frame, WM_WAIT_DIALOG, 0, giveFocusBack ? 1 : 0); }
