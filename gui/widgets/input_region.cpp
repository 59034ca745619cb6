/*
 * Builds one row of offset and size edits with a button and emits commitRegion when the button is
 * clicked and the range validator accepts the values. The validator works on both edits and on the
 * drive's size and sector size, so it is created after them.
 */
#include "gui/widgets/input_region.h"

#include <QHBoxLayout>
#include <QLabel>

#include "gui/widgets/drive_size_widget.h"
#include "gui/widgets/range_edit_validator.h"

CInputRegion::CInputRegion(int driveIndex, QWidget* parent) : QWidget(parent), m_drive(driveIndex)
{
    auto* offsetLabel = new QLabel(tr("Offset:"), this);
    auto* sizeLabel = new QLabel(tr("Size:"), this);
    m_offsetEdit = new CDriveSizeWidget(m_drive.sectorSize(), 7, 1, this);
    m_sizeEdit = new CDriveSizeWidget(m_drive.sectorSize(), 7, 1, this);
    offsetLabel->setBuddy(m_offsetEdit);
    sizeLabel->setBuddy(m_sizeEdit);
    m_offsetEdit->setMinimumWidth(150);
    m_sizeEdit->setMinimumWidth(150);
    m_offsetEdit->setNumber(0);
    // The proposed region starts at 0 and has the size 0x10000, which is 65536.
    m_sizeEdit->setNumber(0x10000);
    m_rangeValidator =
        new CRangeEditValidator(m_offsetEdit, m_sizeEdit, 2, m_drive.size(), m_drive.sectorSize(), this, 0);
    m_addButton = new QPushButton(tr("Add"), this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Spare width is shared 2 : 2 : 1 between the two edits and the empty stretch; the labels and
    // the button get none.
    layout->addWidget(offsetLabel, 0);
    layout->addWidget(m_offsetEdit, 2);
    layout->addWidget(sizeLabel, 0);
    layout->addWidget(m_sizeEdit, 2);
    layout->addStretch(1);
    layout->addWidget(m_addButton, 0);
    connect(m_addButton, &QPushButton::clicked, this, &CInputRegion::_onAddRegion);
}

void CInputRegion::_onAddRegion()
{
    qint64 start = 0;
    qint64 size = 0;
    if (m_rangeValidator->values(&start, &size, true)) emit commitRegion(start, size);
}
