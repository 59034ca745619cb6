// Provider paths from the settings file and from listings: any UTF-16 text
// through the path helpers and the item split, which must keep their
// promises (prefixes stay prefixes, stripped texts end in no separator
// except the root "/", last components hold no "/").
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QString>

#include "gui/vfs/file_data_item.h"
#include "gui/vfs/path_string_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString text(static_cast<qsizetype>(size / 2), Qt::Uninitialized);
    std::memcpy(text.data(), data, static_cast<size_t>(text.size()) * 2);

    const QString stripped = stripTrailingSeparators(text);
    if (stripped != QLatin1String("/") && endsWithSeparator(stripped)) __builtin_trap();
    if (!text.startsWith(stripped) && stripped != QLatin1String("/")) __builtin_trap();
    const QString parent = parentFolder(text);
    if (!text.startsWith(parent)) __builtin_trap();
    if (!text.startsWith(parentFolderWith(text, QLatin1Char('\\')))) __builtin_trap();
    const QString last = lastComponent(text);
    if (last != QLatin1String("/") && last.contains(QLatin1Char('/'))) __builtin_trap();
    if (!text.startsWith(uncServer(text))) __builtin_trap();
    if (firstComponent(text).contains(QLatin1Char('/'))) __builtin_trap();

    for (bool folder : {false, true}) {
        vfs::CFileDataItem item;
        item.setPath(text, folder);
        if (item.flags == 0) continue;
        if (folder && !item.folderPath.endsWith(QLatin1Char('/'))) __builtin_trap();
        if (!folder && item.folderPath != item.parentPath) __builtin_trap();
    }
    return 0;
}
