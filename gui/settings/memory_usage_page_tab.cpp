/*
 * Edits the limit at which the memory control stops a task. The number field, the slider and the
 * percent label show one value, and setSize is the place where they are brought into line, with
 * m_busy stopping the slider's signal from feeding back. The selected memory kind supplies the
 * total that the percentage and the field's range refer to. load copies the shared control object
 * into the widgets, and save writes them back to it.
 */
#include "gui/settings/memory_usage_page_tab.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "gui/app/formatter.h"
#include "gui/app/memory_figures.h"
#include "gui/app/product_texts.h"
#include "gui/widgets/drive_size_widget.h"

namespace settings {

namespace {

constexpr int64_t kLowLimit = 268435456;  // 256 MiB

}  // namespace

CMemoryUsagePageTab::CMemoryUsagePageTab(QWidget* parent) : CBasePageTab(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* intro = textOf(texts(), new QLabel(this), [] {
        return tr("Options controlling memory usage in the process task.\nUse these options to prevent %1 from running "
                  "out of memory and stop responding or crash during operations with large-size objects with complex "
                  "data structures.")
            .arg(productNameWithVersion(0, false));
    });
    intro->setWordWrap(true);
    layout->addWidget(intro);
    m_disable = textOf(texts(), new QRadioButton(this), [] { return tr("Disable memory control"); });
    m_automatic = textOf(texts(), new QRadioButton(this), [] { return tr("Automatic"); });
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(m_disable);
    group->addButton(m_automatic);
    layout->addWidget(m_disable);
    layout->addWidget(m_automatic);

    m_grid = new QGridLayout;
    auto* explain = textOf(texts(), new QLabel(this), [] {
        return tr("%1 will automatically stop the running task when it uses more than the specified amount of virtual "
                  "memory or the system will use more than the specified amount of physical memory:")
            .arg(productNameWithVersion(0, false));
    });
    explain->setWordWrap(true);
    m_grid->addWidget(explain, 0, 0, 1, 2);
    m_grid->addWidget(textOf(texts(), new QLabel(this), [] { return tr("Memory size:"); }), 1, 0);
    auto* sizeRow = new QHBoxLayout;
    m_size = new CDriveSizeWidget(0, qstring_helper::kUnitBytes, 1, this);
    sizeRow->addWidget(m_size, 1);
    sizeRow->addWidget(textOf(texts(), new QLabel(this), [] { return tr("of "); }));
    m_type = new QComboBox(this);
    m_type->setEditable(false);
    // The items are created empty and get their texts from the callback below. Their order
    // matters: the index is used as the memory kind, 0 for virtual and 1 for physical.
    m_type->addItem(QString());
    m_type->addItem(QString());
    texts().add([this] {
        m_type->setItemText(0, tr("Virtual memory"));
        m_type->setItemText(1, tr("Physical memory"));
        updatePercent();
    });
    sizeRow->addWidget(m_type);
    m_grid->addLayout(sizeRow, 1, 1);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setRange(0, 100);
    m_slider->setTickPosition(QSlider::NoTicks);
    m_grid->addWidget(m_slider, 2, 1);
    m_percent = new QLabel(this);
    m_percent->setAlignment(Qt::AlignCenter);
    m_grid->addWidget(m_percent, 3, 1);
    layout->addLayout(m_grid);
    layout->addStretch();

    // The two radio buttons exclude each other, so this one toggles on either choice and its
    // signal alone is enough.
    connect(m_disable, &QRadioButton::toggled, this, &CMemoryUsagePageTab::_onDisableMemCtr);
    connect(m_type, &QComboBox::currentIndexChanged, this, &CMemoryUsagePageTab::_onMemTypeModified);
    connect(m_slider, &QSlider::valueChanged, this, &CMemoryUsagePageTab::_onSliderValueChanged);
    connect(m_size, &CDriveSizeWidget::numberEdited, this, &CMemoryUsagePageTab::_onValueEdited);
}

bool CMemoryUsagePageTab::total(uint64_t& out) const { return memoryAmount(m_type->currentIndex(), out); }

// Moving the slider fires valueChanged at once, which calls this method again with a size rounded
// to whole percents. With a total of 1000, a typed 255 puts the slider at 25, and without m_busy
// the field would then jump to 250.
void CMemoryUsagePageTab::setSize(int64_t value)
{
    if (m_busy) return;
    m_busy = true;
    m_size->setNumber(value);
    uint64_t t = 0;
    if (total(t)) {
        // A total of zero would mean a division by zero, so 1 takes its place; the slider limits
        // whatever comes out to its range of 0 to 100.
        const double divisor = t == 0 ? 1.0 : double(t);
        m_slider->setValue(int(double(value) * 100.0 / divisor));
        updatePercent();
    }
    m_busy = false;
}

int64_t CMemoryUsagePageTab::sliderSize() const
{
    uint64_t t = 0;
    if (!total(t)) return 0;
    // Multiplying before dividing keeps the precision: 25 percent of 1000 is 25 * 1000 / 100 =
    // 250, whereas 25 / 100 in integers would be 0.
    return int64_t(uint64_t(m_slider->value()) * t / 100);
}

void CMemoryUsagePageTab::updatePercent()
{
    uint64_t t = 0;
    // The text callback in the constructor is registered before the slider and the label are
    // created, so both may still be null here. The label shows the slider's whole percent, so 255
    // of 1000 reads as 25%.
    if (m_percent == nullptr || m_slider == nullptr || !total(t)) return;
    const qstring_helper::CFormatter formatter(0, qstring_helper::kUnitBytes);
    m_percent->setText(
        tr("%1% of %2").arg(m_slider->value()).arg(formatter.formatSize(t, qstring_helper::kUnitBytes, 2, true)));
}

// A stored kind of 2 (either), which the list does not offer, shows as
// virtual memory, the smaller total of the two being the process's own.
void CMemoryUsagePageTab::load()
{
    const CMemoryUsageControl& control = memoryUsageControl();
    if (control.enabled())
        m_automatic->setChecked(true);
    else
        m_disable->setChecked(true);
    // Called directly because setChecked sends toggled only on a change; if the button already had
    // this state, the controls would not be enabled or disabled to match.
    _onDisableMemCtr(!control.enabled());
    // Blocked so that _onMemTypeModified does not rescale the old number; the range and the stored
    // limit are set below, once the kind is selected.
    m_type->blockSignals(true);
    m_type->setCurrentIndex(control.kind() == 1 ? 1 : 0);
    m_type->blockSignals(false);
    uint64_t t = 0;
    if (total(t)) m_size->setRange(0, int64_t(t));
    setSize(int64_t(control.limit()));
    CBasePageTab::load();
}

bool CMemoryUsagePageTab::validate()
{
    // Without memory control the limit is not used, so its number is not checked.
    if (!m_automatic->isChecked()) return true;
    // The editor tells the user what is wrong with the number.
    i64 value = 0;
    if (!m_size->validateNumber(&value)) return false;
    // A limit of exactly 256 MiB still brings up the warning. No is preselected and makes the
    // validation fail.
    if (value > kLowLimit) return true;
    return QMessageBox::warning(this, productNameWithVersion(2, true),
                                tr("Please notice that the specified memory limit might be too low for a normal "
                                   "program operation. Do you want to continue?"),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool CMemoryUsagePageTab::computeModified()
{
    const CMemoryUsageControl& control = memoryUsageControl();
    if (control.enabled() != m_automatic->isChecked()) return true;
    if (control.kind() != m_type->currentIndex()) return true;
    i64 value = 0;
    // A number that cannot be read does not count as a change.
    return m_size->number(&value) && uint64_t(value) != control.limit();
}

void CMemoryUsagePageTab::save()
{
    CMemoryUsageControl& control = memoryUsageControl();
    if (m_automatic->isChecked()) {
        i64 value = 0;
        bool inRange = false;
        // Leaves before anything is set, so a bad number keeps the control as it was, including
        // its enabled state.
        if (!m_size->number(&value, &inRange) || !inRange) return;
        control.setLimit(uint64_t(value));
        control.setKind(m_type->currentIndex());
    }
    // When control is switched off, only this flag changes; the earlier limit and kind are kept
    // for when it is switched on again.
    control.setEnabled(m_automatic->isChecked());
    control.save();
    CBasePageTab::save();
}

void CMemoryUsagePageTab::_onDisableMemCtr(bool checked)
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_slider, m_type, m_percent, m_size}) w->setEnabled(!checked);
    _onModified();
}

void CMemoryUsagePageTab::_onMemTypeModified(int index)
{
    // Qt reports -1 when no item is selected, and there is no total for that.
    if (index == -1) return;
    uint64_t t = 0;
    if (!total(t)) return;
    m_size->setRange(0, int64_t(t));
    i64 value = 0;
    // Keeps the size in bytes and recalculates the percentage: 250 is 25% of 1000, but 12% after a
    // change to a total of 2000.
    if (m_size->number(&value)) setSize(value);
    _onModified();
}

void CMemoryUsagePageTab::_onSliderValueChanged(int)
{
    // Does nothing when setSize itself moved the slider, since m_busy is set then; only a move by
    // the user rewrites the number.
    setSize(sliderSize());
    _onModified();
}

void CMemoryUsagePageTab::_onValueEdited(qint64 value)
{
    setSize(value);
    _onModified();
}

}  // namespace settings
