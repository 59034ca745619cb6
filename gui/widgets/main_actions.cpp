/*
 * Creates the program's shared actions from the rows of a constant table and keeps pointers to
 * them in one static holder, indexed by identifier. createMainActions walks the rows once, opens a
 * new action group when the row's group changes, and forms each exclusive group as soon as its
 * last member exists. It ends by calling retranslateMainActions, which is the single place where
 * texts and status tips are set. The accessors merely read the holder, which owns nothing.
 */
#include "gui/widgets/main_actions.h"

#include <QCoreApplication>
#include <QKeySequence>

#include "gui/app/file_icon_provider.h"
#include "gui/app/product_texts.h"

namespace {

struct Holders {
    CDoubleAction* actions[kMainActionCount] = {};
    QActionGroup* groups[kMainActionGroupCount] = {};
};

Holders& holders()
{
    static Holders instance;
    return instance;
}

// The last member of each exclusive group; the group is made once it exists.
MainActionId lastMember(MainExclusiveGroup group)
{
    switch (group) {
    case MainExclusiveGroup::TabSelect:
        return MainActionId::actParentsTab;
    case MainExclusiveGroup::ViewAsA:
        return MainActionId::actViewAsBytesAndSectorsA;
    case MainExclusiveGroup::ViewAsB:
        return MainActionId::actShowObjectIndexes;
    default:
        return MainActionId::actSortByParentId;
    }
}

void makeExclusiveGroup(QObject* owner, MainExclusiveGroup which)
{
    auto* group = new QActionGroup(owner);
    group->setExclusive(true);
    // An action belongs to one QActionGroup at a time, so adding it here takes it out of its
    // shared group's action list. Its Qt parent does not change.
    for (int i = 0; i < kMainActionRowCount; ++i)
        if (kMainActionRows[i].exclusive == which) group->addAction(holders().actions[int(kMainActionRows[i].id)]);
}

}  // namespace

CDoubleAction* mainAction(MainActionId id) { return holders().actions[int(id)]; }
QActionGroup* mainActionGroup(MainActionGroup group) { return holders().groups[int(group)]; }

void resetMainActionsForTest() { holders() = Holders(); }

void createMainActions(QObject* owner)
{
    Holders& h = holders();
    CFileIconProvider& icons = CFileIconProvider::instance();
    constexpr MainExclusiveGroup kExclusive[] = {MainExclusiveGroup::TabSelect, MainExclusiveGroup::ViewAsA,
                                                 MainExclusiveGroup::ViewAsB, MainExclusiveGroup::Sort};
    QActionGroup* current = nullptr;
    int currentGroup = -1;
    for (int i = 0; i < kMainActionRowCount; ++i) {
        const MainActionRow& row = kMainActionRows[i];
        // Rows of one group must be adjacent in the table. Coming back to an earlier group would
        // create a second QActionGroup and replace the pointer in the holder.
        if (int(row.group) != currentGroup) {
            currentGroup = int(row.group);
            current = new QActionGroup(owner);
            current->setExclusive(false);
            h.groups[currentGroup] = current;
        }
        CDoubleAction* action = row.iconName != nullptr
                                    ? new CDoubleAction(icons.actionIcon(QLatin1String(row.iconName)), current)
                                    : new CDoubleAction(current);
        h.actions[int(row.id)] = action;
        // Shortcuts in the table are written in Qt's portable form, independent of the user's
        // language.
        if (row.shortcut != nullptr)
            action->setShortcut(QKeySequence(QLatin1String(row.shortcut), QKeySequence::PortableText));
        if (row.checkable) action->setCheckable(true);
        if (row.role != QAction::TextHeuristicRole) action->setMenuRole(row.role);
        for (MainExclusiveGroup group : kExclusive)
            if (row.id == lastMember(group)) makeExclusiveGroup(owner, group);
    }
    retranslateMainActions();
}

void retranslateMainActions()
{
    for (int i = 0; i < kMainActionRowCount; ++i) {
        const MainActionRow& row = kMainActionRows[i];
        CDoubleAction* action = holders().actions[int(row.id)];
        // Before createMainActions all pointers are null, so an early call changes nothing.
        if (action == nullptr) continue;
        QString text = QCoreApplication::translate("ogui", row.text);
        // The text of actAbout has a place for the product name, which is filled in after
        // translation so that translators can move it.
        if (row.id == MainActionId::actAbout) text = text.arg(productNameWithVersion(0, false));
        action->setText(text);
        action->setStatusTip(row.statusTip != nullptr ? QCoreApplication::translate("ogui", row.statusTip) : QString());
    }
}
