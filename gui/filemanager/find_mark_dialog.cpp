#include "gui/filemanager/find_mark_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include "gui/app/param_store.h"
#include "gui/app/product_texts.h"
#include "gui/recovery/file_date_mask.h"
#include "gui/recovery/file_name_mask.h"
#include "gui/recovery/file_size_mask.h"
#include "gui/widgets/checkable_widget.h"

namespace {

// The Find* parameters.
constexpr int kPatternType = 131;
constexpr int kExtensionsCache = 132;
constexpr int kMasksCache = 133;
constexpr int kRegexpCache = 134;
constexpr int kFilesCase = 135;
constexpr int kFilesDeleted = 136;
constexpr int kFilesExisting = 137;
constexpr int kFilesOnly = 139;
constexpr int kFoldersOnly = 140;
constexpr int kDirection = 141;
constexpr int kSizeFrom = 144;
constexpr int kSizeFromValue = 145;
constexpr int kSizeUpTo = 146;
constexpr int kSizeUpToValue = 147;
constexpr int kFileId = 148;
constexpr int kFileIdValue = 149;
constexpr int kDateMatchType = 150;
constexpr int kDateIntervalType = 151;
constexpr int kDateDays = 152;
constexpr int kDateMonths = 153;
constexpr int kDateBegin = 154;
constexpr int kDateEnd = 155;

constexpr int kHistoryLength = 5;

// Enumeration values of the parameters.
constexpr int kPatternAll = 18;
constexpr int kDirectionUp = 22;
constexpr int kDirectionDown = 23;
constexpr int kDateNone = 24;
constexpr int kIntervalDays = 28;
constexpr int kIntervalMonths = 29;
constexpr int kIntervalBetween = 30;

constexpr u32 kLookInBits[] = {0x1000000, 0x4000000, 0x3000000, 0x2000000};

int enumParameter(int id) { return int(CParamStore::instance().getEnum(id)); }

void setEnumParameter(int id, int value) { CParamStore::instance().setEnum(id, COvzParam::EnumValueId(value)); }

}  // namespace

CFindMarkDialog::CFindMarkDialog(const QString& driveName, const CFindMarkSettings& options, QWidget* parent,
                                 bool findAll)
    : CAdvancedDialog(parent), m_driveName(driveName)
{
    setWindowTitle(tr("Find/Mark - %1").arg(driveName));

    auto* main = new QWidget(this);
    auto* mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    m_nameMask = new CFileNameMask(main);
    connect(m_nameMask, &CFileNameMask::onCaseEnabled, this, &CFindMarkDialog::_onCaseEnabled);
    mainLayout->addWidget(m_nameMask);
    auto* grid = new QGridLayout;
    mainLayout->addLayout(grid);
    mainLayout->addStretch();

    auto* optionsGroup = new QGroupBox(tr("Options"), main);
    auto* optionsGrid = new QGridLayout(optionsGroup);
    auto* lookInLabel = new QLabel(tr("&Look in:"), optionsGroup);
    m_lookIn = new QComboBox(optionsGroup);
    lookInLabel->setBuddy(m_lookIn);
    m_matchCase = new QCheckBox(tr("&Match case"), optionsGroup);
    m_deleted = new QCheckBox(tr("&Deleted files"), optionsGroup);
    m_existing = new QCheckBox(tr("&Existing files"), optionsGroup);
    m_mode = new QComboBox(optionsGroup);
    optionsGrid->addWidget(lookInLabel, 0, 0, 1, 2);
    optionsGrid->addWidget(m_lookIn, 1, 0, 1, 2);
    optionsGrid->addWidget(m_matchCase, 2, 0);
    optionsGrid->addWidget(m_deleted, 2, 1);
    optionsGrid->addWidget(m_existing, 3, 1);
    optionsGrid->addWidget(new QLabel(tr("Find/Mark mode:"), optionsGroup), 4, 0, 1, 2);
    optionsGrid->addWidget(m_mode, 5, 0, 1, 2);
    m_matchCase->setEnabled(false);
    m_lookIn->addItem(tr("Entire disk (%1)").arg(driveName));
    m_lookIn->addItem(tr("From current folder"));
    m_lookIn->addItem(tr("Current folder and subfolders"));
    m_lookIn->addItem(tr("Current folder"));
    m_lookIn->setCurrentIndex(kFromCurrentFolder);
    m_mode->addItem(tr("Find all matched files"));
    m_mode->addItem(tr("Find first matched file"));
    m_mode->addItem(tr("Mark matched files"));
    m_mode->addItem(tr("Unmark matched files"));
    m_mode->setCurrentIndex(findAll ? kFindAll : kFindFirst);
    connect(m_mode, &QComboBox::currentIndexChanged, this, &CFindMarkDialog::_onFindModeChanged);
    connect(m_lookIn, &QComboBox::currentIndexChanged, this, &CFindMarkDialog::_onLookInChanged);

    auto* lookAtGroup = new QGroupBox(tr("Look at"), main);
    auto* lookAtLayout = new QVBoxLayout(lookAtGroup);
    m_files = new QCheckBox(tr("&Files"), lookAtGroup);
    m_folders = new QCheckBox(tr("&Folders"), lookAtGroup);
    lookAtLayout->addWidget(m_files);
    lookAtLayout->addWidget(m_folders);
    auto* directionGroup = new QGroupBox(tr("&Direction"), main);
    m_directionGroup = directionGroup;
    auto* directionLayout = new QVBoxLayout(directionGroup);
    m_up = new QRadioButton(tr("&Up"), directionGroup);
    m_down = new QRadioButton(tr("&Down"), directionGroup);
    directionLayout->addWidget(m_up);
    directionLayout->addWidget(m_down);
    grid->addWidget(optionsGroup, 0, 0, 2, 1);
    grid->addWidget(lookAtGroup, 0, 1);
    grid->addWidget(directionGroup, 1, 1);

    auto* group = new QGroupBox(tr("Advanced"), this);
    auto* groupLayout = new QVBoxLayout(group);
    m_sizeMask = new CFileSizeMask(group);
    groupLayout->addWidget(m_sizeMask);
    auto* idRow = new QHBoxLayout;
    m_fileId = CCheckableWidget::createWithLineEdit(tr("File Id:"), group);
    m_fileId->lineEdit()->setValidator(new QIntValidator(0, 2147483647, m_fileId->lineEdit()));
    m_fileId->lineEdit()->setText(QStringLiteral("0"));
    idRow->addWidget(m_fileId);
    idRow->addStretch();
    groupLayout->addLayout(idRow);
    m_dateMask = new CFileDateMask(group);
    addBelowLine(groupLayout, m_dateMask);

    buildLayout(main, group);
    loadHistories();
    if (!options.untouched) {
        setAdvancedState((options.criteria.flags & kCriteriaLimitsOn) != 0);
        loadFromOptions(options);
    } else {
        setAdvancedState(false);
        loadFromParameters();
    }
}

CFindMarkDialog::~CFindMarkDialog() = default;

void CFindMarkDialog::loadHistories()
{
    const CParamStore& store = CParamStore::instance();
    m_nameMask->setHistory(CFileNameMask::kExtensions, store.getString(kExtensionsCache));
    m_nameMask->setHistory(CFileNameMask::kWildcards, store.getString(kMasksCache));
    m_nameMask->setHistory(CFileNameMask::kRegularExpression, store.getString(kRegexpCache));
}

void CFindMarkDialog::loadFromParameters()
{
    const CParamStore& store = CParamStore::instance();
    m_files->setChecked(store.getBool(kFilesOnly));
    m_folders->setChecked(store.getBool(kFoldersOnly));
    const int direction = enumParameter(kDirection);
    if (direction == kDirectionUp)
        m_up->setChecked(true);
    else if (direction == kDirectionDown)
        m_down->setChecked(true);
    const int pattern = enumParameter(kPatternType);
    m_nameMask->setMaskType(pattern >= 19 && pattern <= 21 ? pattern - kPatternAll : CFileNameMask::kAllFiles);
    m_matchCase->setChecked(store.getBool(kFilesCase));
    m_deleted->setChecked(store.getBool(kFilesDeleted));
    m_existing->setChecked(store.getBool(kFilesExisting));
    m_sizeMask->setSizeFromChecked(store.getBool(kSizeFrom));
    m_sizeMask->setSizeFrom(store.getInt64(kSizeFromValue));
    m_sizeMask->setSizeUpToChecked(store.getBool(kSizeUpTo));
    m_sizeMask->setSizeUpTo(store.getInt64(kSizeUpToValue));
    m_fileId->checkBox()->setChecked(store.getBool(kFileId));
    m_fileId->lineEdit()->setText(store.getString(kFileIdValue));
    const int dateType = enumParameter(kDateMatchType);
    if (dateType == kDateNone) {
        m_dateMask->setDateMaskChecked(false);
    } else if (dateType >= 25 && dateType <= 27) {
        m_dateMask->setDateMaskChecked(true);
        m_dateMask->setDateKind(dateType - 25);
    }
    switch (enumParameter(kDateIntervalType)) {
    case kIntervalDays:
        m_dateMask->setIntervalKind(1);
        break;
    case kIntervalMonths:
        m_dateMask->setIntervalKind(0);
        break;
    case kIntervalBetween:
        m_dateMask->setIntervalKind(2);
        break;
    default:
        break;
    }
    m_dateMask->setDays(store.getString(kDateDays).toInt());
    m_dateMask->setMonths(store.getString(kDateMonths).toInt());
    const QDate begin = QDate::fromString(store.getString(kDateBegin), Qt::ISODate);
    const QDate end = QDate::fromString(store.getString(kDateEnd), Qt::ISODate);
    if (begin.isValid() && end.isValid()) m_dateMask->setDates(begin, end);
}

void CFindMarkDialog::loadFromOptions(const CFindMarkSettings& options)
{
    const CFileFilterCriteria& c = options.criteria;
    m_matchCase->setChecked((c.flags & kCriteriaMaskOption) != 0);
    m_deleted->setChecked((c.flags & 0x2) != 0);
    m_existing->setChecked((c.flags & 0x1) != 0);
    switch (c.flags & kCriteriaTargetMask) {
    case 0x1000000:
        m_lookIn->setCurrentIndex(kEntireDisk);
        break;
    case 0x4000000:
        m_lookIn->setCurrentIndex(kFromCurrentFolder);
        break;
    case 0x3000000:
        m_lookIn->setCurrentIndex(kFolderAndSubfolders);
        break;
    default:
        m_lookIn->setCurrentIndex(kCurrentFolder);
        break;
    }
    m_nameMask->setCriteria(c);
    m_files->setChecked(options.secondOption);
    m_folders->setChecked(options.firstOption);
    if (options.thirdOption)
        m_up->setChecked(true);
    else
        m_down->setChecked(true);
    if ((c.flags & kCriteriaLimitsOn) != 0) m_sizeMask->setCriteria(c);
    m_dateMask->setCriteria(c);
    if ((c.flags & kCriteriaNumber) != 0) {
        m_fileId->checkBox()->setChecked(true);
        m_fileId->lineEdit()->setText(QString::number(c.number));
    } else {
        m_fileId->checkBox()->setChecked(false);
    }
}

void CFindMarkDialog::_onFindModeChanged(int index)
{
    if (index == kMark || index == kUnmark) {
        m_files->setChecked(true);
        m_files->setEnabled(false);
        m_folders->setChecked(false);
        m_folders->setEnabled(false);
    } else {
        m_files->setEnabled(true);
        m_folders->setEnabled(true);
    }
}

void CFindMarkDialog::_onLookInChanged(int index)
{
    const bool stepwise = index == kFromCurrentFolder;
    m_up->setEnabled(stepwise);
    m_down->setEnabled(stepwise);
}

void CFindMarkDialog::_onCaseEnabled(bool bEnabled) { m_matchCase->setEnabled(bEnabled); }

int CFindMarkDialog::findMode() const { return m_mode->currentIndex(); }

bool CFindMarkDialog::isDirectionDown() const { return m_down->isEnabled() ? m_down->isChecked() : true; }

void CFindMarkDialog::validateAndAccept()
{
    const QString title = productNameWithVersion(2, true);
    if (!m_deleted->isChecked() && !m_existing->isChecked()) {
        QMessageBox::critical(this, title,
                              tr("At least one of the Deleted files and Existing files options must be selected."),
                              QMessageBox::Ok);
        return;
    }
    if (!m_files->isChecked() && !m_folders->isChecked()) {
        QMessageBox::critical(this, title, tr("At least one of \"Look at\" options must be selected."),
                              QMessageBox::Ok);
        return;
    }
    if (!m_nameMask->validate()) return;
    if (advancedState()) {
        if (!m_sizeMask->validate()) return;
        if (m_fileId->isChecked() && m_fileId->lineEdit()->text().isEmpty()) {
            m_fileId->lineEdit()->setFocus(Qt::OtherFocusReason);
            QMessageBox::critical(this, title, tr("Please enter an integer."), QMessageBox::Ok);
            return;
        }
    }
    saveToParameters();
    accept();
}

void CFindMarkDialog::saveHistory(int parameterId)
{
    CParamStore& store = CParamStore::instance();
    const QStringList old = store.getString(parameterId).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString current = m_nameMask->maskText();
    QString text = current;
    int entries = 1;
    for (const QString& entry : old) {
        if (entries >= kHistoryLength) break;
        if (entry == current) continue;
        text += QLatin1Char('\n') + entry;
        ++entries;
    }
    store.setString(parameterId, text);
}

void CFindMarkDialog::saveToParameters()
{
    CParamStore& store = CParamStore::instance();
    const int type = m_nameMask->maskType();
    setEnumParameter(kPatternType, kPatternAll + type);
    if (type == CFileNameMask::kExtensions)
        saveHistory(kExtensionsCache);
    else if (type == CFileNameMask::kWildcards)
        saveHistory(kMasksCache);
    else if (type == CFileNameMask::kRegularExpression)
        saveHistory(kRegexpCache);
    store.setBool(kFilesCase, m_matchCase->isChecked());
    store.setBool(kFilesDeleted, m_deleted->isChecked());
    store.setBool(kFilesExisting, m_existing->isChecked());
    store.setBool(kFilesOnly, m_files->isChecked());
    store.setBool(kFoldersOnly, m_folders->isChecked());
    setEnumParameter(kDirection, m_up->isChecked() ? kDirectionUp : kDirectionDown);
    store.setBool(kSizeFrom, m_sizeMask->isSizeFromChecked());
    store.setInt64(kSizeFromValue, m_sizeMask->sizeFrom());
    store.setBool(kSizeUpTo, m_sizeMask->isSizeUpToChecked());
    store.setInt64(kSizeUpToValue, m_sizeMask->sizeUpTo());
    store.setBool(kFileId, m_fileId->isChecked());
    store.setString(kFileIdValue, m_fileId->lineEdit()->text());
    setEnumParameter(kDateMatchType, m_dateMask->isDateMaskChecked() ? 25 + m_dateMask->dateKind() : kDateNone);
    const int interval = m_dateMask->intervalKind();
    setEnumParameter(kDateIntervalType, interval == 0   ? kIntervalMonths
                                        : interval == 2 ? kIntervalBetween
                                                        : kIntervalDays);
    store.setString(kDateDays, QString::number(m_dateMask->days()));
    store.setString(kDateMonths, QString::number(m_dateMask->months()));
    store.setString(kDateBegin, m_dateMask->beginDate().toString(Qt::ISODate));
    store.setString(kDateEnd, m_dateMask->endDate().toString(Qt::ISODate));
}

void CFindMarkDialog::getOptions(CFindMarkSettings& options) const
{
    CFileFilterCriteria& c = options.criteria;
    c.reset();
    c.flags = 0;
    if (m_deleted->isChecked()) c.flags |= 0x2;
    if (m_existing->isChecked()) c.flags |= 0x1;
    const int type = m_nameMask->maskType();
    const QString text = m_nameMask->maskText();
    if (!text.isEmpty()) {
        c.mask = text;
        if (m_matchCase->isChecked()) c.flags |= kCriteriaMaskOption;
        c.flags |= CFileNameMask::flagsOfType(type);
        if (type == CFileNameMask::kAllFiles) c.mask.clear();
    }
    c.flags &= ~kCriteriaTargetMask;
    const int lookIn = m_lookIn->currentIndex();
    if (lookIn >= 0 && lookIn <= 3) c.flags |= kLookInBits[lookIn];
    if (m_mode->currentIndex() == kFindAll) c.flags |= kCriteriaFirstOperation;
    options.secondOption = m_files->isChecked();
    options.firstOption = m_folders->isChecked();
    options.thirdOption = m_up->isChecked();
    if (m_folders->isChecked()) c.flags |= 0x4;
    if (advancedState()) c.flags |= kCriteriaLimitsOn;
    m_sizeMask->getCriteria(c);
    m_dateMask->getCriteria(c);
    if (m_fileId->isChecked()) {
        c.flags |= kCriteriaNumber;
        bool ok = false;
        const qlonglong id = m_fileId->lineEdit()->text().toLongLong(&ok, 10);
        c.number = ok ? id : 0;
    }
    options.untouched = false;
}
