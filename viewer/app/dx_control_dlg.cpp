#include "viewer/app/dx_control_dlg.h"

#include <QLabel>
#include <QPushButton>
#include <QSizeGrip>
#include <QSlider>

#include "platform/frame/resource_module_api.h"
#include "viewer/app/dialog_template.h"
#include "viewer/app/resource_language.h"

namespace {

constexpr int kTrackBarMax = 1000;

}  // namespace

CDXControlDlg::CDXControlDlg(QWidget* parent, CommandHandler command, ScrollHandler scroll) : QWidget(parent)
{
    InitResourceLanguage();
    const std::optional<DialogTemplate> layout =
        ParseDialogTemplate(LoadResourceFromInstance(PrimaryResourceInstance(), RT_DIALOG, kControlDialogId));
    QFont font = this->font();
    if (layout && !layout->fontName.isEmpty()) font.setFamily(layout->fontName);
    if (layout) font.setPointSize(layout->fontSize);
    setFont(font);
    const QSize base = DialogBaseUnits(font);
    const auto toPixels = [&](int x, int y, int cx, int cy) {
        return QRect(x * base.width() / 4, y * base.height() / 8, cx * base.width() / 4, cy * base.height() / 8);
    };
    const auto place = [&](QWidget* widget, uint32_t id, int x, int y, int cx, int cy) {
        const DialogControlTemplate* control = layout ? layout->Control(id) : nullptr;
        widget->setGeometry(control != nullptr ? toPixels(control->x, control->y, control->cx, control->cy)
                                               : toPixels(x, y, cx, cy));
        return control;
    };
    m_play = new QPushButton(this);
    m_stop = new QPushButton(this);
    m_track = new QSlider(Qt::Horizontal, this);
    m_time = new QLabel(this);
    // A template without a control keeps the control at its built-in place.
    const auto* play = place(m_play, kIdPlayButton, 7, 23, 50, 14);
    const auto* stop = place(m_stop, kIdStopButton, 67, 23, 50, 14);
    place(m_track, kIdTrackBar, 7, 7, 265, 11);
    place(m_time, kIdTimeText, 130, 26, 142, 8);
    m_play->setText(play != nullptr ? play->text : QStringLiteral("Play"));
    m_stop->setText(stop != nullptr ? stop->text : QStringLiteral("&Stop"));
    m_track->setRange(0, kTrackBarMax);
    m_track->setTickPosition(QSlider::NoTicks);
    m_time->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_minimum = layout ? toPixels(0, 0, layout->cx, layout->cy).size() : toPixels(0, 0, 282, 44).size();
    m_trackRect = m_track->geometry();
    m_timeRect = m_time->geometry();
    m_grip = new QSizeGrip(this);
    resize(m_minimum);
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);

    connect(m_play, &QPushButton::clicked, this, [command] {
        if (command) command(kIdPlayButton);
    });
    connect(m_stop, &QPushButton::clicked, this, [command] {
        if (command) command(kIdStopButton);
    });
    connect(m_track, &QSlider::sliderMoved, this, [scroll](int) {
        if (scroll) scroll(TB_THUMBTRACK);
    });
    connect(m_track, &QSlider::sliderReleased, this, [scroll] {
        if (scroll) scroll(TB_ENDTRACK);
    });
}

void CDXControlDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The frame keeps the viewer at least as wide as the bar's minimum
    // (the viewer's minimum size), so the bar lays out from that size.
    const int grow = width() - m_minimum.width();
    m_track->setGeometry(m_trackRect.adjusted(0, 0, grow, 0));
    m_time->setGeometry(m_timeRect.translated(grow, 0));
    const QSize grip = m_grip->sizeHint();
    m_grip->setGeometry(width() - grip.width(), height() - grip.height(), grip.width(), grip.height());
}

void CDXControlDlg::SetPlayButtonText(const QString& text) { m_play->setText(text); }
void CDXControlDlg::EnableStopButton(bool enable) { m_stop->setEnabled(enable); }
void CDXControlDlg::SetTimeText(const QString& text) { m_time->setText(text); }
QRect CDXControlDlg::GetVisibleRect() const { return isVisible() ? geometry() : QRect(); }
void CDXControlDlg::SetTrackBarMax(int maximum) { m_track->setMaximum(maximum); }
void CDXControlDlg::SetTrackBarPos(int position) { m_track->setValue(position); }
int CDXControlDlg::GetTrackBarPos() const { return m_track->value(); }
int CDXControlDlg::GetTrackBarMax() const { return m_track->maximum(); }
