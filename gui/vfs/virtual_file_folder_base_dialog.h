// vfs::CVirtualFileFolderBaseDialog: what the program's own file dialog and
// folder dialog share. Both browse the folders of the current provider of a
// providers list through a CFileDataModel; the base holds the list, the
// optional provider selector, the filter flags and name patterns given to
// every provider, the common widgets (label row with the parent-folder
// button, a tree view in a stacked layout, "Open" and "Cancel"), the item
// context menu with New Folder, Rename and Delete, and the walk that selects
// a remembered path. The subclasses say which view is used, what "current"
// means, how a path is located and what "Open" accepts.
#pragma once

#include <QDialog>
#include <QModelIndex>
#include <QRegularExpression>
#include <QStringList>

#include "gui/vfs/data_providers_list.h"
#include "gui/vfs/file_data_model.h"
#include "gui/vfs/file_dialog_widgets.h"
#include "gui/vfs/providers_selection_widget.h"

class QAbstractItemView;
class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace vfs {

class CVirtualFileFolderBaseDialog : public QDialog {
    Q_OBJECT

public:
    // The list must not be null. filterFlags: provider filter bits (1
    // folders, 2 files).
    CVirtualFileFolderBaseDialog(const QString& title, ProvidersListPtr providers, const QString& selectorCaption,
                                 CProvidersSelectionWidgetBase* selector, int filterFlags, QWidget* parent);
    ~CVirtualFileFolderBaseDialog() override;

    void setFilterFlags(int flags);
    void applyFilterFlags();
    void applyNamePatterns(const QStringList& patterns);
    void prepareProviders();

    // The patterns between the parentheses that end a filter text ("*.*"
    // becomes "*"); nothing for a text without them.
    QStringList patternsFromFilter(const QString& text) const;
    QStringList patternsFromFilters(const QStringList& texts) const;

    // Runs the dialog's context menu at a point of an item view.
    void showItemContextMenu(QWidget* view, const QPoint& point);
    // The menu showItemContextMenu runs, parented to the dialog; null where
    // none opens. The caller deletes it.
    QMenu* buildItemContextMenu(const QPoint& point);

    QModelIndex findChild(const QString& name, const QModelIndex& parent) const;
    void selectChildByName(const QString& path, const QModelIndex& parent);
    void selectPath(const QString& path, const QModelIndex& start);

    CFileDataModel* model() const { return m_model; }
    CTreeView* treeView() const { return m_treeView; }
    QPushButton* openButton() const { return m_openButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QToolButton* parentButton() const { return m_parentButton; }
    QLabel* label() const { return m_label; }
    CProvidersSelectionWidgetBase* providerSelector() const { return m_providerSelector; }
    ProvidersListPtr providers() const { return m_providers; }
    QAction* newFolderAction() const { return m_newFolderAction; }
    QAction* renameAction() const { return m_renameAction; }
    QAction* deleteAction() const { return m_deleteAction; }
    QStringList filterTexts() const { return m_filterTexts; }
    QStringList namePatterns() const { return m_namePatterns; }
    int filterFlags() const { return m_filterFlags; }

    virtual QString currentProviderPath() const;
    virtual QAbstractItemView* itemView() const = 0;
    virtual QModelIndex currentIndex() const = 0;
    virtual void setCurrentIndex(const QModelIndex& index) = 0;
    virtual QModelIndex newFolderParent(const QModelIndex& index) const = 0;
    virtual QModelIndex locatePath(const QString& path, const QModelIndex& start) = 0;

public slots:
    // Pushes the filter flags and name patterns into the providers, then
    // runs the dialog.
    int exec() override;
    virtual void okClicked();
    virtual void cancelClicked();
    virtual void goToParent() = 0;
    void showTreeContextMenu(const QPoint& point);
    void newFolder();
    void renameObject();
    virtual void deleteObject();

protected:
    CProvidersSelectionWidgetBase* m_providerSelector = nullptr;
    ProvidersListPtr m_providers;
    QString m_selectorCaption;
    int m_filterFlags = 3;
    QStringList m_filterTexts;
    QRegularExpression m_filterExpression;
    QHBoxLayout* m_selectorRow = nullptr;
    QHBoxLayout* m_labelRow = nullptr;
    QLabel* m_label = nullptr;
    QToolButton* m_parentButton = nullptr;
    QStackedLayout* m_viewStack = nullptr;
    CTreeView* m_treeView = nullptr;
    CFileDataModel* m_model = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QVBoxLayout* m_mainLayout = nullptr;
    QStringList m_namePatterns;
    QAction* m_newFolderAction = nullptr;
    QAction* m_renameAction = nullptr;
    QAction* m_deleteAction = nullptr;
};

// The first component of a walked path and the rest after it. A path that
// starts with a single "/" begins with the POSIX root, whose name is "/".
QString walkHead(const QString& path);
QString walkRest(const QString& path);

}  // namespace vfs
