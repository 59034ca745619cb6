// The rows of the main action table (data in main_actions_table.cpp).
#pragma once

#include <QAction>

#include "gui/widgets/main_action_ids.h"

enum class MainActionGroup {
#define QM_ENUM_ENTRY(name) name,
    QM_MAIN_ACTION_GROUPS(QM_ENUM_ENTRY)
#undef QM_ENUM_ENTRY
};
constexpr int kMainActionGroupCount = 7;

enum class MainActionId {
#define QM_ENUM_ENTRY(name) name,
    QM_MAIN_ACTIONS(QM_ENUM_ENTRY)
#undef QM_ENUM_ENTRY
};
constexpr int kMainActionCount = 91;

// The four exclusive groups (owned by the owner window, in no holder).
enum class MainExclusiveGroup { None, TabSelect, ViewAsA, ViewAsB, Sort };

struct MainActionRow {
    MainActionGroup group;
    MainActionId id;
    const char* text;
    const char* statusTip;
    const char* shortcut;
    const char* iconName;
    bool checkable;
    MainExclusiveGroup exclusive;
    QAction::MenuRole role;
};

extern const MainActionRow kMainActionRows[];
extern const int kMainActionRowCount;
