// CFileDateMask: the date part of a criteria record: whether a time stamp
// counts at all (bit 0x40), which one (modification, creation or last
// access time, bits 0xF000) and the interval (the last N days, the last N
// months, or between two dates, bits 0xF0000). The first date can never lie
// after the second.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QWidget>

#include "gui/app/file_filter_criteria.h"

class CFileDateMask : public QWidget {
    Q_OBJECT
public:
    // Time kinds: 0 modified, 1 created, 2 last accessed. Interval kinds:
    // 0 months, 1 days, 2 between.
    explicit CFileDateMask(QWidget* parent = nullptr);
    ~CFileDateMask() override;

    bool isDateMaskChecked() const;
    void setDateMaskChecked(bool checked);
    int dateKind() const;
    void setDateKind(int kind);
    int intervalKind() const;
    void setIntervalKind(int kind);
    int days() const;
    void setDays(int days);
    int months() const;
    void setMonths(int months);
    QDate beginDate() const;
    void setBeginDate(const QDate& date);
    QDate endDate() const;
    void setEndDate(const QDate& date);
    // Both dates of a "between" interval (an invalid one is left out), in
    // the order that keeps each editor from clamping the other.
    void setDates(const QDate& begin, const QDate& end);

    void setCriteria(const CFileFilterCriteria& criteria);
    void getCriteria(CFileFilterCriteria& criteria) const;

    // A date as a tick count with the current local time of day, and back.
    static i64 dateToTicks(const QDate& date);
    static QDate ticksToDate(i64 ticks);

    QCheckBox* dateCheck() const { return m_dateCheck; }
    QComboBox* kindCombo() const { return m_kindCombo; }
    QWidget* intervalPanel() const { return m_panel; }
    QRadioButton* daysRadio() const { return m_daysRadio; }
    QRadioButton* monthsRadio() const { return m_monthsRadio; }
    QRadioButton* betweenRadio() const { return m_betweenRadio; }
    QSpinBox* daysSpin() const { return m_daysSpin; }
    QSpinBox* monthsSpin() const { return m_monthsSpin; }
    QDateEdit* beginEdit() const { return m_beginEdit; }
    QDateEdit* endEdit() const { return m_endEdit; }

private slots:
    void _onDateMaskChecked(int nState);
    void _onDateRadioToggled(bool bChecked);
    void _onBeginDateChanged(QDate date);
    void _onEndDateChanged(QDate date);

private:
    QPointer<QCheckBox> m_dateCheck;
    QPointer<QComboBox> m_kindCombo;
    QPointer<QWidget> m_panel;
    QPointer<QRadioButton> m_daysRadio;
    QPointer<QRadioButton> m_monthsRadio;
    QPointer<QRadioButton> m_betweenRadio;
    QPointer<QSpinBox> m_daysSpin;
    QPointer<QSpinBox> m_monthsSpin;
    QPointer<QDateEdit> m_beginEdit;
    QPointer<QDateEdit> m_endEdit;
};
