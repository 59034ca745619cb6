// The main action table: 91 named commands of the main program, each a
// CDoubleAction created in one of seven shared, non-exclusive action groups
// (its Qt parent), with its icon by name (CFileIconProvider::actionIcon), at
// most one shortcut, its checkable state, a menu role, and a text and status
// tip translated in the context "ogui". Four exclusive groups hold the tab,
// view-as and sort actions. The table wires nothing: windows take the
// actions and connect them.
//
// createMainActions builds the table once (the wizard, passing itself as the
// owner of the eleven groups); retranslateMainActions sets the texts and
// tips again after a language change and touches nothing else. Every
// accessor answers null before createMainActions; afterwards the objects
// live as long as the owner. User-interface thread only.
#pragma once

#include <QActionGroup>

#include "gui/app/double_action.h"
#include "gui/widgets/main_actions_table.h"

void createMainActions(QObject* owner);
void retranslateMainActions();

CDoubleAction* mainAction(MainActionId id);
QActionGroup* mainActionGroup(MainActionGroup group);

// One accessor per identifier: actRefreshAll() ... actStop(), and the groups
// driveActions() ... windowActions().
#define QM_DECLARE_ACCESSOR(name) \
    inline CDoubleAction* name() { return mainAction(MainActionId::name); }
QM_MAIN_ACTIONS(QM_DECLARE_ACCESSOR)
#undef QM_DECLARE_ACCESSOR
#define QM_DECLARE_ACCESSOR(name) \
    inline QActionGroup* name() { return mainActionGroup(MainActionGroup::name); }
QM_MAIN_ACTION_GROUPS(QM_DECLARE_ACCESSOR)
#undef QM_DECLARE_ACCESSOR

// For tests: forgets every holder (the objects belong to their owner).
void resetMainActionsForTest();
