// CFileTimeFS: the grouping view that files every file of the real tree
// into a folder per year, below it a folder per month (the system locale's
// long month name; the month number in the folder's group bits keeps the
// months in calendar order) and below that a folder per day ("01" to
// "31"), by the creation (kind 2), modification (3) or access (4) time.
// Files without that time go to "Invalid Time" (id -6).
#pragma once

#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "gui/fsview/virtual_base_fs.h"

namespace file_system {

// The twelve month names of the system locale (the number where a name is
// empty), built once per process.
const QStringList& monthNames();

class CFileTimeFS final : public CVirtualBaseFS {
public:
    CFileTimeFS(void* owner, int timeKind, const ViewPtr& source);
    CFileTimeFS(void* owner, int timeKind, int recordSize);
    ~CFileTimeFS() override;

    int viewKind() const override { return m_timeKind; }
    void clearGroups() override;
    CFolderContainerEx* groupFolderFor(const CItemData* record) override;

    // The calendar date of the record's chosen time; false when the record
    // lacks it.
    bool itemDate(const CItemData* record, int32_t* year, int32_t* month, int32_t* day) const;
    CFolderContainerEx* dayFolderFor(int32_t year, int32_t month, int32_t day);

private:
    struct MonthGroup {
        int64_t monthFolder = kNoItem;
        std::array<int64_t, 31> dayFolders;
        MonthGroup() { dayFolders.fill(kNoItem); }
    };
    struct YearGroup {
        int64_t yearFolder = kNoItem;
        std::array<std::unique_ptr<MonthGroup>, 12> months;
    };
    CFolderContainerEx* makeDated(const QString& name, int64_t parent, uint32_t monthBits);

    std::unordered_map<int32_t, YearGroup> m_yearGroups;
    // Day folders by day number since 1601: a day seen before is found
    // without the calendar split.
    std::unordered_map<int64_t, int64_t> m_dayFolders;
    int m_timeKind;
    int64_t m_invalidTimeFolder = kNoItem;
};

}  // namespace file_system
