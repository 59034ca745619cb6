/*
 * Registers the types under their signal names inside a function-local static, whose initializer
 * the language runs once even when several threads call together.
 */
#include "gui/filemanager/find_signal_types.h"

void registerFindSignalTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<file_system::CItemKey>("file_system::CFile");
        qRegisterMetaType<file_system::CCommonFile>("file_system::CCommonFile");
        qRegisterMetaType<recovery::TFileList>("recovery::TFileList");
        qRegisterMetaType<u32>("u32");
        qRegisterMetaType<u64>("u64");
        qRegisterMetaType<i64>("i64");
        return true;
    }();
    Q_UNUSED(registered);
}
