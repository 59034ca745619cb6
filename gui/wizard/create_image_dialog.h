// CCreateImageDialog: the modal dialog in which the user sets up a disk
// image of one source drive: a byte-to-byte copy or a compressed image with
// compression level, volume splitting and an optional password, the image
// file, the bad-sector handling, and (when the drive can be scanned) a scan
// information file written beside the image. It estimates the image size,
// checks the target volume's maximum file size and free space, asks before
// overwriting existing image files and hands back CreateImageParams.
#pragma once

#include <QDialog>
#include <QPalette>
#include <QString>

#include "engine/objects/if_ptr.h"
#include "gui/vfs/virtual_path.h"

class CFixedMenu;
class CPatternEditor;
class CSettingsFileNameEdit;
class CSizeValidator;
class IRRecognize;
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
struct VfsVolumeInfoRecord;

struct CreateImageParams {
    int kind = 1;  // 1 compressed image, 0 byte-to-byte image
    VirtualPathPtr imagePath;
    QString password;
    bool fixedSplit = false;
    qint64 splitSize = 0;
    int compression = 5;
    int driveIndex = -1;
    int readAttempts = 0;
    bool createScanInfo = false;
    VirtualPathPtr scanInfoPath;
    int scanFlags = -1;

    // The volume size the compressed-image task is given: the split size
    // when a fixed split of more than 0 bytes was chosen, else -1 (one
    // volume).
    qint64 volumeSize() const { return fixedSplit && splitSize > 0 ? splitSize : -1; }
};

class CCreateImageDialog : public QDialog {
    Q_OBJECT

public:
    CCreateImageDialog(int driveIndex, QWidget* parent = nullptr);
    ~CCreateImageDialog() override;

    const CreateImageParams& imageParameters();
    qint64 splitSize();
    qint64 estimatedImageSize() const;
    QString estimateText();
    int scanFlags() const;
    bool checkTargetSpace(const CreateImageParams& params);
    // The maximum-file-size and free-space checks on the target's volume
    // record; false after showing why.
    bool checkVolumeLimits(const VfsVolumeInfoRecord& volume, const CreateImageParams& params);
    bool confirmOverwrite(bool byteToByte);
    void buildFileSystemMenu(int mask);
    bool isSplitValid() const { return m_splitValid; }

    // The factor of a compression level (clamped to 0..9).
    static double compressionFactor(int level);
    // The size of a split preset by its value id; 0 for ids not offered.
    static qint64 presetSize(int id);

    // For tests and the page: the controls.
    CSettingsFileNameEdit* fileEdit() const { return m_fileEdit; }
    QRadioButton* byteButton() const { return m_byteButton; }
    QRadioButton* compressedButton() const { return m_compressedButton; }
    QGroupBox* optionsGroup() const { return m_optionsGroup; }
    QLineEdit* passwordEdit() const { return m_password; }
    QLineEdit* confirmEdit() const { return m_confirm; }
    QSlider* compressionSlider() const { return m_slider; }
    QRadioButton* automaticButton() const { return m_automatic; }
    QRadioButton* fixedButton() const { return m_fixed; }
    QComboBox* splitBox() const { return m_splitBox; }
    QLabel* estimateLabel() const { return m_estimate; }
    QSpinBox* readAttemptsBox() const { return m_readAttempts; }
    CPatternEditor* patternEditor() const { return m_pattern; }
    QTabWidget* tabs() const { return m_tabs; }
    QCheckBox* scanInfoBox() const { return m_scanInfoBox; }
    QLabel* scanInfoNote() const { return m_scanInfoNote; }
    QLineEdit* fileSystemLine() const { return m_fsLine; }
    QCheckBox* extraSearchBox() const { return m_extraSearch; }
    QPushButton* fileTypesButton() const { return m_fileTypesButton; }
    QPushButton* changeButton() const { return m_changeButton; }
    const QList<QAction*>& fileSystemActions() const { return m_fsActions; }
    QPushButton* okButton() const { return m_okButton; }

public slots:
    void accept() override;

private slots:
    void _updateFixedSizeEdit(bool fixed);
    void _updateEstimatedSize();
    void _enabledCompOption(bool compressed);
    void _enableScanInfoStateChanged(int state);
    void _onSelectFileTypes();
    void _extraSearchStateChanged(int state);
    void _rebuildFileTypeList();
    void _onFileNameChanged(bool changedWithDialog);

private:
    QWidget* buildMainTab();
    QWidget* buildScanInfoTab();
    QWidget* buildAdvancedTab();
    QString scannerName(uint32_t kind) const;

    CSettingsFileNameEdit* m_fileEdit = nullptr;
    QRadioButton* m_byteButton = nullptr;
    QRadioButton* m_compressedButton = nullptr;
    QButtonGroup* m_typeGroup = nullptr;
    QGroupBox* m_optionsGroup = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_confirm = nullptr;
    QSlider* m_slider = nullptr;
    QRadioButton* m_automatic = nullptr;
    QRadioButton* m_fixed = nullptr;
    QComboBox* m_splitBox = nullptr;
    CSizeValidator* m_splitValidator = nullptr;
    QLabel* m_estimate = nullptr;
    QSpinBox* m_readAttempts = nullptr;
    CPatternEditor* m_pattern = nullptr;
    QTabWidget* m_tabs = nullptr;
    QWidget* m_mainTab = nullptr;
    QPushButton* m_okButton = nullptr;
    QCheckBox* m_scanInfoBox = nullptr;
    QLabel* m_scanInfoNote = nullptr;
    QLineEdit* m_fsLine = nullptr;
    CFixedMenu* m_fsMenu = nullptr;
    QList<QAction*> m_fsActions;
    QCheckBox* m_extraSearch = nullptr;
    QPushButton* m_fileTypesButton = nullptr;
    QPushButton* m_changeButton = nullptr;
    QPalette m_normalPalette;
    QPalette m_errorPalette;
    bool m_splitValid = false;
    CreateImageParams m_params;
    qint64 m_sourceSize = 0;
    if_ptr<IRRecognize> m_scanner;
};
