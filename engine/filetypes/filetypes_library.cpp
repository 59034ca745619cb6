#include "engine/filetypes/filetypes_library.h"

#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/objects/handler_registry.h"

bool RegisterFileTypesLibrary() noexcept
{
    // A second call finds the steps in their lists already, which is fine.
    AddStartupRegistrationStep(StartupRegistrationList::FileTypeGroups, &RegisterFileTypeGroups);
    AddStartupRegistrationStep(StartupRegistrationList::BuiltinFileTypes, &RegisterBuiltinFileTypes);
    return true;
}
