#include "engine/drives/partition_scanner.h"

IRPartEnumInt* CreateLdmScanner(IRInfos*) noexcept
{
    return nullptr;
}
