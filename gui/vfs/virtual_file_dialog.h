// vfs::CVirtualFileDialog: the program's own dialog for choosing one file to
// open or a file name to save, over the providers of a list: a "Look in:"
// row with the chain of folders from the shown folder up to the top level,
// back, forward, parent-folder and new-folder buttons and the two view-mode
// buttons; a list view and a details view over one model and one shared
// selection; the file name, the file types and the dialog's buttons.
//
// On "Open"/"Save" the chosen path becomes the current item of the list's
// current provider. In a Save dialog the selected type's single pattern
// gives a name without a dot its extension before the name is looked up,
// so that an existing file of that name is always asked about.
#pragma once

#include <QIcon>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>

#include <list>

#include "gui/vfs/virtual_file_folder_base_dialog.h"

class QComboBox;
class QItemSelectionModel;
class QLabel;
class QToolButton;

namespace vfs {

// The folders visited, oldest first, and the current position.
class NavigationHistory {
public:
    struct Entry {
        QPersistentModelIndex index;
        QString nativePath;
    };

    NavigationHistory() = default;
    NavigationHistory(const NavigationHistory&) = delete;
    NavigationHistory& operator=(const NavigationHistory&) = delete;

    void push(const QModelIndex& index);
    void dropForward();
    void cutAfter(const QModelIndex& index);
    bool canGoBack() const;
    bool canGoForward() const;
    void back();
    void forward();
    Entry currentPlace() const;
    int size() const { return static_cast<int>(m_entries.size()); }
    // The position of the current entry, -1 while empty.
    int position() const;

private:
    std::list<Entry> m_entries;
    std::list<Entry>::iterator m_current = m_entries.end();
};

class CVirtualFileDialog : public CVirtualFileFolderBaseDialog {
    Q_OBJECT

public:
    // Option bits.
    static constexpr int FileMustExist = 1;
    static constexpr int ConfirmOverwrite = 2;

    CVirtualFileDialog(bool openMode, int options, const QString& title, ProvidersListPtr providers,
                       CProvidersSelectionWidgetBase* selector, QWidget* parent = nullptr);

    QAbstractItemView* itemView() const override;
    QModelIndex currentIndex() const override;
    void setCurrentIndex(const QModelIndex& index) override;
    QModelIndex newFolderParent(const QModelIndex& index) const override;
    QModelIndex locatePath(const QString& path, const QModelIndex& start) override;

    bool enterFolder(const QModelIndex& folder);
    void showFolder(const QModelIndex& folder);
    void resetView();
    bool usesTypedName(const QModelIndex& folder) const;
    void acceptItem(const QModelIndex& index);
    void acceptPath(const QString& path);
    QString selectedPath(bool* isFolder) const;
    // The folder the views show (the top level is the invalid index).
    QModelIndex shownFolder() const;
    // The path with the selected type's extension when the rule gives one.
    QString withDefaultExtension(const QString& path) const;

    QComboBox* lookInCombo() const { return m_lookIn; }
    QComboBox* fileTypesCombo() const { return m_fileTypes; }
    CLineEdit* fileNameEdit() const { return m_fileName; }
    CListView* listView() const { return m_listView; }
    QToolButton* backButton() const { return m_back; }
    QToolButton* forwardButton() const { return m_forward; }
    QToolButton* newFolderButton() const { return m_newFolder; }
    CListModeToolButton* listModeButton() const { return m_listMode; }
    CDetailsModeToolButton* detailsModeButton() const { return m_detailsMode; }
    FileDialogViewMode viewMode() const { return m_viewMode; }
    QWidget* currentView() const { return m_currentView; }
    const NavigationHistory& history() const { return m_history; }
    bool nameInput() const { return m_nameInput; }

public slots:
    void okClicked() override;
    void addPath(const QModelIndex& index);
    void setPath(int index);
    void setType(const QString& type);
    void goToParent() override;
    void goBack();
    void goForward();
    void enableToParent();
    void enableNewFolder();
    void enableGoBack();
    void enableGoForward();
    void showListContextMenu(const QPoint& point);
    void setNameFilters(const QStringList& nameFilters);
    void setProvider(int nProvider);
    void setViewMode(vfs::FileDialogViewMode mode);

private slots:
    void currentChanged(const QModelIndex& index, const QModelIndex& prevIndex);
    void dataChanged(const QModelIndex& start, const QModelIndex& end);
    void enableOkButton();
    void focused();

private:
    void createControls();
    QModelIndex lookInFolder(int entry) const;
    // Lists the folder again; an item of it that was current stays current.
    void refreshFolder(const QModelIndex& folder);
    // Asks before an existing file is replaced; true to go on.
    bool confirmReplace(const QString& fullPath);

    QComboBox* m_lookIn = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
    QToolButton* m_newFolder = nullptr;
    CListModeToolButton* m_listMode = nullptr;
    CDetailsModeToolButton* m_detailsMode = nullptr;
    CListView* m_listView = nullptr;
    QLabel* m_fileNameLabel = nullptr;
    CLineEdit* m_fileName = nullptr;
    QComboBox* m_fileTypes = nullptr;
    QLabel* m_fileTypesLabel = nullptr;
    QIcon m_folderIcon;
    bool m_openMode = true;
    bool m_nameInput = false;
    QItemSelectionModel* m_selection = nullptr;
    int m_options = 0;
    QWidget* m_currentView = nullptr;
    FileDialogViewMode m_viewMode = List;
    NavigationHistory m_history;
};

}  // namespace vfs
