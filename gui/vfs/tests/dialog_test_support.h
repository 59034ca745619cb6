// Providers lists of memory providers for the dialog tests.
#pragma once

#include <QAbstractItemView>
#include <QMenu>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "gui/vfs/data_providers_list.h"
#include "gui/vfs/file_data_model.h"
#include "gui/vfs/tests/memory_provider.h"

namespace vfs_test {

// The vector keeps plain pointers to the providers in the order they were added, so providers[1]
// is the second one. They own nothing and can be used only while the list or another holder keeps
// the provider alive.
struct MemoryList {
    ProvidersListPtr list = vfs::makeProvidersList();
    std::vector<CMemoryProvider*> providers;

    CMemoryProvider* add(const QString& name)
    {
        // MakeMemoryProvider sets this pointer through its first argument, so it is only
        // meaningful after the next line has run.
        CMemoryProvider* memory = nullptr;
        list->add(MakeMemoryProvider(&memory, name));
        providers.push_back(memory);
        return memory;
    }
};

// C:/ with Docs (Reports, empty Old), Data, a.txt and B.log; D:/ with Music.
inline void FillTree(CMemoryProvider* memory)
{
    memory->add(QStringLiteral("C:/"));
    memory->add(QStringLiteral("D:/"));
    memory->add(QStringLiteral("C:/Docs/"));
    memory->add(QStringLiteral("C:/Docs/Reports/"));
    memory->add(QStringLiteral("C:/Docs/Reports/q1.txt"), 0, 100);
    memory->add(QStringLiteral("C:/Docs/Old/"));
    memory->add(QStringLiteral("C:/Docs/notes.txt"), 0, 10);
    memory->add(QStringLiteral("C:/Data/"));
    memory->add(QStringLiteral("C:/a.txt"), 0, 1);
    memory->add(QStringLiteral("C:/B.log"), 0, 2);
    memory->add(QStringLiteral("D:/Music/"));
}

// One string list captures order, text and enabled state together: an enabled Open, a separator
// and a disabled Paste give "Open", "|", "Paste (off)".
inline QStringList ActionTexts(QMenu* menu)
{
    QStringList texts;
    // No menu and an empty menu both give an empty list; a test that must tell them apart checks
    // the pointer itself.
    if (menu == nullptr) return texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator()
                      ? QStringLiteral("|")
                      : action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
    return texts;
}

// The name must match in letter case too. Without a match the index is invalid, which other model
// calls would read as the top level.
inline QModelIndex ChildNamed(const QAbstractItemModel* model, const QModelIndex& parent, const QString& name)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data(vfs::CFileDataModel::NameRole).toString() == name) return index;
    }
    return QModelIndex();
}

inline QString PathOf(const QModelIndex& index) { return index.data(vfs::CFileDataModel::PathRole).toString(); }

}  // namespace vfs_test
