// The disk of the whole-road tests and its reference side: the fixture
// script's image (a FAT32 and an NTFS partition, table zeroed) with its
// manifest, and what the engine's own driver `quillrecover` recovers from
// it, in the layout the wizard writes (path below the file system's root;
// the driver's live/ and deleted/ trees on the root, found/ on "Extra Found
// Files").
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/scan/tests/tool_support.h"
#include "testsupport/made_once.h"

namespace road {

// path below the file system's root -> SHA-256 (hex)
using HashedSet = std::map<QString, QByteArray>;

inline QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

inline std::string quoted(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return "'" + escaped.toStdString() + "'";
}

// Every file below the folder by its '/'-separated relative path.
inline HashedSet hashedFilesUnder(const QString& folder)
{
    HashedSet files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = sha256Of(path);
    }
    return files;
}

struct ManifestFile {
    QString fs;  // "fat" or "ntfs"
    bool deleted = false;
    QByteArray sha;
    QString path;
};

struct RoadDisk {
    QString folder;
    QString image;   // table zeroed
    QString intact;  // table kept
    std::vector<ManifestFile> files;

    // The fixture script's disk and manifest, made once for the build's
    // test processes (testsupport/made_once.h): the tests only read them,
    // and check that the images never change. False when the script failed.
    bool make()
    {
        folder = QString::fromStdString(
            testsupport::MadeOnce("road-disk", "bash '" QM_ROAD_SCRIPT "' \"$1\"", {QM_ROAD_SCRIPT}));
        if (folder.isEmpty()) return false;
        image = folder + QStringLiteral("/road.img");
        intact = folder + QStringLiteral("/road-intact.img");
        QFile manifest(folder + QStringLiteral("/manifest.txt"));
        if (!manifest.open(QIODevice::ReadOnly)) return false;
        for (const QString& line : QString::fromUtf8(manifest.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList cells = line.split(QLatin1Char('\t'));
            if (cells.size() != 4) return false;
            files.push_back({cells[0], cells[1] == QLatin1String("deleted"), cells[2].toLatin1(), cells[3]});
        }
        return !files.empty();
    }
    // The manifest's files of one file system (the deleted ones with
    // `deleted`).
    HashedSet set(const char* fs, bool withDeleted) const
    {
        HashedSet out;
        for (const ManifestFile& file : files)
            if (file.fs == QLatin1String(fs) && (withDeleted || !file.deleted)) out[file.path] = file.sha;
        return out;
    }
};

// The driver's files in the wizard's layout; its volume folder
// ("p1-fat32", "r2-ntfs", ...) dropped. With `fs` ("ntfs", "fat") only the
// volumes of that file system, as the driver's --fs gives them.
inline HashedSet driverSet(const QString& out, const QString& fs = QString())
{
    HashedSet files;
    for (const auto& [path, sha] : hashedFilesUnder(out)) {
        const QStringList parts = path.split(QLatin1Char('/'));
        if (parts.size() < 3) continue;
        if (!fs.isEmpty() && !parts[0].section(QLatin1Char('-'), 1).startsWith(fs)) continue;
        const QString inner = parts.mid(2).join(QLatin1Char('/'));
        files[parts[1] == QLatin1String("found") ? QStringLiteral("Extra Found Files/") + inner : inner] = sha;
    }
    return files;
}

// Runs quillrecover with the arguments on the source into `out`; false
// when `out` is not a folder path of its own.
inline bool runQuillrecover(const std::string& arguments, const QString& source, const QString& out)
{
    if (!out.startsWith(QLatin1Char('/')) || out.size() < 2) return false;
    QDir(out).removeRecursively();
    scan_tests::RunTool("LC_ALL=C.UTF-8 TZ=UTC \"" QM_QUILLRECOVER "\" " + arguments + " " + quoted(source) + " " +
                        quoted(out) + " >/dev/null 2>&1");
    return true;
}

// Runs quillrecover with the arguments on the source into `out`, and its
// files in the wizard's layout.
inline HashedSet quillrecover(const std::string& arguments, const QString& source, const QString& out)
{
    return runQuillrecover(arguments, source, out) ? driverSet(out) : HashedSet();
}

// The files of each file system ("ntfs", "fat") one run of quillrecover
// recovers: a scan (or a loaded one) of the whole disk serves both, where a
// run for each with --fs would scan the disk twice.
struct DriverSets {
    HashedSet ntfs, fat;
};
inline DriverSets quillrecoverEachFs(const std::string& arguments, const QString& source, const QString& out)
{
    if (!runQuillrecover(arguments, source, out)) return DriverSets();
    return {driverSet(out, QStringLiteral("ntfs")), driverSet(out, QStringLiteral("fat"))};
}

// The pairs only one side has, one line each ("+ path sha" on the left
// only, "- path sha" on the right only, "~ path" for different bytes).
inline std::string differences(const HashedSet& left, const HashedSet& right)
{
    std::string text;
    for (const auto& [path, sha] : left) {
        const auto other = right.find(path);
        if (other == right.end())
            text += "+ " + path.toStdString() + " " + sha.toStdString() + "\n";
        else if (other->second != sha)
            text += "~ " + path.toStdString() + "\n";
    }
    for (const auto& [path, sha] : right)
        if (left.find(path) == left.end()) text += "- " + path.toStdString() + " " + sha.toStdString() + "\n";
    return text;
}

// The differences without the files that only the driver lists under
// "Extra Found Files": its signature search can list a hit the wizard's
// view of the file system does not hold (seen once, a TrueVision image in
// a freshly made image whose file-system metadata differ from run to run).
// Those lines are printed, not failed; every other difference stays.
inline std::string differencesBeyondDriverFinds(const HashedSet& wizard, const HashedSet& driver)
{
    std::string kept;
    const std::string all = differences(wizard, driver);
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = all.find('\n', start);
        const std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
        if (line.rfind("- Extra Found Files/", 0) == 0)
            std::printf("only the driver found: %s", line.c_str() + 2);
        else
            kept += line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return kept;
}

// The set without its "Extra Found Files" (what a signature search adds
// beside the file systems' own files).
inline HashedSet withoutExtraFound(const HashedSet& set)
{
    HashedSet out;
    for (const auto& [path, sha] : set)
        if (!path.startsWith(QStringLiteral("Extra Found Files/"))) out[path] = sha;
    return out;
}

// The set's files below a folder (the folder's prefix kept).
inline HashedSet under(const HashedSet& set, const QString& folder)
{
    HashedSet out;
    for (const auto& [path, sha] : set)
        if (path.startsWith(folder + QLatin1Char('/'))) out[path] = sha;
    return out;
}

// A file of the set with these bytes, or an empty path.
inline QString findBySha(const HashedSet& set, const QByteArray& sha)
{
    for (const auto& [path, bytes] : set)
        if (bytes == sha) return path;
    return QString();
}

}  // namespace road
