// The names under which the find results and the file manager's tasks pass
// found items in queued signals: file_system::CFile is an item key,
// recovery::TFileList a list of keys. registerFindSignalTypes makes them,
// file_system::CCommonFile and the program's integer names known to Qt's
// meta-type system (once; later calls do nothing).
#pragma once

#include <QMetaType>
#include <QVector>

#include "gui/app/int_types.h"
#include "gui/fsview/common_file.h"
#include "gui/fsview/item_data.h"

namespace file_system {
using CFile = CItemKey;
}

namespace recovery {
using TFileList = QVector<file_system::CItemKey>;
}

Q_DECLARE_METATYPE(file_system::CItemKey)
Q_DECLARE_METATYPE(file_system::CCommonFile)

void registerFindSignalTypes();
