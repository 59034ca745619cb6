/*
 * Builds a row of two checkable size fields and carries their state to and from the size part of a
 * filter criteria record. Each field pairs a check box with a size editor, and one range validator
 * is tied to both editors. The box setters and the lower size setter have it check again after a
 * change. Callers need validate() to learn of bad input, since the size getters hand back a plain
 * number without a parse error.
 */
#include "gui/recovery/file_size_mask.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMessageBox>

#include "gui/app/product_texts.h"
#include "gui/widgets/checkable_widget.h"
#include "gui/widgets/drive_size_widget.h"
#include "gui/widgets/range_edit_validator.h"

CFileSizeMask::CFileSizeMask(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_fromEditor = new CDriveSizeWidget(0, 1, 1);
    m_fromField = new CCheckableWidget(tr("Size From:"), m_fromEditor, this);
    m_upToEditor = new CDriveSizeWidget(0, 1, 1);
    m_upToField = new CCheckableWidget(tr("Up To:"), m_upToEditor, this);
    row->addWidget(m_fromField);
    row->addWidget(m_upToField);
    m_fromEditor->setNumber(0);
    m_upToEditor->setNumber(kDefaultUpperSize);
    m_fromEditor->setMinimum(0);
    m_upToEditor->setMinimum(0);
    // Both editors must exist by now, as the validator works on the pair. It must also be set
    // before the connection below, whose slot calls it without a null check.
    m_validator = new CRangeEditValidator(m_fromEditor, m_upToEditor, 0, -1, 0, this);
    connect(m_fromField->checkBox(), &QCheckBox::stateChanged, this, &CFileSizeMask::_onFromStateChanged);
}

CFileSizeMask::~CFileSizeMask() = default;

void CFileSizeMask::_onFromStateChanged(int) { m_validator->revalidate(); }

bool CFileSizeMask::isSizeFromChecked() const { return m_fromField->isChecked(); }

void CFileSizeMask::setSizeFromChecked(bool checked)
{
    m_fromField->checkBox()->setChecked(checked);
    // setChecked() emits stateChanged only on a real change, so this call covers a box that
    // already had the wanted state.
    m_validator->revalidate();
}

bool CFileSizeMask::isSizeUpToChecked() const { return m_upToField->isChecked(); }

void CFileSizeMask::setSizeUpToChecked(bool checked)
{
    m_upToField->checkBox()->setChecked(checked);
    m_validator->revalidate();
}

i64 CFileSizeMask::sizeFrom() const
{
    if (!isSizeFromChecked()) return -1;
    i64 value = 0;
    m_fromEditor->number(&value);
    return value;
}

void CFileSizeMask::setSizeFrom(i64 size)
{
    m_fromEditor->setNumber(size < 0 ? 0 : size);
    m_validator->revalidate();
}

i64 CFileSizeMask::sizeUpTo() const
{
    if (!isSizeUpToChecked()) return -1;
    i64 value = 0;
    m_upToEditor->number(&value);
    return value;
}

void CFileSizeMask::setSizeUpTo(i64 size) { m_upToEditor->setNumber(size < 0 ? kDefaultUpperSize : size); }

bool CFileSizeMask::validateOne(CDriveSizeWidget* editor)
{
    i64 value = 0;
    if (editor->number(&value)) return true;
    QMessageBox::critical(this, productNameWithVersion(2, true),
                          QCoreApplication::translate("ogui", "Please enter a valid size value."), QMessageBox::Ok);
    editor->focusEditor();
    return false;
}

// With both boxes checked the validator judges the two values as a pair; with one checked only
// that editor has to parse. Text in an unchecked field is ignored, so two unchecked fields pass.
bool CFileSizeMask::validate()
{
    const bool from = isSizeFromChecked();
    const bool upTo = isSizeUpToChecked();
    if (from && upTo) {
        qint64 first = 0, second = 0;
        return m_validator->values(&first, &second, true);
    }
    if (from) return validateOne(m_fromEditor);
    if (upTo) return validateOne(m_upToEditor);
    return true;
}

void CFileSizeMask::getCriteria(CFileFilterCriteria& criteria) const
{
    // Only the two size bits change; the other flags of the record stay. Both sizes are stored
    // even while unchecked, and a field that does not parse leaves the record's old size.
    if (isSizeFromChecked())
        criteria.flags |= kCriteriaSizeFrom;
    else
        criteria.flags &= ~kCriteriaSizeFrom;
    if (isSizeUpToChecked())
        criteria.flags |= kCriteriaSizeTo;
    else
        criteria.flags &= ~kCriteriaSizeTo;
    i64 value = 0;
    if (m_fromEditor->number(&value)) criteria.sizeFrom = value;
    value = 0;
    if (m_upToEditor->number(&value)) criteria.sizeTo = value;
}

void CFileSizeMask::setCriteria(const CFileFilterCriteria& criteria)
{
    m_fromField->checkBox()->setChecked((criteria.flags & kCriteriaSizeFrom) != 0);
    m_upToField->checkBox()->setChecked((criteria.flags & kCriteriaSizeTo) != 0);
    m_validator->setValues(criteria.sizeFrom, criteria.sizeTo);
}
