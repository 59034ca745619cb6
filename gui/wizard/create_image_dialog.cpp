/*
 * Collects and checks the settings for writing a drive to an image file. The constructor builds
 * three tabs under the file name field, and slots keep the image kind, file extension, split size
 * and estimate in step while the user edits. imageParameters copies the widgets into m_params,
 * which the space checks read. accept runs the checks in turn: split size, file name, password,
 * target volume, overwriting. Only when all pass does it hand the bad sector pattern to the engine
 * and close; the image itself is not written here.
 */
#include "gui/wizard/create_image_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "engine/io/vfs.h"
#include "engine/objects/engine_config.h"
#include "engine/runtime/io_status.h"
#include "engine/scan/scan_interfaces.h"
#include "gui/app/file_names.h"
#include "gui/app/formatter.h"
#include "gui/app/hex_text.h"
#include "gui/app/log_front_end.h"
#include "gui/app/param_store.h"
#include "gui/app/product_texts.h"
#include "gui/app/program_parameters.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_info.h"
#include "gui/drives/drive_names.h"
#include "gui/drives/drive_properties.h"
#include "gui/settings/file_types_widget.h"
#include "gui/vfs/file_data_provider.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/vfs/target_file_kinds.h"
#include "gui/widgets/fixed_menu.h"
#include "gui/widgets/pattern_editor.h"
#include "gui/widgets/size_validator.h"

namespace {

// Kinds for the file name field. m_params.kind has its own numbering, 1 for compressed and 0 for
// byte to byte; the constructor and _enabledCompOption both map between them.
constexpr int kCompressedKind = 9;
constexpr int kByteKind = 8;
constexpr int kReadAttemptsParameter = 176;
constexpr int kPatternParameter = 175;
constexpr uint32_t kLogWarning = 2;
constexpr uint32_t kHfsKind = 32;
constexpr uint32_t kPatternCut = 256;

// Estimated image size as a share of the source, indexed by the slider's level. Level 0 keeps the
// full size; from level 1 to 9 the share falls only from 0.4579 to 0.4321, so the estimate hardly
// moves there.
const double kFactors[10] = {1.0, 0.4579, 0.4519, 0.4476, 0.4397, 0.4349, 0.4331, 0.4326, 0.4322, 0.4321};
// Offered presets, in list order.
const int kPresetIds[] = {17, 16, 14, 13, 12, 11};

QString sizeText(qint64 value) { return formatNumber(value, false, 0, -1, 2); }

}  // namespace

double CCreateImageDialog::compressionFactor(int level) { return kFactors[std::clamp(level, 0, 9)]; }

// Bytes per volume for a preset id, the number kept as item data in the split box. An unknown id
// gives 0, which estimateText then counts as a single volume.
qint64 CCreateImageDialog::presetSize(int id)
{
    constexpr qint64 MiB = 1024 * 1024;
    switch (id) {
    case 17:
        return 8650 * MiB;
    case 16:
        return 4800 * MiB;
    case 15:
        return 4600 * MiB;
    case 14:
        return 4294967295LL;
    case 13:
        return 698 * MiB;
    case 12:
        return 648 * MiB;
    case 11:
        return 98 * MiB;
    default:
        return 0;
    }
}

// The order matters: the scanner is fetched before the tabs because the Scan Information tab
// builds its menu from it, and the file name field comes before the tabs because their slots read
// its path.
CCreateImageDialog::CCreateImageDialog(int driveIndex, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint)
{
    m_params.driveIndex = driveIndex;
    const CDriveInfo info(driveIndex);
    m_sourceSize = info.size();
    m_scanner.attach(driveRecognizer(CDriveHandle(driveIndex)));
    // A volume's image is its device's, named by the device.
    QString name = info.name();
    const CDriveHandle device = deviceOfVolume(CDriveHandle(driveIndex));
    if (device.infos() != CDriveHandle(driveIndex).infos()) driveDisplayName(device, name);
    setWindowTitle(tr("Create Image - %1").arg(name));

    auto* layout = new QVBoxLayout(this);
    const int kind = m_params.kind == 1 ? kCompressedKind : kByteKind;
    m_fileEdit = new CSettingsFileNameEdit(this, kind, CSettingsFileNameEdit::SaveFile, driveIndex, ProvidersListPtr());
    m_fileEdit->setComment(tr("Image filename:"));
    m_fileEdit->setTitle(tr("Image File"));
    m_fileEdit->setPath(defaultTargetPath(kind, driveIndex));
    m_fileEdit->setEmptyPathAllowed(false);
    connect(m_fileEdit, &CSettingsFileNameEdit::valueChanged, this, &CCreateImageDialog::_onFileNameChanged);
    layout->addWidget(m_fileEdit);

    m_tabs = new QTabWidget(this);
    m_mainTab = buildMainTab();
    m_tabs->addTab(m_mainTab, tr("Main"));
    QWidget* scanTab = buildScanInfoTab();
    m_tabs->addTab(scanTab, tr("Scan Information"));
    scanTab->setEnabled(m_scanner.get() != nullptr);
    m_tabs->addTab(buildAdvancedTab(), tr("Advanced"));
    layout->addWidget(m_tabs);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_okButton = new QPushButton(tr("&Ok"), this);
    m_okButton->setDefault(true);
    auto* cancel = new QPushButton(tr("&Cancel"), this);
    connect(m_okButton, &QPushButton::clicked, this, &CCreateImageDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &CCreateImageDialog::reject);
    buttons->addWidget(m_okButton);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // The path was set before the signal was connected and before the note label existed, so the
    // scan information's name is filled in by hand here. The argument is ignored.
    _onFileNameChanged(false);
    setSizeGripEnabled(false);
    setFixedSize(minimumSizeHint());
}

CCreateImageDialog::~CCreateImageDialog() = default;

QWidget* CCreateImageDialog::buildMainTab()
{
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    m_byteButton = new QRadioButton(tr("Byte to byte image"), tab);
    m_compressedButton = new QRadioButton(tr("Compressed Image"), tab);
    m_typeGroup = new QButtonGroup(tab);
    m_typeGroup->addButton(m_byteButton);
    m_typeGroup->addButton(m_compressedButton);
    (m_params.kind == 1 ? m_compressedButton : m_byteButton)->setChecked(true);
    // The two buttons exclude each other, so this one signal reports both directions. It is
    // connected after the first setChecked, so construction leaves the file name alone.
    connect(m_compressedButton, &QRadioButton::toggled, this, &CCreateImageDialog::_enabledCompOption);
    layout->addWidget(m_byteButton);
    layout->addWidget(m_compressedButton);

    m_optionsGroup = new QGroupBox(tr("Compressed Image Options"), tab);
    auto* options = new QVBoxLayout(m_optionsGroup);
    auto* groups = new QHBoxLayout;
    auto* ratio = new QGroupBox(tr("Compression ratio"), m_optionsGroup);
    auto* ratioRow = new QHBoxLayout(ratio);
    ratioRow->addWidget(new QLabel(tr("Faster speed"), ratio));
    m_slider = new QSlider(Qt::Horizontal, ratio);
    m_slider->setRange(0, 9);
    m_slider->setValue(5);
    m_slider->setTickInterval(1);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setMinimumWidth(70);
    ratioRow->addWidget(m_slider);
    ratioRow->addWidget(new QLabel(tr("Smaller size"), ratio));
    connect(m_slider, &QSlider::valueChanged, this, &CCreateImageDialog::_updateEstimatedSize);
    groups->addWidget(ratio);

    auto* split = new QGroupBox(tr("Image split size"), m_optionsGroup);
    auto* splitLayout = new QVBoxLayout(split);
    m_automatic = new QRadioButton(tr("Automatic"), split);
    m_automatic->setChecked(true);
    splitLayout->addWidget(m_automatic);
    auto* fixedRow = new QHBoxLayout;
    m_fixed = new QRadioButton(tr("Fixed: "), split);
    m_splitBox = new QComboBox(split);
    m_splitBox->setEditable(true);
    m_splitBox->setEnabled(false);
    m_splitValidator = new CSizeValidator(m_splitBox, 0);
    m_splitBox->setValidator(m_splitValidator);
    // splitSize looks the size up by this id instead of reading it back from the label. Filling
    // the box before the signals are connected triggers no estimates.
    for (int id : kPresetIds) m_splitBox->addItem(enumValueText(COvzParam::EnumValueId(id)), id);
    fixedRow->addWidget(m_fixed);
    fixedRow->addWidget(m_splitBox, 1);
    splitLayout->addLayout(fixedRow);
    m_normalPalette = m_splitBox->lineEdit()->palette();
    m_errorPalette = m_normalPalette;
    m_errorPalette.setColor(QPalette::Base, QColor(Qt::red).lighter(170));
    // toggled also fires when Automatic takes the mark away from this button, so one connection
    // both enables and disables the box.
    connect(m_fixed, &QRadioButton::toggled, this, &CCreateImageDialog::_updateFixedSizeEdit);
    connect(m_automatic, &QRadioButton::clicked, this, &CCreateImageDialog::_updateEstimatedSize);
    connect(m_fixed, &QRadioButton::clicked, this, &CCreateImageDialog::_updateEstimatedSize);
    connect(m_splitBox, &QComboBox::currentIndexChanged, this, &CCreateImageDialog::_updateEstimatedSize);
    connect(m_splitBox->lineEdit(), &QLineEdit::textChanged, this, &CCreateImageDialog::_updateEstimatedSize);
    groups->addWidget(split);
    options->addLayout(groups);

    auto* passwords = new QHBoxLayout;
    passwords->addWidget(new QLabel(tr("Image password: "), m_optionsGroup));
    m_password = new QLineEdit(m_optionsGroup);
    m_password->setEchoMode(QLineEdit::Password);
    passwords->addWidget(m_password);
    passwords->addWidget(new QLabel(tr("Confirm password: "), m_optionsGroup));
    m_confirm = new QLineEdit(m_optionsGroup);
    m_confirm->setEchoMode(QLineEdit::Password);
    passwords->addWidget(m_confirm);
    options->addLayout(passwords);
    m_optionsGroup->setEnabled(m_params.kind == 1);
    layout->addWidget(m_optionsGroup);

    m_estimate = new QLabel(tab);
    layout->addWidget(m_estimate);
    layout->addStretch();
    _updateEstimatedSize();
    return tab;
}

QWidget* CCreateImageDialog::buildScanInfoTab()
{
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    m_scanInfoBox = new QCheckBox(tr("Create scan information file"), tab);
    connect(m_scanInfoBox, &QCheckBox::stateChanged, this, &CCreateImageDialog::_enableScanInfoStateChanged);
    layout->addWidget(m_scanInfoBox);
    auto* noteRow = new QHBoxLayout;
    noteRow->addSpacing(m_scanInfoBox->iconSize().width());
    m_scanInfoNote = new QLabel(tab);
    m_scanInfoNote->setTextFormat(Qt::RichText);
    noteRow->addWidget(m_scanInfoNote);
    layout->addLayout(noteRow);

    auto* fsRow = new QHBoxLayout;
    auto* fsLabel = new QLabel(tr("&File System:"), tab);
    m_fsLine = new QLineEdit(tab);
    m_fsLine->setReadOnly(true);
    fsLabel->setBuddy(m_fsLine);
    m_changeButton = new QPushButton(tr("Change..."), tab);
    fsRow->addWidget(fsLabel);
    fsRow->addWidget(m_fsLine, 1);
    fsRow->addWidget(m_changeButton);
    layout->addLayout(fsRow);

    auto* extraRow = new QHBoxLayout;
    m_extraSearch = new QCheckBox(tr("&Extra Search for Known File Types"), tab);
    connect(m_extraSearch, &QCheckBox::stateChanged, this, &CCreateImageDialog::_extraSearchStateChanged);
    m_fileTypesButton = new QPushButton(tr("Known F&ile Types..."), tab);
    connect(m_fileTypesButton, &QPushButton::clicked, this, &CCreateImageDialog::_onSelectFileTypes);
    extraRow->addWidget(m_extraSearch, 1);
    extraRow->addWidget(m_fileTypesButton);
    layout->addLayout(extraRow);
    layout->addStretch();

    // A mask of -1 has every bit set, so each scanner that has a name starts checked. The controls
    // above must exist by now: the menu goes on m_changeButton, the names go into m_fsLine, and a
    // checked HFS ticks m_extraSearch, whose slot enables m_fileTypesButton.
    buildFileSystemMenu(-1);
    // Runs after the menu is built, as that may have enabled the file types button. The box starts
    // unticked, so its controls start disabled.
    _enableScanInfoStateChanged(m_scanInfoBox->checkState());
    return tab;
}

QWidget* CCreateImageDialog::buildAdvancedTab()
{
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    auto* group = new QGroupBox(tr("Bad Sectors"), tab);
    auto* groupLayout = new QVBoxLayout(group);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Read attempts: "), group));
    m_readAttempts = new QSpinBox(group);
    m_readAttempts->setRange(1, 9999999);
    m_readAttempts->setFixedWidth(50);
    const int attempts = CParamStore::instance().getInt(kReadAttemptsParameter);
    // A stored count of zero or less becomes 2; the range alone would have turned it into 1.
    m_readAttempts->setValue(attempts > 0 ? attempts : 2);
    row->addWidget(m_readAttempts);
    row->addStretch();
    groupLayout->addLayout(row);
    m_pattern = new CPatternEditor(tr("Pattern to fill bad blocks"), group, false,
                                   CPatternEditor::Editors(CPatternEditor::HexFlag | CPatternEditor::AnsiFlag));
    QByteArray bytes;
    if (hexTextToBytes(CParamStore::instance().getString(kPatternParameter), bytes)) m_pattern->setPattern(bytes);
    groupLayout->addWidget(m_pattern);
    layout->addWidget(group);
    layout->addStretch();
    return tab;
}

QString CCreateImageDialog::scannerName(uint32_t kind) const
{
    if (m_scanner.get() == nullptr) return QString();
    const char16_t* name = m_scanner->GetScannerName(kind);
    return name != nullptr ? QString::fromUtf16(name) : QString();
}

// Makes one checkable action for each scanner the recognizer can name, checked where its bit is in
// the mask. A second call reuses the menu and replaces its actions. Without a recognizer nothing
// happens and m_fsMenu stays null.
void CCreateImageDialog::buildFileSystemMenu(int mask)
{
    if (m_scanner.get() == nullptr) return;
    if (m_fsMenu == nullptr) m_fsMenu = new CFixedMenu(tr("File Types"), this);
    for (QAction* action : m_fsActions) {
        m_fsMenu->removeAction(action);
        delete action;
    }
    m_fsActions.clear();
    // Bit 1 is left out because scanFlags uses it for the extra search.
    for (uint32_t bit : {2u, 4u, 8u, 16u, 32u}) {
        const QString name = scannerName(bit);
        if (name.isEmpty()) continue;
        auto* action = new QAction(name, m_fsMenu);
        action->setCheckable(true);
        action->setData(bit);
        action->setChecked((uint32_t(mask) & bit) != 0);
        // Connected after setChecked, so filling the menu does not run the slot for every action;
        // the call at the end does the work once.
        connect(action, &QAction::toggled, this, &CCreateImageDialog::_rebuildFileTypeList);
        m_fsMenu->addAction(action);
        m_fsActions.append(action);
    }
    m_changeButton->setMenu(m_fsMenu);
    _rebuildFileTypeList();
}

// Writes the checked names into the read-only line and keeps one half of the HFS rule: a checked
// HFS ticks the extra search. Unchecking HFS does not untick it.
void CCreateImageDialog::_rebuildFileTypeList()
{
    QStringList names;
    const QString hfs = scannerName(kHfsKind);
    for (QAction* action : m_fsActions) {
        if (!action->isChecked()) continue;
        if (action->text() == hfs) m_extraSearch->setChecked(true);
        names.append(action->text());
    }
    m_fsLine->setText(names.join(QStringLiteral("; ")));
}

// The other half of the HFS rule: the extra search cannot be turned off while HFS is checked. The
// user is told why and the tick is put back.
void CCreateImageDialog::_extraSearchStateChanged(int state)
{
    if (state == Qt::Checked) {
        m_fileTypesButton->setEnabled(true);
        return;
    }
    const bool hfsChecked = std::any_of(m_fsActions.begin(), m_fsActions.end(), [](QAction* action) {
        return action->isChecked() && action->data().toUInt() == kHfsKind;
    });
    if (!hfsChecked) {
        m_fileTypesButton->setEnabled(false);
        return;
    }
    QMessageBox::critical(
        this, productNameWithVersion(2, true),
        tr("You should remove HFS from the list to turn off \"Extra search for Known file Types\" mode."),
        QMessageBox::Ok);
    // Runs this slot again with Qt::Checked, which enables the button and returns at once, so
    // there is no loop.
    m_extraSearch->setChecked(true);
}

void CCreateImageDialog::_enableScanInfoStateChanged(int state)
{
    const bool on = state == Qt::Checked;
    for (QWidget* widget :
         std::initializer_list<QWidget*>{m_scanInfoNote, m_fsLine, m_extraSearch, m_fileTypesButton, m_changeButton})
        widget->setEnabled(on);
    if (m_fsMenu != nullptr) m_fsMenu->setEnabled(on);
}

void CCreateImageDialog::_onSelectFileTypes()
{
    CFileTypesDialog dialog(this);
    dialog.exec();
}

void CCreateImageDialog::_onFileNameChanged(bool)
{
    const VirtualPathPtr path = m_fileEdit->currentPath();
    // The path object keeps its provider's separators; the plain
    // replaceExtension would write Windows ones into a local path.
    QString text = path ? virtualPathString(path->withExtension(QStringLiteral("scn"))) : QString();
    if (path && path->provider()) text = path->provider()->toNativeSeparators(text);
    m_scanInfoNote->setText(
        tr("The  scan  info  file  will  be saved to the same place with the image file.<br>Its name: %1").arg(text));
}

// Switches the image kind and brings the file name, the field's kind, the options group and the
// estimate into line. The extension is replaced only if it is missing or belongs to the other
// kind: going to compressed, disk.dsk becomes disk.ksm, while disk.img stays.
void CCreateImageDialog::_enabledCompOption(bool compressed)
{
    const VirtualPathPtr path = m_fileEdit->currentPath();
    if (!path) return;
    m_params.kind = compressed ? 1 : 0;
    const int kind = compressed ? kCompressedKind : kByteKind;
    QString text = virtualPathString(path);
    if (!text.endsWith(QLatin1Char('/')) && !text.endsWith(QLatin1Char('\\'))) {
        const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
        const qsizetype slash = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
        // A dot counts only after the last separator: in /a.b/disk it belongs to the folder, and
        // the file has no extension.
        const QString extension = dot > slash ? text.mid(dot + 1) : QString();
        const QString other = compressed ? QStringLiteral("dsk") : QStringLiteral("ksm");
        if (extension.isEmpty() || extension.compare(other, Qt::CaseInsensitive) == 0)
            text = replaceExtension(text, compressed ? QStringLiteral("ksm") : QStringLiteral("dsk"));
    }
    m_fileEdit->setKind(kind);
    m_fileEdit->setPath(path->withPath(text));
    m_optionsGroup->setEnabled(compressed);
    _updateEstimatedSize();
}

void CCreateImageDialog::_updateFixedSizeEdit(bool fixed)
{
    m_splitBox->lineEdit()->setPalette(fixed && !m_splitValid ? m_errorPalette : m_normalPalette);
    m_splitBox->setEnabled(fixed);
}

// Returns the bytes per volume, but also sets m_splitValid and recolours the field, so calling it
// is what refreshes the flag accept tests. It reads the box even under Automatic; fixedSplit in
// the parameters tells which choice was made.
qint64 CCreateImageDialog::splitSize()
{
    qint64 value = 0;
    const int current = m_splitBox->currentIndex();
    // Typing in an editable combo box can leave the current index on the old item, so the text is
    // compared too. An exact match is a preset; anything else is parsed as a typed size.
    if (current < 0 || m_splitBox->currentText() != m_splitBox->itemText(current)) {
        const qstring_helper::CFormatter formatter(0, qstring_helper::kUnitBytes);
        // The unit word typed counts ("100 MB"); a bare number is bytes.
        i64 parsed = 0;
        if (formatter.parse(m_splitBox->currentText(), &parsed) && parsed >= 0) {
            m_splitValid = true;
            value = qint64(parsed);
        } else {
            m_splitValid = false;
            // Unreadable or negative text falls back to the last size the validator took, so the
            // estimate still has a number to work with, while m_splitValid stops accept as long as
            // Fixed is chosen.
            value = m_splitValidator->lastAccepted();
        }
    } else {
        m_splitValid = true;
        value = presetSize(m_splitBox->itemData(current).toInt());
    }
    _updateFixedSizeEdit(m_fixed->isChecked());
    return std::max<qint64>(value, 0);
}

// A byte to byte image is as large as the source. A compressed one is scaled by the slider's
// factor: at level 5, 1,000,000,000 bytes give about 434,900,000.
qint64 CCreateImageDialog::estimatedImageSize() const
{
    if (!m_compressedButton->isChecked()) return m_sourceSize;
    return qint64(std::trunc(double(m_sourceSize) * compressionFactor(m_slider->value())));
}

QString CCreateImageDialog::estimateText()
{
    const qint64 estimate = estimatedImageSize();
    QString text = sizeText(estimate);
    if (m_fixed->isChecked() && m_compressedButton->isChecked()) {
        qint64 split = splitSize();
        // A split size of 0 makes the whole estimate one volume. The next test prevents a division
        // by zero when the estimate is 0 as well.
        if (split <= 0) split = estimate;
        if (split <= 0) split = 1;
        // Rounds up, as the last volume may be partly filled: 434,900,000 bytes in volumes of 98
        // MiB (102,760,448 bytes) give 5.
        const qint64 count = (estimate + split - 1) / split;
        text +=
            QStringLiteral(" (%1 %2 %3)").arg(count).arg(count < 2 ? tr("disk by") : tr("disks by"), sizeText(split));
    }
    return text;
}

void CCreateImageDialog::_updateEstimatedSize()
{
    if (m_estimate == nullptr) return;
    m_estimate->setText(tr("Estimated size: ") + estimateText());
}

// Joins the bits of the checked scanners with bit 1 for the extra search: scanners 2 and 32 plus
// the extra search give 35.
int CCreateImageDialog::scanFlags() const
{
    int flags = 0;
    for (QAction* action : m_fsActions)
        if (action->isChecked()) flags |= action->data().toInt();
    if (m_extraSearch->isChecked()) flags |= 0x1;
    return flags;
}

// Refreshes m_params from the widgets and returns a reference to it, so a later call changes what
// an earlier caller still refers to. Two fields are not read here: driveIndex comes from the
// constructor, and _enabledCompOption keeps kind up to date.
const CreateImageParams& CCreateImageDialog::imageParameters()
{
    m_params.password = m_password->text();
    m_params.imagePath = m_fileEdit->currentPath();
    m_params.splitSize = splitSize();
    m_params.fixedSplit = !m_automatic->isChecked();
    m_params.compression = m_slider->value();
    m_params.readAttempts = m_readAttempts->value();
    if (m_scanner.get() != nullptr) {
        m_params.createScanInfo = m_scanInfoBox->checkState() == Qt::Checked;
        m_params.scanInfoPath = m_params.imagePath ? m_params.imagePath->withExtension(QStringLiteral("scn")) : nullptr;
        m_params.scanFlags = scanFlags();
    } else {
        m_params.createScanInfo = false;
        m_params.scanInfoPath = nullptr;
        m_params.scanFlags = -1;
    }
    return m_params;
}

// Looks up the volume the image goes to and leaves the decision to checkVolumeLimits. Without a
// usable path the answer is false; if the volume cannot be queried, that is only logged and the
// image is let through.
bool CCreateImageDialog::checkTargetSpace(const CreateImageParams& params)
{
    if (!params.imagePath || !params.imagePath->provider()) return false;
    const QString path = virtualPathString(params.imagePath);
    if (path.isEmpty()) return false;
    IRVfs* vfs = params.imagePath->provider()->vfs();
    if (vfs == nullptr) {
        logMessage(kLogWarning, tr("Failed to get free space for drive."));
        return true;
    }
    // The image file does not exist yet: its folder names the volume.
    qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // /home/u/a.ksm gives /home/u, and /a.ksm gives the root / instead of an empty string. A path
    // with no separator is used whole.
    const QString folder = slash > 0 ? path.left(slash) : slash == 0 ? path.left(1) : path;
    VfsVolumeInfoRecord volume;
    volume.mask = kVfsVolAllFields;
    const uint32_t status =
        vfs->GetItemInfo(reinterpret_cast<const char16_t*>(folder.utf16()), nullptr, &volume, nullptr, nullptr);
    if (status != 0) {
        logMessage(kLogWarning, tr("Failed to get maximum file size for drive. Error: %1").arg(status));
        return true;
    }
    return checkVolumeLimits(volume, params);
}

// Holds two sizes against the volume: perVolume, the size of one file, against the file size
// limit, and needed, the whole image, against the free space. With a 698 MiB split, a 20 GiB image
// passes a 4 GiB file limit but still needs 20 GiB free. A limit the volume did not report is
// logged and not tested.
bool CCreateImageDialog::checkVolumeLimits(const VfsVolumeInfoRecord& volume, const CreateImageParams& params)
{
    qint64 needed = 0;
    qint64 perVolume = 0;
    if (params.kind == 1) {
        needed = estimatedImageSize();
        // An automatic split writes one volume: it has to fit as a whole.
        perVolume = params.volumeSize() > 0 ? params.splitSize : needed;
    } else {
        // One file holds the whole drive, so both sizes are equal. A negative drive size becomes
        // 0, which passes both tests.
        needed = perVolume = std::max<qint64>(driveTotalSize(params.driveIndex), 0);
    }
    if (volume.mask & kVfsVolMaxFileSize) {
        if (perVolume > 0 && volume.maxFileSize < uint64_t(perVolume)) {
            QMessageBox::warning(this, tr("Create Image"),
                                 tr("Image size exceeds filesystem's maximum file size limit of <b>%1</b> on selected "
                                    "drive. Please adjust compression parameters or save image on different drive.")
                                     .arg(sizeText(qint64(std::min<uint64_t>(volume.maxFileSize, INT64_MAX)))),
                                 QMessageBox::Ok);
            return false;
        }
    } else {
        logMessage(kLogWarning, tr("Failed to get maximum file size for drive."));
    }
    if (volume.mask & kVfsVolSizes) {
        const qint64 free = std::max<qint64>(volume.userFreeBytes, 0);
        if (free < needed) {
            QMessageBox::warning(this, tr("Create Image"),
                                 tr("Not enough space for image on selected drive. Please adjust compression "
                                    "parameters or save image on different drive."),
                                 QMessageBox::Ok);
            return false;
        }
    } else {
        logMessage(kLogWarning, tr("Failed to get free space for drive."));
    }
    return true;
}

// Asks before existing files are replaced; true means go on. A compressed image can have several
// volumes, so the loop walks disk.ksm, disk2.ksm, disk3.ksm and stops at the first name that does
// not exist. A byte to byte image is one file and needs one answer.
bool CCreateImageDialog::confirmOverwrite(bool byteToByte)
{
    const VirtualPathPtr path = m_fileEdit->currentPath();
    if (!path || !path->provider()) return false;
    const QString text = virtualPathString(path);
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > slash ? text.left(dot) : text;
    const QString ext = dot > slash ? text.mid(dot) : QString();
    QString name = stem + ext;
    int next = 2;
    bool nextExists = false;
    while (path->provider()->exists(name, nullptr)) {
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::Cancel;
        if (!byteToByte) {
            // Yes to All is offered only if the following volume exists too; otherwise there is no
            // further question for it to skip.
            if (!nextExists) nextExists = path->provider()->exists(stem + QString::number(next) + ext, nullptr);
            if (nextExists) buttons |= QMessageBox::YesToAll;
        }
        const auto answer = QMessageBox::warning(
            this, tr("Create Image"), tr("File \"%1\" already exists, would you like to overwrite it?").arg(name),
            buttons, QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel) return false;
        if (answer == QMessageBox::YesToAll) return true;
        if (byteToByte) return true;
        // The number is added to the bare stem, so disk2 is followed by disk3 and not disk23.
        // nextExists is cleared because it described the file that has now become the current one.
        name = stem + QString::number(next) + ext;
        ++next;
        nextExists = false;
    }
    return true;
}

void CCreateImageDialog::accept()
{
    if (m_fixed->isChecked() && !m_splitValid) {
        m_tabs->setCurrentWidget(m_mainTab);
        QMessageBox::warning(this, tr("Create Image"), tr("Please enter a valid fixed image split size."),
                             QMessageBox::Ok);
        m_splitBox->lineEdit()->setFocus();
        return;
    }
    if (!m_fileEdit->validate()) return;
    if (m_compressedButton->isChecked() && m_confirm->text() != m_password->text()) {
        m_tabs->setCurrentWidget(m_mainTab);
        QMessageBox::warning(this, tr("Create Image"), tr("Password is different in confirmation field, please check."),
                             QMessageBox::Ok);
        m_confirm->setFocus();
        return;
    }
    // imageParameters runs first, so the space check sees the current widgets. The overwrite
    // question comes last, once the volume's limits have been passed.
    if (!checkTargetSpace(imageParameters()) || !confirmOverwrite(m_byteButton->isChecked())) return;
    const QByteArray pattern = m_pattern->patternBytes();
    const uint32_t length = std::min<uint32_t>(uint32_t(pattern.size()), kPatternCut);
    // Reached only after every check, so a refused or cancelled dialog leaves the engine's pattern
    // as it was. A pattern longer than 256 bytes is cut to its first 256. The stored program
    // parameter that filled the editor is not written here.
    if (CRConfig* config = GetEngineConfig())
        config->SetBlob(ConfigBlob::MainBadSecPattern, pattern.constData(), length);
    // The image readers take the process-wide copy.
    SetBadSectorPattern(pattern.constData(), length);
    m_fileEdit->saveLastPaths();
    QDialog::accept();
}
