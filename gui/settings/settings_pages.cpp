#include "gui/settings/settings_pages.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "engine/objects/engine_config.h"
#include "engine/runtime/trace_flags.h"
#include "gui/app/command_line_options.h"
#include "gui/app/hex_text.h"
#include "gui/app/param_store.h"
#include "gui/app/product_texts.h"
#include "gui/vfs/choosers.h"
#include "gui/widgets/pattern_editor.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/recovery/forensic_log.h"

namespace settings {

namespace {

constexpr int kShowDialogOpenHexView = 16;
constexpr int kRemoveScanInfoShowAgain = 17;
constexpr int kUpdateScanInfoShowAgain = 18;
constexpr int kSaveScanInfoShowAgain = 19;
constexpr int kLogEvents = 40;
constexpr int kMaxMessageNum = 42;
constexpr int kFirstLogBox = 45;  // 45 to 54
constexpr int kBadSectorsReadAttempts = 176;
constexpr int kEnableWrite = 181;
constexpr int kEnableForensicMode = 182;
constexpr int kDisableFsSorting = 187;

constexpr uint8_t kDebugTraceBit = 0x01;
constexpr uint32_t kShowDeletedEmptyFolders = 0x100000;
constexpr uint32_t kMinimizeDiskAccess = 0x7000;

// The target-file kind of the program's log file.
constexpr int kLogFileKind = 3;

CParamStore& params() { return CParamStore::instance(); }

bool traceDebugBit() { return (GetTraceFlags() & kDebugTraceBit) != 0; }

uint32_t featureWord()
{
    CRConfig* config = GetEngineConfig();
    return config != nullptr ? config->fsDisableFeatures.load() : 0;
}

}  // namespace

CMainPageTab::CMainPageTab(QWidget* parent) : CBasePageTab(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* system = titleOf(texts(), new QGroupBox(this), [] { return tr("System Options"); });
    auto* grid = new QGridLayout(system);
    m_debugMode = textOf(texts(), new QCheckBox(system), [] { return tr("Debug Mode"); });
    m_enableWrite = textOf(texts(), new QCheckBox(system), [] { return tr("Enable Write"); });
    m_forensicMode = textOf(texts(), new QCheckBox(system), [] { return tr("Enable Forensic Mode"); });
    grid->addWidget(m_debugMode, 0, 0);
    grid->addWidget(m_enableWrite, 0, 1);
    grid->addWidget(m_forensicMode, 1, 0);
    layout->addWidget(system);
    auto* notifications = titleOf(texts(), new QGroupBox(this), [] { return tr("Notifications"); });
    auto* row = new QHBoxLayout(notifications);
    row->addWidget(textOf(texts(), new QLabel(notifications), [] { return tr("Reset all hidden notifications:"); }));
    row->addStretch();
    m_reset = textOf(texts(), new QPushButton(notifications), [] { return tr("Reset"); });
    row->addWidget(m_reset);
    layout->addWidget(notifications);
    layout->addStretch();
    connectBoxes(true);
    connect(m_reset, &QPushButton::clicked, this, &CMainPageTab::_onResetNotifications);
}

void CMainPageTab::connectBoxes(bool on)
{
    if (on) {
        connect(m_debugMode, &QCheckBox::stateChanged, this, &CMainPageTab::_onDebugMode);
        connect(m_enableWrite, &QCheckBox::stateChanged, this, &CMainPageTab::_onEnableWrite);
        connect(m_forensicMode, &QCheckBox::stateChanged, this, &CMainPageTab::_onEnableForensicMode);
    } else {
        disconnect(m_debugMode, &QCheckBox::stateChanged, this, &CMainPageTab::_onDebugMode);
        disconnect(m_enableWrite, &QCheckBox::stateChanged, this, &CMainPageTab::_onEnableWrite);
        disconnect(m_forensicMode, &QCheckBox::stateChanged, this, &CMainPageTab::_onEnableForensicMode);
    }
}

// Loading raises no question and reports no change.
void CMainPageTab::load()
{
    connectBoxes(false);
    m_debugMode->setChecked(traceDebugBit());
    m_enableWrite->setChecked(params().getBool(kEnableWrite));
    m_forensicMode->setChecked(params().getBool(kEnableForensicMode));
    connectBoxes(true);
    const bool anyRemembered =
        params().getInt(kShowDialogOpenHexView) != 0 || params().getInt(kRemoveScanInfoShowAgain) != 0 ||
        params().getInt(kUpdateScanInfoShowAgain) != 0 || params().getInt(kSaveScanInfoShowAgain) != 0;
    m_reset->setEnabled(anyRemembered);
    CBasePageTab::load();
}

bool CMainPageTab::computeModified()
{
    return m_debugMode->isChecked() != params().getBool(param_id::kDebugMode) ||
           m_enableWrite->isChecked() != params().getBool(kEnableWrite) ||
           m_forensicMode->isChecked() != params().getBool(kEnableForensicMode);
}

void CMainPageTab::save()
{
    if (!isModified()) return;
    const bool debug = m_debugMode->isChecked();
    if (debug != traceDebugBit()) {
        params().setBool(param_id::kDebugMode, debug);
        const uint8_t flags = GetTraceFlags();
        SetTraceFlags(debug ? uint8_t(flags | kDebugTraceBit) : uint8_t(flags & ~kDebugTraceBit));
    }
    if (m_enableWrite->isChecked() != params().getBool(kEnableWrite))
        params().setBool(kEnableWrite, m_enableWrite->isChecked());
    if (m_forensicMode->isChecked() != params().getBool(kEnableForensicMode)) {
        params().setBool(kEnableForensicMode, m_forensicMode->isChecked());
        // Forensic mode off ends the audit log open for the case.
        if (!m_forensicMode->isChecked()) forensicLog().closeLog();
    }
    CBasePageTab::save();
}

void CMainPageTab::_onEnableWrite(int state)
{
    if (state == Qt::Checked) {
        const QMessageBox::StandardButton answer = QMessageBox::warning(
            this, productNameWithVersion(2, true),
            tr("YOU MUST BE ABSOLUTELY SURE OF WHAT AND WHERE YOU ARE WRITING! Or you may completely lose your data."),
            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Ok) {
            m_enableWrite->setChecked(false);
            return;
        }
    }
    _onModified();
}

void CMainPageTab::_onDebugMode(int) { _onModified(); }

void CMainPageTab::_onEnableForensicMode(int) { _onModified(); }

// Acts at once; Cancel does not undo it.
void CMainPageTab::_onResetNotifications(bool)
{
    for (int id : {kSaveScanInfoShowAgain, kRemoveScanInfoShowAgain, kUpdateScanInfoShowAgain, kShowDialogOpenHexView})
        params().setInt(id, 0);
    m_reset->setEnabled(false);
}

CLogPageTab::CLogPageTab(QWidget* parent) : CBasePageTab(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* logging = titleOf(texts(), new QGroupBox(this), [] { return tr("Logging"); });
    auto* loggingLayout = new QVBoxLayout(logging);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(textOf(texts(), new QLabel(logging), [] { return tr("Maximum messages in the Event Log:"); }));
    m_maxMessages = new QSpinBox(logging);
    m_maxMessages->setRange(1, 10000);
    m_maxMessages->setSingleStep(1);
    countRow->addWidget(m_maxMessages);
    loggingLayout->addLayout(countRow);
    m_saveToFile = textOf(texts(), new QCheckBox(logging), [] { return tr("Save log to file"); });
    loggingLayout->addWidget(m_saveToFile);
    m_path = new CSettingsFileNameEdit(logging, kLogFileKind, CSettingsFileNameEdit::SaveFile, -1,
                                       makeDataProvidersList(false));
    texts().add([this] { m_path->setComment(tr("File name:")); });
    loggingLayout->addWidget(m_path);
    layout->addWidget(logging);

    auto* filters = new QHBoxLayout;
    auto* type = titleOf(texts(), new QGroupBox(this), [] { return tr("Type"); });
    auto* typeGrid = new QGridLayout(type);
    const char* const typeNames[] = {QT_TR_NOOP("File"),    QT_TR_NOOP("File System"), QT_TR_NOOP("Partition"),
                                     QT_TR_NOOP("Recover"), QT_TR_NOOP("Disk"),        QT_TR_NOOP("Network")};
    for (int i = 0; i < 6; ++i) {
        const char* name = typeNames[i];
        auto* box = textOf(texts(), new QCheckBox(type), [name] { return tr(name); });
        typeGrid->addWidget(box, i % 3, i / 3);
        m_boxes << box;
    }
    auto* severity = titleOf(texts(), new QGroupBox(this), [] { return tr("Severity"); });
    auto* severityGrid = new QGridLayout(severity);
    const char* const severityNames[] = {QT_TR_NOOP("Error"), QT_TR_NOOP("Warning"), QT_TR_NOOP("Information"),
                                         QT_TR_NOOP("Success")};
    for (int i = 0; i < 4; ++i) {
        const char* name = severityNames[i];
        auto* box = textOf(texts(), new QCheckBox(severity), [name] { return tr(name); });
        severityGrid->addWidget(box, i % 2, i / 2, i % 2 == 1 ? Qt::AlignTop : Qt::Alignment());
        m_boxes << box;
    }
    severityGrid->setRowStretch(2, 1);
    filters->addWidget(type);
    filters->addWidget(severity);
    layout->addLayout(filters);
    layout->addStretch();

    for (QCheckBox* box : m_boxes) connect(box, &QCheckBox::clicked, this, [this] { _onModified(); });
    connect(m_maxMessages, &QSpinBox::valueChanged, this, [this] { _onModified(); });
    connect(m_path, &CSettingsFileNameEdit::valueChanged, this, [this] { _onModified(); });
    connect(m_saveToFile, &QCheckBox::clicked, this, &CLogPageTab::_onLoggingEnabled);
}

// A log file named on the command line ("-log") is written whatever the
// setting says: the box then shows that the log is saved, and to which
// file, and the setting itself is left as it is.
static VirtualPathPtr commandLineLogPath()
{
    const CCommandLineOptions& options = CCommandLineOptions::instance();
    if (!options.has(CCommandLineOptions::Log)) return VirtualPathPtr();
    return VirtualPath::make(options.value(CCommandLineOptions::Log).toString());
}

void CLogPageTab::load()
{
    const VirtualPathPtr commandLineLog = commandLineLogPath();
    m_logFromCommandLine = commandLineLog != nullptr;
    m_saveToFile->setChecked(m_logFromCommandLine || params().getBool(kLogEvents));
    m_saveToFile->setEnabled(!m_logFromCommandLine);
    m_saveToFile->setToolTip(m_logFromCommandLine ? tr("The log is saved to the file named on the command line (-log).")
                                                  : QString());
    m_maxMessages->setValue(params().getInt(kMaxMessageNum));
    m_path->loadLastPaths();
    if (m_logFromCommandLine) m_path->setPath(commandLineLog);
    for (int i = 0; i < m_boxes.size(); ++i) m_boxes[i]->setChecked(params().getBool(kFirstLogBox + i));
    _onLoggingEnabled();
    CBasePageTab::load();
}

void CLogPageTab::_onLoggingEnabled()
{
    m_path->setEnabled(m_saveToFile->isChecked() && !m_logFromCommandLine);
    _onModified();
}

bool CLogPageTab::validate() { return m_logFromCommandLine || !m_saveToFile->isChecked() || m_path->validate(); }

bool CLogPageTab::computeModified()
{
    if (!m_logFromCommandLine) {
        if (params().getBool(kLogEvents) != m_saveToFile->isChecked()) return true;
        if (m_saveToFile->isChecked() && m_path->isChanged()) return true;
    }
    if (params().getInt(kMaxMessageNum) != m_maxMessages->value()) return true;
    for (int i = 0; i < m_boxes.size(); ++i)
        if (params().getBool(kFirstLogBox + i) != m_boxes[i]->isChecked()) return true;
    return false;
}

void CLogPageTab::save()
{
    if (!isModified()) return;
    params().setInt(kMaxMessageNum, m_maxMessages->value());
    if (!m_logFromCommandLine) {
        params().setBool(kLogEvents, m_saveToFile->isChecked());
        if (m_saveToFile->isChecked() && m_path->isChanged()) m_path->saveLastPaths();
    }
    for (int i = 0; i < m_boxes.size(); ++i) params().setBool(kFirstLogBox + i, m_boxes[i]->isChecked());
    CBasePageTab::save();
}

CBadSectorsPageTab::CBadSectorsPageTab(QWidget* parent) : CBasePageTab(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(textOf(texts(), new QLabel(this), [] { return tr("Default read attempts:"); }));
    m_attempts = new QSpinBox(this);
    m_attempts->setRange(1, 9999999);
    m_attempts->setFixedWidth(50);
    row->addWidget(m_attempts);
    row->addStretch();
    layout->addLayout(row);
    m_pattern = new CPatternEditor(tr("Pattern to fill bad sectors"), this, false,
                                   CPatternEditor::Editors(CPatternEditor::HexFlag | CPatternEditor::AnsiFlag));
    layout->addWidget(m_pattern);
    layout->addStretch();
    connect(m_attempts, &QSpinBox::valueChanged, this, [this] { _onModified(); });
    connect(m_pattern, &CPatternEditor::onModified, this, [this] { _onModified(); });
}

// A stored count of 0 or -1 shows as 2.
void CBadSectorsPageTab::load()
{
    const int stored = params().getInt(kBadSectorsReadAttempts);
    m_attempts->setValue(stored > 0 ? stored : 2);
    QByteArray bytes;
    if (hexTextToBytes(params().getString(param_id::kBadSectorsPattern), bytes)) m_pattern->setPattern(bytes);
    CBasePageTab::load();
}

bool CBadSectorsPageTab::computeModified()
{
    return params().getInt(kBadSectorsReadAttempts) != m_attempts->value() ||
           params().getString(param_id::kBadSectorsPattern) != bytesToHexText(m_pattern->patternBytes());
}

void CBadSectorsPageTab::save()
{
    params().setInt(kBadSectorsReadAttempts, m_attempts->value());
    params().setString(param_id::kBadSectorsPattern, bytesToHexText(m_pattern->patternBytes()));
    params().applyBadSectorsPattern();
    CBasePageTab::save();
}

CFileSystemsPageTab::CFileSystemsPageTab(QWidget* parent) : CBasePageTab(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* sorting = titleOf(texts(), new QGroupBox(this), [] { return tr("File system sorting"); });
    auto* sortingLayout = new QVBoxLayout(sorting);
    m_disableSorting =
        textOf(texts(), new QCheckBox(sorting), [] { return tr("Disable any sorting (Use on huge file systems)"); });
    sortingLayout->addWidget(m_disableSorting);
    layout->addWidget(sorting);
    auto* advanced = titleOf(texts(), new QGroupBox(this), [] { return tr("Advanced file system interpretation"); });
    auto* advancedLayout = new QVBoxLayout(advanced);
    m_minimizeAccess = textOf(texts(), new QCheckBox(advanced), [] { return tr("Minimize disk access"); });
    m_showDeletedEmpty = textOf(texts(), new QCheckBox(advanced), [] { return tr("Show deleted empty folders"); });
    advancedLayout->addWidget(m_minimizeAccess);
    advancedLayout->addWidget(m_showDeletedEmpty);
    layout->addWidget(advanced);
    layout->addStretch();
    for (QCheckBox* box : {m_disableSorting, m_minimizeAccess, m_showDeletedEmpty})
        connect(box, &QCheckBox::stateChanged, this, [this] { _onModified(); });
}

void CFileSystemsPageTab::load()
{
    const uint32_t features = featureWord();
    m_disableSorting->setChecked(params().getBool(kDisableFsSorting));
    m_showDeletedEmpty->setChecked((features & kShowDeletedEmptyFolders) != 0);
    m_minimizeAccess->setChecked((features & kMinimizeDiskAccess) != 0);
    CBasePageTab::load();
}

bool CFileSystemsPageTab::computeModified()
{
    const uint32_t features = featureWord();
    return params().getBool(kDisableFsSorting) != m_disableSorting->isChecked() ||
           ((features & kShowDeletedEmptyFolders) != 0) != m_showDeletedEmpty->isChecked() ||
           ((features & kMinimizeDiskAccess) != 0) != m_minimizeAccess->isChecked();
}

void CFileSystemsPageTab::save()
{
    if (CRConfig* config = GetEngineConfig()) {
        uint32_t features = config->fsDisableFeatures.load();
        features = m_showDeletedEmpty->isChecked() ? features | kShowDeletedEmptyFolders
                                                   : features & ~kShowDeletedEmptyFolders;
        features = m_minimizeAccess->isChecked() ? features | kMinimizeDiskAccess : features & ~kMinimizeDiskAccess;
        config->fsDisableFeatures.store(features);
        config->Save();
    }
    params().setBool(kDisableFsSorting, m_disableSorting->isChecked());
    CBasePageTab::save();
}

}  // namespace settings
