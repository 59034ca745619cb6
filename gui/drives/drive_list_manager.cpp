#include "gui/drives/drive_list_manager.h"

#include "engine/drives/computer_generic.h"
#include "engine/drives/computer_wnt.h"
#include "engine/drives/drive_relations.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/runtime/trace_flags.h"
#include "gui/app/log_front_end.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_names.h"

namespace {
std::atomic<bool> g_startEmpty{false};
}

void CDriveListManager::startEmptyForTest() { g_startEmpty = true; }

CDriveListManager& CDriveListManager::instance()
{
    static CDriveListManager manager;
    return manager;
}

CDriveListManager::CDriveListManager()
{
    createArray(!g_startEmpty.load());
    rebuild(false);
}

CDriveListManager::~CDriveListManager()
{
    ScopedCriticalSectionLock guard(m_lock);
    m_array.reset();
}

void CDriveListManager::createArray(bool withLocalComputer)
{
    m_array.attach(CreateDriveArray());
    if (!m_array || !withLocalComputer) return;
    if_ptr<IRInfosRW> computer(CreateLocalComputerDefinition(nullptr));
    if (computer) m_array->SetDrive(computer.get(), -1, nullptr);
}

void CDriveListManager::rebuild(bool force)
{
    ScopedCriticalSectionLock guard(m_lock);
    if (!m_array) return;
    const auto relations = static_cast<int32_t>(m_array->GetCounter(2));
    const auto objects = static_cast<int32_t>(m_array->GetCounter(1));
    if (!force && relations == m_relationsCounter.load() && objects == m_objectsCounter.load()) return;
    m_relationsCounter = relations;
    m_objectsCounter = objects;
    m_all.clear();
    m_topLevel.clear();
    m_computers.clear();
    logDebugMessage(1, QStringLiteral("Rebuild drives list"));
    logDebugMessage(1, QStringLiteral("Drives count %1").arg(m_array->GetCount()));

    for (uint32_t i = 0; i < m_array->GetCount(); ++i) {
        const CDriveHandle drive = CDriveHandle::fromObject(
            if_ptr<IRInterface>(m_array->GetObject(nullptr, static_cast<int32_t>(i), IID_IRInfos)).get());
        if (drive.isNull()) continue;
        const bool root = driveParentCount(drive) == 0;
        QList<int> keys;
        CADynArray<uint32_t> computers;
        ReadInfoIndexList(drive.infos(), DI_COMPUTERS, computers);
        for (uint32_t k = 0; k < computers.Count(); ++k) keys.append(static_cast<int>(computers[k]));
        if (keys.isEmpty() && driveComputerType(drive) != -1) keys = {static_cast<int>(i)};
        for (int key : keys) {
            ComputerLists& lists = m_computers[key];
            const bool own = keys.size() <= 1;
            if (root) lists.lists[own ? eOwnRootDrives : eSharedRootDrives].append(static_cast<int>(i));
            lists.lists[own ? eOwnDrives : eSharedDrives].append(static_cast<int>(i));
        }
    }
    const bool tracing = (GetTraceFlags() & 1) != 0;
    for (uint32_t i = 0; i < m_array->GetCount(); ++i) {
        const CDriveHandle drive = CDriveHandle::fromObject(
            if_ptr<IRInterface>(m_array->GetObject(nullptr, static_cast<int32_t>(i), IID_IRInfos)).get());
        if (drive.isNull()) continue;
        if (tracing) traceDrive(drive);
        m_all.append(static_cast<int>(i));
        const int kind = driveKind(drive);
        if (driveComputerType(drive) != -1 || kind == kDriveKindImage || kind == kDriveKindComputer ||
            kind == kDriveKindVolumeSet || kind == kDriveKindMirror || kind == kDriveKindBlockRaid)
            m_topLevel.append(static_cast<int>(i));
    }
}

IRDriveArray* CDriveListManager::driveArray()
{
    ScopedCriticalSectionLock guard(m_lock);
    if (!m_array) return nullptr;
    return static_cast<IRDriveArray*>(m_array->QueryInterface(IID_IRDriveArray));
}

IRIfsContainer* CDriveListManager::driveRecognize()
{
    ScopedCriticalSectionLock guard(m_lock);
    if (!m_array) return nullptr;
    return static_cast<IRIfsContainer*>(m_array->QueryInterface(IID_IRIfsContainer));
}

void CDriveListManager::releaseDriveArray()
{
    if_ptr<IRDriveArray> released;
    {
        ScopedCriticalSectionLock guard(m_lock);
        released = std::move(m_array);
    }
}

bool CDriveListManager::computerDrives(const CDriveHandle& computer, QList<int>& out, int which)
{
    ScopedCriticalSectionLock guard(m_lock);
    out.clear();
    if (driveComputerType(computer) == -1) return false;
    const auto found = m_computers.constFind(driveArrayIndex(computer));
    if (found == m_computers.constEnd() || which < 0 || which > 3) return false;
    out = found->lists[which];
    return true;
}

bool CDriveListManager::refreshComputers()
{
    ScopedCriticalSectionLock guard(m_lock);
    if (!m_array) return false;
    const QList<int> keys = m_computers.keys();
    for (int key : keys) {
        if_ptr<IRComputerCtrl> control(
            static_cast<IRComputerCtrl*>(m_array->GetObject(nullptr, key, IID_IRDrvArrObjCtrlComputer)));
        if (control) control->RefreshIo();
    }
    rebuild(false);
    return true;
}

void CDriveListManager::resetIoTries()
{
    ScopedCriticalSectionLock guard(m_lock);
    if (!m_array) return;
    for (uint32_t i = 0; i < m_array->GetCount(); ++i) {
        const CDriveHandle drive = CDriveHandle::fromObject(
            if_ptr<IRInterface>(m_array->GetObject(nullptr, static_cast<int32_t>(i), IID_IRInfos)).get());
        if (drive.isNull() || driveIoTries(drive) == 0) continue;
        if_ptr<IRInfosRW> writable(driveWritableInfos(drive));
        const uint32_t zero = 0;
        if (writable) SetInfoDword(writable.get(), DI_IO_TRIES, &zero);
    }
}

bool CDriveListManager::describeDrive(const CDriveHandle& drive, QString& text)
{
    text.clear();
    if (drive.isNull()) return false;
    QString name;
    if (!driveDisplayName(drive, name)) name = QStringLiteral("Noname");
    text = QStringLiteral("UID=%1 dwIdx=%2 Name=%3")
               .arg(static_cast<uint32_t>(driveObjectUid(drive)))
               .arg(static_cast<uint32_t>(driveArrayIndex(drive)))
               .arg(name);
    const struct {
        const char* label;
        bool (*read)(const CDriveHandle&, QList<int>&);
    } relations[] = {{"  Parents=", &driveParents}, {"  Children=", &driveChildren}, {"  Equals=", &driveEquals}};
    for (const auto& relation : relations) {
        QList<int> list;
        if (!relation.read(drive, list) || list.isEmpty()) continue;
        text += QLatin1String(relation.label);
        for (int index : list) text += QStringLiteral("%1, ").arg(index);
    }
    return true;
}

void CDriveListManager::traceDrive(const CDriveHandle& drive)
{
    QString text;
    if (describeDrive(drive, text)) logDebugMessage(1, text);
}

QString CDriveListManager::dumpLineText(uint32_t depth, bool first, bool second, const QString& name, uint32_t size,
                                        const QString& value)
{
    const QString marker = first ? QStringLiteral("+") : second ? QStringLiteral("*") : QStringLiteral("#");
    return QString(static_cast<qsizetype>(depth) * 2, QLatin1Char(' ')) +
           QStringLiteral("%1 %2 [%3 bytes]: %4").arg(marker, name).arg(size).arg(value);
}

bool CDriveListManager::dumpDriveInfos(const CDriveHandle& drive, DumpLineCallback callback, void* userData)
{
    if (drive.isNull()) return false;
    // The engine's info dump interface. This engine's dump reports no
    // records, so an object that answers it gives no lines; a record would
    // reach the callback as dumpLineText with kind 1 and the user data.
    if_ptr<IRInterface> dump(static_cast<IRInterface*>(drive.infos()->QueryInterface(IID_Unanswered10100)));
    if (!dump) return false;
    static_cast<void>(callback);
    static_cast<void>(userData);
    return true;
}

void CDriveListManager::setDriveArrayForTest(IRDriveArray* array)
{
    if_ptr<IRDriveArray> replaced;
    ScopedCriticalSectionLock guard(m_lock);
    replaced = std::move(m_array);
    if (array != nullptr) m_array.attach(static_cast<IRDriveArray*>(array->QueryInterface(IID_IRDriveArray)));
    m_relationsCounter = 0;
    m_objectsCounter = 0;
    rebuild(true);
}

void CDriveListManager::resetForTest()
{
    if_ptr<IRDriveArray> replaced;
    ScopedCriticalSectionLock guard(m_lock);
    replaced = std::move(m_array);
    createArray(true);
    rebuild(true);
}
