/*
 * Derives the second editor's range from the first one's value, both when the user edits the first
 * and when revalidate runs. The editors are only pointed to, not owned, and must live as long as
 * this object is used. values() reads them against the ranges set here.
 */
#include "gui/widgets/range_edit_validator.h"

#include <QLineEdit>
#include <QMessageBox>

#include "gui/app/product_texts.h"
#include "gui/widgets/drive_size_widget.h"

CRangeEditValidator::CRangeEditValidator(CDriveSizeWidget* first, CDriveSizeWidget* second, int mode, qint64 total,
                                         qint64 minimumGap, QObject* parent, qint64 firstMinimum)
    : QObject(parent), m_first(first), m_second(second), m_gap(minimumGap), m_total(total), m_mode(mode)
{
    // A direct connection updates the second range before the signal's emit returns.
    connect(m_first, &CDriveSizeWidget::numberEdited, this, &CRangeEditValidator::_onFirstEdited, Qt::DirectConnection);
    if (m_mode == 1 && m_gap != 0) --m_gap;
    // With total 100 and minimumGap 10, modes 0 and 1 both let the first value reach 90: 100 - 10,
    // and 100 - 9 - 1 with the gap stored as 9. Other modes leave both ranges alone.
    if (m_mode >= 0 && m_mode <= 2) {
        if (m_total == -1)
            m_first->setMinimum(firstMinimum);
        else if (m_mode == 0)
            m_first->setRange(firstMinimum, m_total - m_gap);
        else
            m_first->setRange(firstMinimum, m_total - m_gap - 1);
    }
    revalidate();
}

void CRangeEditValidator::setValues(qint64 first, qint64 second)
{
    m_first->setNumber(first < 0 ? 0 : first);
    m_second->setNumber(second < 0 ? 0 : second);
    revalidate();
}

void CRangeEditValidator::revalidate() { _onFirstEdited(0); }

void CRangeEditValidator::_onFirstEdited(qint64)
{
    qint64 v = 0;
    bool inRange = false;
    // A first editor that is unreadable, out of range or disabled counts as 0.
    if (!m_first->number(&v, &inRange) || !inRange || !m_first->isEnabled()) v = 0;
    // With total 100, minimumGap 10 and a first value of 40, the second range is 50 to 100 in mode
    // 0, 49 to 99 in mode 1 and 10 to 60 in mode 2.
    switch (m_mode) {
    case 0:
        if (m_total == -1)
            m_second->setMinimum(v + m_gap);
        else
            m_second->setRange(v + m_gap, m_total);
        break;
    case 1:
        if (m_total == -1)
            m_second->setMinimum(v + m_gap);
        else
            m_second->setRange(v + m_gap, m_total - 1);
        break;
    case 2:
        if (m_total == -1)
            m_second->setMinimum(m_gap);
        else
            m_second->setRange(m_gap, m_total - v);
        break;
    default:
        break;
    }
}

QString CRangeEditValidator::rangeMessage(const CDriveSizeWidget& editor)
{
    const auto& formatter = editor.formatter();
    const QString minimum = formatter.formatAuto(editor.minimum(), 0, 2, true).toUpper();
    if (editor.hasMaximum()) {
        const QString maximum = formatter.formatAuto(editor.maximum(), 0, 2, true).toUpper();
        return tr("Please enter value between %1 and %2").arg(minimum, maximum);
    }
    return tr("Please enter value greater than %1").arg(minimum);
}

// Writes *value only on success. After the warning is closed, the focus goes to the failing
// editor.
bool CRangeEditValidator::checkEditor(CDriveSizeWidget* editor, qint64* value, bool showMessage)
{
    i64 parsed = 0;
    bool inRange = false;
    if (editor->number(&parsed, &inRange) && inRange) {
        *value = parsed;
        return true;
    }
    if (showMessage) {
        QMessageBox::warning(qobject_cast<QWidget*>(parent()), productNameWithVersion(2, true), rangeMessage(*editor),
                             QMessageBox::Ok);
        editor->lineEdit()->setFocus(Qt::OtherFocusReason);
    }
    return false;
}

// Stops at the first failure, so at most one message appears; *first may already be set when the
// second editor fails.
bool CRangeEditValidator::values(qint64* first, qint64* second, bool showMessage)
{
    if (!checkEditor(m_first, first, showMessage)) return false;
    return checkEditor(m_second, second, showMessage);
}
