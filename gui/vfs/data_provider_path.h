// A path as its provider shows it to the user.
#pragma once

#include <QString>

#include "gui/vfs/virtual_path.h"

// The path text through the provider's toNativeSeparators; the bare text
// when the path has no provider; empty for null.
QString dataProviderPath(const VirtualPathPtr& path);
QString dataProviderPath(const VirtualPath& path);
