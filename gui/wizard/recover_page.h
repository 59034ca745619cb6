// CRecoverPage: "Specify Recover Options", the page after Mark Files. The
// user picks the output folder and five recovery options; Next ("Recover >")
// checks the folder, runs the forensic case dialog in forensic mode and has
// the forensic log opened for the coming recovery, then writes the choices
// into the wizard's recovery options record. The page itself starts nothing.
#pragma once

#include "gui/wizard/undelete_wizard.h"

class CSettingsFileNameEdit;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

class CRecoverPage : public CUndeleteWizardPage {
    Q_OBJECT

public:
    explicit CRecoverPage(QWidget* parent);
    ~CRecoverPage() override;

    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override;
    QString pageTitle() const override;
    void retranslate() override;
    void leavePage(bool backward) override;
    void enterPage(bool backward) override;

    CSettingsFileNameEdit* outputEditor() const { return m_output; }
    QCheckBox* realFoldersBox() const { return m_realFolders; }
    QCheckBox* allContentBox() const { return m_allContent; }
    QCheckBox* streamsBox() const { return m_streams; }
    QCheckBox* securityBox() const { return m_security; }
    QCheckBox* hiddenBox() const { return m_hidden; }
    QPushButton* badSectorsButton() const { return m_badSectors; }

    // The forensic log opened ahead of the recovery: false with a message
    // box naming the log's path and the system's error when it does not
    // open. True at once while forensic mode is off.
    bool openForensicLog();

private slots:
    void _onShowBadSectors();

private:
    QLabel* m_description;
    CSettingsFileNameEdit* m_output;
    QCheckBox* m_realFolders;
    QCheckBox* m_allContent;
    QCheckBox* m_streams;
    QCheckBox* m_security;
    QCheckBox* m_hidden;
    QPushButton* m_badSectors;
    QGroupBox* m_options;
};
