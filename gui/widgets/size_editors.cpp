#include "gui/widgets/size_editors.h"

#include <QGridLayout>
#include <QLabel>
#include <QSpacerItem>

#include <algorithm>
#include <limits>

#include "gui/app/formatter.h"
#include "gui/widgets/drive_size_widget.h"
#include "gui/widgets/range_edit_validator.h"

namespace {

// The separator between whole and fraction is any one character, so "1.5 gb"
// and "1,5 gb" read alike.
const char kSizePatternWithSectors[] =
    "^([0-9]\\d{0,30})(.([0-9]\\d{0,2}))?(\\s*)(b|kb|k|mb|m|gb|g|tb|t|eb|e|sectors?|sec|s)?$";
const char kSizePattern[] = "^([0-9]\\d{0,30})(.([0-9]\\d{0,2}))?(\\s*)(b|kb|k|mb|m|gb|g|tb|t|eb|e)?$";
const char kOffsetPattern[] = "^([0-9]\\d{0,30})?(\\s*)(sectors?|sec|s)?$";

}  // namespace

CDriveSizeEdit::CDriveSizeEdit(QWidget* parent) : QLineEdit(parent) { install(); }

CDriveSizeEdit::CDriveSizeEdit(const QString& contents, QWidget* parent) : QLineEdit(contents, parent) { install(); }

CDriveSizeEdit::CDriveSizeEdit(int sectorSize, QWidget* parent) : QLineEdit(parent), m_sectorSize(sectorSize)
{
    install();
}

CDriveSizeEdit::CDriveSizeEdit(int sectorSize, const QString& contents, QWidget* parent)
    : QLineEdit(contents, parent), m_sectorSize(sectorSize)
{
    install();
}

CDriveSizeEdit::~CDriveSizeEdit() = default;

QRegularExpression CDriveSizeEdit::pattern() const
{
    return QRegularExpression(QLatin1String(m_sectorSize > 0 ? kSizePatternWithSectors : kSizePattern),
                              QRegularExpression::CaseInsensitiveOption);
}

void CDriveSizeEdit::install() { setValidator(new QRegularExpressionValidator(pattern(), this)); }

QString CDriveSizeEdit::setSize(qint64 size)
{
    const QString text = formatNumber(size, false, 0, -1, 2);
    setText(text);
    return text;
}

qint64 CDriveSizeEdit::size() const
{
    bool ok = false;
    const qint64 value = parseEnteredSize(&ok);
    return ok ? value : -1;
}

qint64 CDriveSizeEdit::parseEnteredSize(bool* ok) const
{
    *ok = false;
    if (!hasAcceptableInput()) return 0;
    const QRegularExpressionMatch match = pattern().match(text());
    if (!match.hasMatch()) return 0;
    const QString unit = match.captured(5);
    u64 multiplier = 1;
    if (!unit.isEmpty()) {
        switch (unit.at(0).toLower().unicode()) {
        case 'k':
            multiplier = u64{1} << 10;
            break;
        case 'm':
            multiplier = u64{1} << 20;
            break;
        case 'g':
            multiplier = u64{1} << 30;
            break;
        case 't':
            multiplier = u64{1} << 40;
            break;
        case 'e':
            multiplier = u64{1} << 50;
            break;
        case 's':
            multiplier = static_cast<u64>(m_sectorSize > 0 ? m_sectorSize : 0);
            break;
        default:
            break;
        }
    }
    if (multiplier == 0) return 0;
    // The fraction is scaled exactly (1.5 k is 1536 bytes), and a product
    // beyond 64 bits is refused instead of wrapping.
    u64 magnitude = 0;
    if (!qstring_helper::decimalTimes(match.captured(1), match.captured(3), multiplier, false, &magnitude)) return 0;
    *ok = true;
    return static_cast<qint64>(magnitude);
}

COffsetEdit::COffsetEdit(int sectorSize, QWidget* parent)
    : QSpinBox(parent),
      m_sectorSize(sectorSize),
      m_validator(new QRegularExpressionValidator(
          QRegularExpression(QLatin1String(kOffsetPattern), QRegularExpression::CaseInsensitiveOption), this))
{
    setRange(0, std::numeric_limits<int>::max());
    setSingleStep(1);
    setSuffix(tr(" Sectors"));
}

COffsetEdit::~COffsetEdit() = default;

void COffsetEdit::setOffset(qint64 bytes)
{
    // A count beyond the spin box's range is clamped, not cut to 32 bits.
    const qint64 sectors = m_sectorSize > 0 ? bytes / m_sectorSize : 0;
    setValue(static_cast<int>(std::clamp<qint64>(sectors, minimum(), maximum())));
}

qint64 COffsetEdit::offset() const
{
    if (!hasAcceptableInput()) return -1;
    const QRegularExpressionMatch match = m_validator->regularExpression().match(text());
    if (!match.hasMatch() || match.captured(1).isEmpty()) return -1;
    bool ok = false;
    const qlonglong count = match.captured(1).toLongLong(&ok);
    if (!ok || count > maximum()) return -1;
    return count * m_sectorSize;
}

QValidator::State COffsetEdit::validate(QString& input, int& pos) const { return m_validator->validate(input, pos); }

CRegionEditWidget::CRegionEditWidget(qint64 diskSize, int sectorSize, qint64 start, qint64 size, QWidget* parent)
    : QWidget(parent), m_diskSize(diskSize), m_sectorSize(sectorSize < 0 ? 512 : sectorSize)
{
    if (size < m_sectorSize || size > diskSize) size = m_sectorSize;
    if (start < 0 || start + size > diskSize) start = 0;
    m_initialStart = m_currentStart = start;
    m_initialSize = m_currentSize = size;

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QLabel(tr("Disk size: "), this), 0, 0);
    grid->addWidget(
        new QLabel(QStringLiteral("<strong>") + formatNumber(diskSize, true, static_cast<u32>(m_sectorSize), -1, 2) +
                       QStringLiteral("</strong>"),
                   this),
        0, 1);
    grid->addItem(new QSpacerItem(1, 10, QSizePolicy::Minimum, QSizePolicy::Minimum), 1, 0);
    m_startEdit = new CDriveSizeWidget(m_sectorSize, 3, 1, this);
    m_sizeEdit = new CDriveSizeWidget(m_sectorSize, 3, 1, this);
    auto* startLabel = new QLabel(tr("&Start:"), this);
    auto* sizeLabel = new QLabel(tr("S&ize:"), this);
    startLabel->setBuddy(m_startEdit);
    sizeLabel->setBuddy(m_sizeEdit);
    grid->addWidget(startLabel, 2, 0);
    grid->addWidget(m_startEdit, 2, 1);
    grid->addWidget(sizeLabel, 3, 0);
    grid->addWidget(m_sizeEdit, 3, 1);
    m_validator = new CRangeEditValidator(m_startEdit, m_sizeEdit, 2, diskSize, m_sectorSize, this, 0);
    resetToInitial();
    connect(m_sizeEdit, &CDriveSizeWidget::numberEdited, this, &CRegionEditWidget::_onSizeEdit);
    connect(m_startEdit, &CDriveSizeWidget::numberEdited, this, &CRegionEditWidget::_onStartEdit);
}

void CRegionEditWidget::resetToInitial() { m_validator->setValues(m_initialStart, m_initialSize); }

void CRegionEditWidget::selectWholeDisk() { m_validator->setValues(0, m_diskSize); }

void CRegionEditWidget::selectOneSector() { m_validator->setValues(0, m_sectorSize); }

bool CRegionEditWidget::validate()
{
    qint64 start = 0;
    qint64 size = 0;
    return m_validator->values(&start, &size, true);
}

void CRegionEditWidget::_onStartEdit(qint64 nValue) { m_currentStart = nValue; }

void CRegionEditWidget::_onSizeEdit(qint64 nValue) { m_currentSize = nValue; }
