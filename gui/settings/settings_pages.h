// The settings pages Main, Log, Bad Sectors and File Systems: each edits
// program parameters and, for Main and File Systems, engine settings (the
// trace flags, the engine configuration's feature word).
#pragma once

#include <QList>

#include "gui/settings/base_page_tab.h"

class QCheckBox;
class QPushButton;
class QSpinBox;
class CPatternEditor;
class CSettingsFileNameEdit;

namespace settings {

class CMainPageTab : public CBasePageTab {
    Q_OBJECT

public:
    explicit CMainPageTab(QWidget* parent = nullptr);
    int pageId() const override { return kMainPage; }
    void load() override;
    void save() override;
    bool computeModified() override;

    QCheckBox* debugMode() const { return m_debugMode; }
    QCheckBox* enableWrite() const { return m_enableWrite; }
    QCheckBox* forensicMode() const { return m_forensicMode; }
    QPushButton* resetButton() const { return m_reset; }

public slots:
    void _onResetNotifications(bool checked);
    void _onDebugMode(int state);
    void _onEnableWrite(int state);
    void _onEnableForensicMode(int state);

private:
    void connectBoxes(bool on);

    QCheckBox* m_debugMode = nullptr;
    QCheckBox* m_enableWrite = nullptr;
    QCheckBox* m_forensicMode = nullptr;
    QPushButton* m_reset = nullptr;
};

class CLogPageTab : public CBasePageTab {
    Q_OBJECT

public:
    explicit CLogPageTab(QWidget* parent = nullptr);
    int pageId() const override { return kLogPage; }
    void load() override;
    void save() override;
    bool validate() override;
    bool computeModified() override;

    QSpinBox* maxMessages() const { return m_maxMessages; }
    QCheckBox* saveToFile() const { return m_saveToFile; }
    CSettingsFileNameEdit* pathEdit() const { return m_path; }
    // In the order of parameters 45 to 54.
    const QList<QCheckBox*>& boxes() const { return m_boxes; }

public slots:
    void _onLoggingEnabled();

private:
    QSpinBox* m_maxMessages = nullptr;
    QCheckBox* m_saveToFile = nullptr;
    CSettingsFileNameEdit* m_path = nullptr;
    QList<QCheckBox*> m_boxes;
    // The command line named the log file: the box shows it ticked and
    // cannot change it.
    bool m_logFromCommandLine = false;
};

class CBadSectorsPageTab : public CBasePageTab {
    Q_OBJECT

public:
    explicit CBadSectorsPageTab(QWidget* parent = nullptr);
    int pageId() const override { return kBadSectorsPage; }
    void load() override;
    // Saves whether or not the page is modified (the bad-sector options
    // dialog calls it on OK).
    void save() override;
    bool computeModified() override;

    QSpinBox* readAttempts() const { return m_attempts; }
    CPatternEditor* patternEditor() const { return m_pattern; }

private:
    QSpinBox* m_attempts = nullptr;
    CPatternEditor* m_pattern = nullptr;
};

class CFileSystemsPageTab : public CBasePageTab {
    Q_OBJECT

public:
    explicit CFileSystemsPageTab(QWidget* parent = nullptr);
    int pageId() const override { return kFileSystemsPage; }
    void load() override;
    void save() override;
    bool computeModified() override;

    QCheckBox* disableSorting() const { return m_disableSorting; }
    QCheckBox* minimizeAccess() const { return m_minimizeAccess; }
    QCheckBox* showDeletedEmpty() const { return m_showDeletedEmpty; }

private:
    QCheckBox* m_disableSorting = nullptr;
    QCheckBox* m_minimizeAccess = nullptr;
    QCheckBox* m_showDeletedEmpty = nullptr;
};

}  // namespace settings
