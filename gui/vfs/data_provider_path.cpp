/*
 * Gives the text shown for a path; the pointer form only adds the null case.
 */
#include "gui/vfs/data_provider_path.h"

QString dataProviderPath(const VirtualPath& path)
{
    if (path.provider().isNull()) return path.path();
    return path.provider()->toNativeSeparators(path.path());
}

QString dataProviderPath(const VirtualPathPtr& path) { return path ? dataProviderPath(*path) : QString(); }
