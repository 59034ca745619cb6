/*
 * Works out where a found file starts on its disk and remembers, per output folder, which volume's
 * recovery wrote it and to what path. findPlaceOf makes the key, note stores it and writtenByOther
 * looks it up. The record is one process-wide object whose mutex guards each access.
 */
#include "gui/recovery/written_finds.h"

#include <QMutexLocker>

#include "engine/io/irio.h"
#include "engine/objects/if_ptr.h"
#include "engine/io/fs_enum.h"
#include "gui/drives/drive_handle.h"

namespace recovery {

size_t qHash(const SFindPlace& place, size_t seed)
{
    // Covers the same three fields as operator==, so equal places hash alike, as QHash requires.
    return ::qHash(place.disk, seed) ^ ::qHash(static_cast<qint64>(place.start), seed) ^
           ::qHash(static_cast<qint64>(place.size), seed);
}

bool findPlaceOf(IRFsEnum* fs, const CDriveHandle& volume, const file_system::CCommonFile& file, SFindPlace* place)
{
    // A size of zero or less stops here, before the cast to uint32_t below could turn it into a
    // huge length.
    if (fs == nullptr || place == nullptr || file.engineRecord() == nullptr || file.recordSize() <= 0) return false;
    QList<int> parents;
    if (!driveParents(volume, parents) || parents.isEmpty()) return false;
    IRIO* opened = nullptr;
    CRIoStatus status;
    fs->OpenData(&opened, nullptr, file.engineRecord(), uint32_t(file.recordSize()), &status);
    if_ptr<IRIO> data;
    data.attach(opened);
    if (!data) return false;
    // A find is one stretch of the volume's data: its first byte's place
    // there, the volume's own offset on the disk added.
    IoRegionMapping mapping;
    if_ptr<IRIO> parent;
    parent.attach(data->MapRegion(nullptr, 0, 1, &mapping));
    if (!parent || mapping.kind != kIoMapByteForByte || mapping.parentOffset < 0) return false;
    const qint64 offset = drivePartitionOffset(volume);
    place->disk = parents.first();
    // An offset of zero or less adds nothing. A volume at 1048576 whose data has the find at 4096
    // gives 1052672, the same for another volume that reaches that byte.
    place->start = (offset > 0 ? offset : 0) + mapping.parentOffset;
    place->size = file.size();
    return true;
}

CWrittenFinds& CWrittenFinds::instance()
{
    static CWrittenFinds finds;
    return finds;
}

QString CWrittenFinds::writtenByOther(const QString& outputFolder, const SFindPlace& place, int volume) const
{
    QMutexLocker locker(&m_lock);
    const auto folder = m_written.constFind(outputFolder);
    if (folder == m_written.cend()) return QString();
    const auto written = folder->constFind(place);
    // A find written by the same volume also gives an empty string, so repeating a recovery does
    // not pass over its own files.
    return written != folder->cend() && written->volume != volume ? written->path : QString();
}

void CWrittenFinds::note(const QString& outputFolder, const SFindPlace& place, int volume, const QString& path)
{
    QMutexLocker locker(&m_lock);
    // A second note for the same folder and place replaces the first, volume and path together.
    m_written[outputFolder].insert(place, SWritten{volume, path});
}

void CWrittenFinds::clear()
{
    QMutexLocker locker(&m_lock);
    m_written.clear();
}

}  // namespace recovery
