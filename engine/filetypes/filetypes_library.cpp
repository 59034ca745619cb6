#include "engine/filetypes/filetypes_library.h"

#include "engine/filetypes/file_type_registry.h"
#include "engine/objects/handler_registry.h"

bool RegisterFileTypesLibrary() noexcept
{
    // A second call finds the step in the list already, which is fine.
    AddStartupRegistrationStep(StartupRegistrationList::FileTypeGroups, &RegisterFileTypeGroups);
    return true;
}
