/*
 * Builds a tree of year, month and day folders on demand while records are filed. groupFolderFor()
 * first looks for the record's day among the days already seen, then splits the time into a date
 * and lets dayFolderFor() create whichever levels are absent. Records that get no day folder share
 * one fallback folder. The maps hold folder ids, not pointers, and each use resolves them again
 * with findFolder(), so an id whose folder is gone is noticed instead of followed.
 */
#include "gui/fsview/file_time_fs.h"

#include <QCoreApplication>
#include <QLocale>

#include "gui/app/date_time_value.h"

namespace file_system {

namespace {

QString unknownText() { return QCoreApplication::translate("ogui", "Unknown").left(63); }

}  // namespace

const QStringList& monthNames()
{
    // Filled on the first call and kept, so a later change of the system locale is not picked up.
    // The list always has twelve entries; month m is at m - 1.
    static const QStringList names = [] {
        QStringList list;
        const QLocale locale = QLocale::system();
        for (int m = 1; m <= 12; ++m) {
            const QString name = locale.monthName(m, QLocale::LongFormat);
            list.append(name.isEmpty() ? QString::number(m) : name);
        }
        return list;
    }();
    return names;
}

CFileTimeFS::CFileTimeFS(void* owner, int timeKind, const ViewPtr& source)
    : CVirtualBaseFS(owner, source), m_timeKind(timeKind)
{
}

CFileTimeFS::CFileTimeFS(void* owner, int timeKind, int recordSize)
    : CVirtualBaseFS(owner, recordSize), m_timeKind(timeKind)
{
}

CFileTimeFS::~CFileTimeFS() = default;

void CFileTimeFS::clearGroups()
{
    // Both maps have to go together, since they name the same day folders. m_invalidTimeFolder may
    // stay: groupFolderFor() looks it up each time and makes the folder again if it is not found.
    m_yearGroups.clear();
    m_dayFolders.clear();
}

bool CFileTimeFS::itemDate(const CItemData* record, int32_t* year, int32_t* month, int32_t* day) const
{
    int64_t ticks = 0;
    uint32_t bit = 0;
    switch (m_timeKind) {
    case 2:
        ticks = record->info.created;
        bit = kAttrCreatedValid;
        break;
    case 3:
        ticks = record->info.modified;
        bit = kAttrModifiedValid;
        break;
    default:
        ticks = record->info.accessed;
        bit = kAttrAccessedValid;
        break;
    }
    if ((record->info.attributes & bit) == 0) return false;
    CCalendarParts parts{};
    // The three results are written only after the split succeeded, so on false the caller's
    // values are unchanged.
    if (!CDateTimeValue(ticks).calendarParts(&parts)) return false;
    *year = parts.year;
    *month = parts.month;
    *day = parts.day;
    return true;
}

CFolderContainerEx* CFileTimeFS::makeDated(const QString& name, int64_t parent, uint32_t monthBits)
{
    const int64_t id = takeItemId();
    CFolderContainerEx* folder = createGroupFolder(id, parent, name);
    if (folder == nullptr) return nullptr;
    // The month bits are set before linking, so the folder already carries its sort position when
    // it joins its parent. Years and days pass 0.
    folder->item->state |= monthBits;
    linkGroupFolder(folder);
    return folder;
}

CFolderContainerEx* CFileTimeFS::dayFolderFor(int32_t year, int32_t month, int32_t day)
{
    auto found = m_yearGroups.find(year);
    if (found == m_yearGroups.end()) {
        found = m_yearGroups.emplace(year, YearGroup()).first;
        CFolderContainerEx* folder = makeDated(QString::number(year), kRootId, 0);
        // A failed creation stores kNoItem, and the year entry remains. Its months then hang
        // directly under the root.
        found->second.yearFolder = folder != nullptr ? folder->ownId : kNoItem;
    }
    YearGroup& yearGroup = found->second;
    // A month outside 1 to 12 is filed as January, and a day outside 1 to 31 as the first, which
    // keeps the array indexes in range. For 5 March the month index is 2 with group bits 3 << 24,
    // the day index is 4 and the name "05".
    const int monthIndex = month >= 1 && month <= 12 ? month - 1 : 0;
    if (!yearGroup.months[size_t(monthIndex)]) {
        auto group = std::make_unique<MonthGroup>();
        const int64_t parent = findFolder(yearGroup.yearFolder) != nullptr ? yearGroup.yearFolder : kRootId;
        // The month number in the group bits puts the months in calendar
        // order whatever their names.
        CFolderContainerEx* folder = makeDated(monthNames().at(monthIndex), parent, uint32_t(monthIndex + 1) << 24);
        group->monthFolder = folder != nullptr ? folder->ownId : kNoItem;
        yearGroup.months[size_t(monthIndex)] = std::move(group);
    }
    MonthGroup& monthGroup = *yearGroup.months[size_t(monthIndex)];
    const int dayIndex = day >= 1 && day <= 31 ? day - 1 : 0;
    // A day whose folder could not be made stays at kNoItem and is tried again with the next
    // record of that day.
    if (monthGroup.dayFolders[size_t(dayIndex)] == kNoItem) {
        const QString name = QStringLiteral("%1").arg(dayIndex + 1, 2, 10, QLatin1Char('0'));
        const int64_t parent = findFolder(monthGroup.monthFolder) != nullptr ? monthGroup.monthFolder : kRootId;
        CFolderContainerEx* folder = makeDated(name.isEmpty() ? unknownText() : name, parent, 0);
        if (folder != nullptr) monthGroup.dayFolders[size_t(dayIndex)] = folder->ownId;
    }
    return findFolder(monthGroup.dayFolders[size_t(dayIndex)]);
}

CFolderContainerEx* CFileTimeFS::groupFolderFor(const CItemData* record)
{
    const int64_t ticks = m_timeKind == 2   ? record->info.created
                          : m_timeKind == 3 ? record->info.modified
                                            : record->info.accessed;
    const uint32_t bit = m_timeKind == 2   ? kAttrCreatedValid
                         : m_timeKind == 3 ? kAttrModifiedValid
                                           : kAttrAccessedValid;
    constexpr int64_t kTicksPerDay = 864000000000;
    // Rounds down instead of toward zero. One tick before the start of 1601 divides to 0 with a
    // negative remainder and becomes day -1; otherwise it would share number 0 with the first day.
    const int64_t dayNumber = ticks / kTicksPerDay - (ticks % kTicksPerDay < 0 ? 1 : 0);
    // Without the valid bit the ticks mean nothing, yet their day number could match a known day,
    // so the lookup is skipped.
    if ((record->info.attributes & bit) != 0) {
        auto known = m_dayFolders.find(dayNumber);
        if (known != m_dayFolders.end())
            if (CFolderContainerEx* folder = findFolder(known->second)) return folder;
    }
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    // Also reached when a remembered id no longer finds its folder; the entry is then overwritten
    // with the id found or made now.
    if (itemDate(record, &year, &month, &day))
        if (CFolderContainerEx* folder = dayFolderFor(year, month, day)) {
            m_dayFolders[dayNumber] = folder->ownId;
            return folder;
        }
    // The fallback also takes records whose date is fine but whose day folder could not be
    // created. Its id is fixed rather than taken from takeItemId(), so it is looked up first and
    // created only once.
    if (CFolderContainerEx* folder = findFolder(m_invalidTimeFolder)) return folder;
    CFolderContainerEx* folder =
        createGroupFolder(kNoGroupId, kRootId, QCoreApplication::translate("ogui", "Invalid Time"));
    if (folder == nullptr) return nullptr;
    m_invalidTimeFolder = kNoGroupId;
    linkGroupFolder(folder);
    return folder;
}

}  // namespace file_system
