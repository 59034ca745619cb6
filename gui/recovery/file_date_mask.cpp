#include "gui/recovery/file_date_mask.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/app/date_time_value.h"

CFileDateMask::CFileDateMask(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    m_dateCheck = new QCheckBox(tr("Date"), this);
    m_kindCombo = new QComboBox(this);
    m_kindCombo->addItem(tr("files Modified"), 0);
    m_kindCombo->addItem(tr("files Created"), 1);
    m_kindCombo->addItem(tr("files Last Accessed"), 2);
    top->addWidget(m_dateCheck, 0);
    top->addWidget(m_kindCombo, 1);
    layout->addLayout(top);

    m_panel = new QWidget(this);
    auto* grid = new QGridLayout(m_panel);
    grid->setContentsMargins(0, 0, 0, 0);
    m_daysRadio = new QRadioButton(tr("in the last"), m_panel);
    m_monthsRadio = new QRadioButton(tr("in the last"), m_panel);
    m_betweenRadio = new QRadioButton(tr("between"), m_panel);
    for (QRadioButton* radio : {m_daysRadio.data(), m_monthsRadio.data(), m_betweenRadio.data()})
        radio->setSizePolicy(QSizePolicy::Fixed, radio->sizePolicy().verticalPolicy());
    m_daysSpin = new QSpinBox(m_panel);
    m_daysSpin->setRange(1, 999);
    m_monthsSpin = new QSpinBox(m_panel);
    m_monthsSpin->setRange(1, 999);
    m_beginEdit = new QDateEdit(QDate::currentDate(), m_panel);
    m_beginEdit->setCalendarPopup(true);
    m_endEdit = new QDateEdit(QDate::currentDate(), m_panel);
    m_endEdit->setCalendarPopup(true);
    grid->addWidget(m_daysRadio, 1, 1);
    grid->addWidget(m_daysSpin, 1, 2);
    grid->addWidget(new QLabel(tr("days"), m_panel), 1, 3);
    grid->addWidget(m_betweenRadio, 1, 4, Qt::AlignRight);
    grid->addWidget(m_beginEdit, 1, 5);
    grid->addWidget(m_monthsRadio, 2, 1);
    grid->addWidget(m_monthsSpin, 2, 2);
    grid->addWidget(new QLabel(tr("months"), m_panel), 2, 3);
    grid->addWidget(new QLabel(tr("and"), m_panel), 2, 4, Qt::AlignRight);
    grid->addWidget(m_endEdit, 2, 5);
    layout->addWidget(m_panel);

    m_dateCheck->setChecked(false);
    for (QWidget* w : {static_cast<QWidget*>(m_kindCombo.data()), m_panel.data(),
                       static_cast<QWidget*>(m_daysSpin.data()), static_cast<QWidget*>(m_monthsSpin.data()),
                       static_cast<QWidget*>(m_beginEdit.data()), static_cast<QWidget*>(m_endEdit.data())})
        w->setEnabled(false);
    connect(m_dateCheck, &QCheckBox::stateChanged, this, &CFileDateMask::_onDateMaskChecked);
    for (QRadioButton* radio : {m_daysRadio.data(), m_monthsRadio.data(), m_betweenRadio.data()})
        connect(radio, &QRadioButton::toggled, this, &CFileDateMask::_onDateRadioToggled);
    connect(m_beginEdit, &QDateEdit::dateChanged, this, &CFileDateMask::_onBeginDateChanged);
    connect(m_endEdit, &QDateEdit::dateChanged, this, &CFileDateMask::_onEndDateChanged);
    m_endEdit->setMinimumDate(m_beginEdit->date());
    m_beginEdit->setMaximumDate(m_endEdit->date());
    setDateMaskChecked(false);
    setIntervalKind(1);
}

CFileDateMask::~CFileDateMask() = default;

bool CFileDateMask::isDateMaskChecked() const { return m_dateCheck->isChecked(); }

void CFileDateMask::setDateMaskChecked(bool checked)
{
    m_dateCheck->setChecked(checked);
    m_kindCombo->setEnabled(checked);
    m_panel->setEnabled(checked);
}

void CFileDateMask::_onDateMaskChecked(int nState)
{
    const bool on = nState != Qt::Unchecked;
    m_kindCombo->setEnabled(on);
    m_panel->setEnabled(on);
}

void CFileDateMask::_onDateRadioToggled(bool bChecked)
{
    if (!bChecked) return;
    m_daysSpin->setEnabled(m_daysRadio->isChecked());
    m_monthsSpin->setEnabled(m_monthsRadio->isChecked());
    m_beginEdit->setEnabled(m_betweenRadio->isChecked());
    m_endEdit->setEnabled(m_betweenRadio->isChecked());
}

void CFileDateMask::_onBeginDateChanged(QDate date) { m_endEdit->setMinimumDate(date); }

void CFileDateMask::_onEndDateChanged(QDate date) { m_beginEdit->setMaximumDate(date); }

int CFileDateMask::dateKind() const
{
    const int index = m_kindCombo->currentIndex() >= 0 ? m_kindCombo->currentIndex() : 0;
    return m_kindCombo->itemData(index).toInt();
}

void CFileDateMask::setDateKind(int kind)
{
    const int index = m_kindCombo->findData(kind);
    if (index >= 0) m_kindCombo->setCurrentIndex(index);
}

int CFileDateMask::intervalKind() const
{
    if (m_daysRadio->isChecked()) return 1;
    if (m_monthsRadio->isChecked()) return 0;
    if (m_betweenRadio->isChecked()) return 2;
    return 1;
}

void CFileDateMask::setIntervalKind(int kind)
{
    // The radios are one exclusive group: checking one unchecks the others.
    if (kind == 1)
        m_daysRadio->setChecked(true);
    else if (kind == 0)
        m_monthsRadio->setChecked(true);
    else if (kind == 2)
        m_betweenRadio->setChecked(true);
}

int CFileDateMask::days() const { return m_daysSpin->value(); }
void CFileDateMask::setDays(int days) { m_daysSpin->setValue(days); }
int CFileDateMask::months() const { return m_monthsSpin->value(); }
void CFileDateMask::setMonths(int months) { m_monthsSpin->setValue(months); }
QDate CFileDateMask::beginDate() const { return m_beginEdit->date(); }
void CFileDateMask::setBeginDate(const QDate& date) { m_beginEdit->setDate(date); }
QDate CFileDateMask::endDate() const { return m_endEdit->date(); }
void CFileDateMask::setEndDate(const QDate& date) { m_endEdit->setDate(date); }

i64 CFileDateMask::dateToTicks(const QDate& date)
{
    const CDateTimeValue now = CDateTimeValue::now();
    return CDateTimeValue::fromParts(date.year(), date.month(), date.day(), now.hour(), now.minute(), now.second(), 0)
        .ticks();
}

QDate CFileDateMask::ticksToDate(i64 ticks)
{
    const CDateTimeValue value(ticks);
    return QDate(value.year(), value.month(), value.day());
}

void CFileDateMask::getCriteria(CFileFilterCriteria& criteria) const
{
    if (isDateMaskChecked())
        criteria.flags |= kCriteriaDate;
    else
        criteria.flags &= ~kCriteriaDate;
    static constexpr u32 kKindBits[] = {0x2000, 0x1000, 0x3000};
    static constexpr u32 kIntervalBits[] = {0x10000, 0x20000, 0x30000};
    const int kind = dateKind();
    const int interval = intervalKind();
    criteria.flags |= kKindBits[kind >= 0 && kind <= 2 ? kind : 0];
    criteria.flags |= kIntervalBits[interval >= 0 && interval <= 2 ? interval : 1];
    criteria.dateFrom = dateToTicks(beginDate());
    criteria.dateTo = dateToTicks(endDate());
    criteria.daysBack = u32(days());
    criteria.monthsBack = u32(months());
}

void CFileDateMask::setCriteria(const CFileFilterCriteria& criteria)
{
    setDateMaskChecked((criteria.flags & kCriteriaDate) != 0);
    switch (criteria.flags & kCriteriaDateFieldMask) {
    case 0x1000:
        setDateKind(1);
        break;
    case 0x3000:
        setDateKind(2);
        break;
    default:
        setDateKind(0);
        break;
    }
    switch (criteria.flags & kCriteriaDateModeMask) {
    case 0x10000:
        setIntervalKind(0);
        break;
    case 0x30000:
        setIntervalKind(2);
        break;
    default:
        setIntervalKind(1);
        break;
    }
    // The spin boxes clamp to 1..999; the values are unsigned, so a huge
    // one must not turn negative on the way.
    setDays(int(std::min<u32>(criteria.daysBack, 999)));
    setMonths(int(std::min<u32>(criteria.monthsBack, 999)));
    setDates(criteria.dateFrom != 0 ? ticksToDate(criteria.dateFrom) : QDate(),
             criteria.dateTo != 0 ? ticksToDate(criteria.dateTo) : QDate());
}

void CFileDateMask::setDates(const QDate& begin, const QDate& end)
{
    // Each editor bounds the other, so a first date after the second
    // editor's present date goes in only after the second date.
    if (begin.isValid() && end.isValid() && begin > endDate()) setEndDate(end);
    if (begin.isValid()) setBeginDate(begin);
    if (end.isValid()) setEndDate(end);
}
