// What the file manager tab's source files share: the list columns with
// their actions, parameters and sort keys, the parameter ids the tab reads,
// and small helpers over the main action table (whose actions are null
// before the table is created).
#pragma once

#include <cstdint>

#include "gui/widgets/main_actions_table.h"

namespace file_manager_tab {

constexpr int kParamHexViewQuestion = 16;
constexpr int kParamTreeSplitterSize = 34;
constexpr int kParamListSplitterSize = 35;
constexpr int kParamEnableWrite = 181;
constexpr int kParamDisableFsSorting = 187;

struct ListColumn {
    int column;
    MainActionId columnAction;  // the Name column has none (actUp stands in)
    MainActionId sortAction;
    int shownParam;  // 0: always shown
    int widthParam;
    uint32_t sortKey;
};

inline constexpr ListColumn kColumns[8] = {
    {0, MainActionId::actUp, MainActionId::actSortByName, 0, 94, 0x30000},
    {1, MainActionId::actColumnPath, MainActionId::actSortByPath, 84, 95, 0x80000},
    {2, MainActionId::actColumnSize, MainActionId::actSortBySize, 85, 96, 0x40000},
    {3, MainActionId::actColumnCreated, MainActionId::actSortByCreated, 86, 97, 0x50000},
    {4, MainActionId::actColumnModified, MainActionId::actSortByModified, 87, 98, 0x60000},
    {5, MainActionId::actColumnAccessed, MainActionId::actSortByAccessed, 88, 99, 0x70000},
    {6, MainActionId::actColumnFileId, MainActionId::actSortByFileId, 89, 100, 0x10000},
    {7, MainActionId::actColumnParentId, MainActionId::actSortByParentId, 90, 101, 0x20000},
};

inline constexpr uint32_t kSortKeys[8] = {0x30000, 0x80000, 0x40000, 0x50000, 0x60000, 0x70000, 0x10000, 0x20000};

void setActionEnabled(MainActionId id, bool enabled);
void setActionChecked(MainActionId id, bool checked);
bool isActionChecked(MainActionId id);
// The view's sorting mode word for the "DisableFSSorting" parameter.
uint32_t sortingModeParameter();

}  // namespace file_manager_tab
