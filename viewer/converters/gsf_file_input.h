// The IFile as a libgsf input, so the OLE2 reader and wvWare read the
// document through it; and the streams of an OLE2 storage read whole.
#pragma once

#include <gsf/gsf.h>

#include <string>
#include <vector>

#include "viewer/converters/i_file.h"

// A new GsfInput reading `file` (not owned; it outlives the input), or null
// when its size cannot be learned. Release with g_object_unref.
GsfInput* NewIFileGsfInput(IFile* file);

// An OLE2 storage opened over an IFile.
class OleStorage {
public:
    OleStorage() = default;
    ~OleStorage();
    OleStorage(const OleStorage&) = delete;
    OleStorage& operator=(const OleStorage&) = delete;

    // False when the file is no OLE2 storage.
    bool Open(IFile* file);
    // Reads the top-level stream `name` whole (it cannot exceed the file);
    // false when there is none or it cannot be read.
    bool ReadStream(const char* name, std::vector<unsigned char>& out) const;
    bool HasStream(const char* name) const;

private:
    GsfInput* m_input = nullptr;
    GsfInfile* m_storage = nullptr;
};
