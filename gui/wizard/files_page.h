// CFilesPage: "Mark Files For Recovery", wizard page 4. It embeds the file
// manager tab over the found files of the wizard's files drive, with a tool
// bar of the search and navigation commands and a two-line hint above, the
// information area (find results) below and a status bar counting the
// marked and the shown files. Next is offered once something is marked and
// hands the marked files to the recovery options. When the file system
// lists nothing, the hint says so and points to the detailed scan.
#pragma once

#include "gui/wizard/undelete_wizard.h"

class CFileManagerStatistic;
class CFileManagerTab;
class CInfoViewManager;
class CMainWindowStatusBar;
class CMultilineTruncatedQLine;
namespace work_arounds {
class waQToolBar;
}

class CFilesPage : public CUndeleteWizardPage {
    Q_OBJECT

public:
    explicit CFilesPage(QWidget* parent);
    ~CFilesPage() override;

    bool validatePage() override;
    bool isComplete() const override;
    int nextId() const override;
    QString pageTitle() const override;
    void retranslate() override;
    void leavePage(bool backward) override;
    void enterPage(bool backward) override;

    work_arounds::waQToolBar* toolBar() const { return m_toolBar; }
    CMultilineTruncatedQLine* hintLine() const { return m_hint; }
    CFileManagerTab* fileManagerTab() const { return m_tab; }
    CInfoViewManager* infoArea() const { return m_info; }
    CFileManagerStatistic* statistic() const { return m_statistic; }
    CMainWindowStatusBar* statusBar() const { return m_statusBar; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    // After each enumeration: the hint says whether the file system listed
    // nothing.
    void showWhetherEmpty();

private:
    // Gives the hint line the width the tool bar has left after its buttons.
    void fitHintLine();

    work_arounds::waQToolBar* m_toolBar;
    CMultilineTruncatedQLine* m_hint;
    CFileManagerTab* m_tab;
    CInfoViewManager* m_info;
    CFileManagerStatistic* m_statistic;
    CMainWindowStatusBar* m_statusBar;
    // The last enumeration listed no file and no folder.
    bool m_empty = false;
    // The files shown are the finds by signature of a disk on which no
    // partition was found.
    bool m_signatureFinds = false;
};
