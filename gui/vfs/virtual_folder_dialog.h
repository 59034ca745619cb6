// vfs::CVirtualFolderDialog: picks a folder on one of the providers of a
// list, shown as a tree of folders (the name column only). For every
// provider it records the folders the user expanded, so that switching to
// another computer and back restores them with that provider's current
// folder. "Open" makes the chosen folder (its path ending in a separator)
// the current item of the list's current provider.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

#include "gui/vfs/virtual_file_folder_base_dialog.h"

namespace vfs {

// A tree of the folder names a user expanded; names compare exactly.
struct ExpandedPathTree {
    QString name;
    QVector<ExpandedPathTree> children;

    // Adds the first missing level of the path (one level per expansion).
    void insert(const QString& path);
    // Removes the folder the path names with everything below it.
    bool remove(const QString& path);
    // One path per deepest recorded folder, each ending in "/".
    void leafPaths(const QString& prefix, QStringList& paths) const;
};

class CVirtualFolderDialog : public CVirtualFileFolderBaseDialog {
    Q_OBJECT

public:
    CVirtualFolderDialog(const QString& title, ProvidersListPtr providers, const QString& selectorCaption,
                         CProvidersSelectionWidgetBase* selector, QWidget* parent = nullptr);

    void setNameFilters(const QStringList& filters);
    QString currentFolderPath() const;
    void selectCurrentProviderPath();
    void expandPath(const QString& path, const QModelIndex& parent);

    QAbstractItemView* itemView() const override;
    QModelIndex currentIndex() const override;
    void setCurrentIndex(const QModelIndex& index) override;
    QModelIndex newFolderParent(const QModelIndex& index) const override { return index; }
    QModelIndex locatePath(const QString& path, const QModelIndex& start) override;

    QPushButton* makeNewFolderButton() const { return m_makeNewFolderButton; }
    const std::vector<ExpandedPathTree>& expandedTrees() const { return m_expandedTrees; }

public slots:
    void okClicked() override;
    void setProvider(int nProvider);
    void goToParent() override;
    void insertExpandedPath(const QModelIndex& index);
    void removeCollapsedPath(const QModelIndex& index);
    void onCurrentChanged(const QModelIndex& current, const QModelIndex& previous);

private:
    void setupFolderView();
    int selectedTree() const;

    QHBoxLayout* m_buttonRow = nullptr;
    QPushButton* m_makeNewFolderButton = nullptr;
    std::vector<ExpandedPathTree> m_expandedTrees;
};

}  // namespace vfs
