// The files the scan found by their contents that the recoveries of this
// session wrote, each by the disk it lies on and where it starts there.
// Every file system a scan found lists in its "Extra Found Files" the finds
// that lie between its start and the end of the disk: two found file
// systems of one disk list the same find. A recovery of one of them into an
// output folder where a recovery of another already wrote the find passes
// it over, so recovering both writes each find once.
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <cstdint>

#include "gui/drives/drive_handle.h"
#include "gui/fsview/common_file.h"

class IRFsEnum;

namespace recovery {

// Where a find lies: the disk's drive index and the find's start and size
// in bytes on it.
struct SFindPlace {
    int disk = -1;
    int64_t start = -1;
    int64_t size = 0;

    bool operator==(const SFindPlace& other) const
    {
        return disk == other.disk && start == other.start && size == other.size;
    }
};
size_t qHash(const SFindPlace& place, size_t seed = 0);

// The place of a find of the volume: its data opened through the volume's
// enumerator, its first byte followed to the volume's data (the volume's
// offset on its disk added). False when the data does not open or does not
// lie on the volume's data.
bool findPlaceOf(IRFsEnum* fs, const CDriveHandle& volume, const file_system::CCommonFile& file, SFindPlace* place);

class CWrittenFinds {
public:
    static CWrittenFinds& instance();

    // The path a recovery of a volume other than `volume` wrote the find
    // to in the output folder, or empty.
    QString writtenByOther(const QString& outputFolder, const SFindPlace& place, int volume) const;
    void note(const QString& outputFolder, const SFindPlace& place, int volume, const QString& path);
    // Forgets every find (tests).
    void clear();

private:
    struct SWritten {
        int volume = -1;
        QString path;
    };
    mutable QMutex m_lock;
    QHash<QString, QHash<SFindPlace, SWritten>> m_written;
};

}  // namespace recovery
