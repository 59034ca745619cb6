/*
 * Edits a mask type and a mask text and converts them to and from a criteria record. A change of
 * type, by the user or through setMaskType, runs _onMaskTypeChanged, which enables or disables the
 * field, changes the example and, for a named type, refills the field from that type's history.
 * Code that sets both must therefore set the type first. An empty mask is caught only by validate,
 * so that call belongs before getCriteria.
 */
#include "gui/recovery/file_name_mask.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QMessageBox>

#include "gui/app/product_texts.h"

u32 CFileNameMask::flagsOfType(int type)
{
    switch (type) {
    case kExtensions:
        return 0x300;
    case kWildcards:
        return 0x200;
    case kRegularExpression:
        return 0x100;
    default:
        // All files and unknown types leave the mode bits at zero, which typeOfFlags reads back as
        // all files.
        return 0;
    }
}

int CFileNameMask::typeOfFlags(u32 flags)
{
    switch (flags & kCriteriaMaskModeMask) {
    case 0x300:
        return kExtensions;
    case 0x200:
        return kWildcards;
    case 0x100:
        return kRegularExpression;
    default:
        return kAllFiles;
    }
}

CFileNameMask::CFileNameMask(QWidget* parent) : QWidget(parent)
{
    m_typeCombo = new QComboBox(this);
    m_typeCombo->addItem(tr("All Files:"), kAllFiles);
    m_typeCombo->addItem(tr("File Extensions:"), kExtensions);
    m_typeCombo->addItem(tr("Files:"), kWildcards);
    m_typeCombo->addItem(tr("Regular Expression:"), kRegularExpression);
    // Measured after the items are added, so that their texts count towards the size.
    m_typeCombo->setFixedSize(m_typeCombo->minimumSizeHint());
    m_maskCombo = new QComboBox(this);
    m_maskCombo->setEditable(true);
    m_example = new QLabel(tr("Example:"), this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_typeCombo, 1, 1);
    grid->addWidget(m_maskCombo, 1, 2);
    grid->addWidget(m_example, 2, 2);
    grid->setColumnStretch(2, 1);

    // The first addItem already selected index 0 before any connection existed, so the slot is
    // called by hand to bring the field and the example into line. Its onCaseEnabled signal has no
    // receiver yet.
    _onMaskTypeChanged(m_typeCombo->currentIndex());
    connect(m_typeCombo, &QComboBox::currentIndexChanged, this, &CFileNameMask::_onMaskTypeChanged);
    setMaskType(kAllFiles);
}

CFileNameMask::~CFileNameMask() = default;

int CFileNameMask::maskType() const
{
    if (m_typeCombo == nullptr || m_typeCombo->currentIndex() < 0) return kAllFiles;
    bool ok = false;
    const int type = m_typeCombo->currentData().toInt(&ok);
    return ok ? type : kAllFiles;
}

void CFileNameMask::setMaskType(int type)
{
    const int index = m_typeCombo->findData(type);
    // An unknown type gives -1 and leaves the selection alone.
    if (index >= 0) m_typeCombo->setCurrentIndex(index);
}

QString CFileNameMask::maskText() const { return m_maskCombo->currentText(); }

void CFileNameMask::setMaskText(const QString& text) { m_maskCombo->setEditText(text); }

void CFileNameMask::focusMaskText() { m_maskCombo->setFocus(Qt::OtherFocusReason); }

void CFileNameMask::setHistory(int type, const QString& text)
{
    // All files has no history, so types 1 to 3 map to slots 0 to 2.
    if (type >= kExtensions && type <= kRegularExpression) m_history[type - 1] = text;
}

void CFileNameMask::_onMaskTypeChanged(int nCurrentIndex)
{
    if (nCurrentIndex < 0) return;
    const int type = m_typeCombo->itemData(nCurrentIndex).toInt();
    const bool named = type != kAllFiles;
    m_maskCombo->setEnabled(named);
    m_example->setEnabled(named);
    emit onCaseEnabled(named);
    switch (type) {
    case kExtensions:
        m_example->setText(tr("Example:") + QStringLiteral(" txt; doc; xls;"));
        break;
    case kWildcards:
        m_example->setText(tr("Example:") + QStringLiteral(" r*me.t?t; ginger.*;"));
        break;
    case kRegularExpression:
        m_example->setText(tr("Example:") + QStringLiteral(" ^(?>.*)(?<!wav|mid)"));
        break;
    default:
        m_example->setText(tr("Example:"));
        break;
    }
    // The text stays in the disabled field; getCriteria ignores it for this type.
    if (!named) return;
    // For example, "txt;doc", an empty line and "jpg" give two entries, with "txt;doc" shown. Text
    // typed under the previous type is dropped by the clear.
    const QStringList entries = m_history[type - 1].split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    m_maskCombo->clear();
    m_maskCombo->addItems(entries);
    if (!entries.isEmpty()) m_maskCombo->setCurrentIndex(0);
}

bool CFileNameMask::validate()
{
    const int type = maskType();
    if (type == kAllFiles || !maskText().isEmpty()) return true;
    QString question;
    switch (type) {
    case kExtensions:
        question = QCoreApplication::translate(
            "ogui", "File extensions are not specified. Do you want to continue and search for all files?");
        break;
    case kWildcards:
        question = QCoreApplication::translate(
            "ogui", "File mask is not specified. Do you want to continue and search for all files?");
        break;
    default:
        question = QCoreApplication::translate(
            "ogui", "Regular expression is not specified. Do you want to continue and search for all files?");
        break;
    }
    const auto answer = QMessageBox::question(this, productNameWithVersion(2, true), question,
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        focusMaskText();
        return false;
    }
    // Runs the type slot, so the field is disabled and a following getCriteria gives an empty
    // mask.
    setMaskType(kAllFiles);
    return true;
}

void CFileNameMask::getCriteria(CFileFilterCriteria& criteria) const
{
    const int type = maskType();
    // Only adds bits, so the mode bits must be clear on entry: 0x100 added to a leftover 0x200
    // makes 0x300, which reads back as extensions.
    criteria.flags |= flagsOfType(type);
    if (type != kAllFiles)
        criteria.mask = maskText();
    else
        criteria.mask.clear();
}

void CFileNameMask::setCriteria(const CFileFilterCriteria& criteria)
{
    const int type = typeOfFlags(criteria.flags);
    setMaskType(type);
    if (type != kAllFiles) setMaskText(criteria.mask);
}
