// Test helper: a folder made in the viewer's private base the way a
// converter child makes one, and recorded as the viewer records what the
// child reports.
#pragma once

#include <string>

#include "platform/frame/private_folder_api.h"
#include "viewer/app/conversion_folder.h"

inline bool MakeRecordedFolder(const char* name, std::string* folder)
{
    std::string base;
    if (!OpenConversionBase(&base) || !CreatePrivateChildFolder(base.c_str(), name)) return false;
    const std::string path = base + "/" + name;
    if (!RecordConversionFolder(path.c_str())) return false;
    if (folder != nullptr) *folder = path;
    return true;
}
