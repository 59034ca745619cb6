// The scan information file that --save-scn names: refused where writing
// it could change SOURCE (SOURCE itself, whatever the name given, or a
// file on SOURCE or on a device related to it: the relations TARGET is
// refused for), and written whole or not at all, beside its final name.
#pragma once

#include <atomic>
#include <string>

#include "engine/scan/scan_info_file.h"

// Empty when `path` may be written as the scan of `source`; else the line
// that refuses it ("--save-scn F lies on SOURCE (...)"). Nothing is
// opened for writing.
std::string ScanSaveRefusal(const std::string& source, const std::string& path);

// The path's bytes are taken as given: its folder is held open and the
// file is renamed into it by its name's bytes.
class ScanFileSave {
public:
    ScanFileSave() = default;
    ~ScanFileSave();
    ScanFileSave(const ScanFileSave&) = delete;
    ScanFileSave& operator=(const ScanFileSave&) = delete;

    // Makes the new file beside `path`, before the scan, so that a name
    // that cannot be written costs no scan; empty, or why it cannot.
    std::string Begin(const std::string& path);
    // Writes the scan's whole file into the new file and checks it; empty,
    // or why the scan cannot be saved (the new file is gone then).
    std::string Write(IRInterface* scanObject);
    // Renames the written file over the path, unless `stop` was set
    // (then "interrupted"); empty, or why not. The path keeps what it held
    // unless this answers empty.
    std::string Commit(const std::atomic<bool>* stop);
    // Removes the new file, if any; the path keeps what it held.
    void Abandon();

private:
    int m_folder = -1;
    std::string m_name;
    CScanInfoFileWhole m_file;
};
