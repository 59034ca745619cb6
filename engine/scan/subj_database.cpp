/*
 * Function-local statics build each registry at its first call, so other files' static
 * initialisers can already use it.
 */
#include "engine/scan/subj_database.h"

CTSubjDatabaseImp<CRScanHandler>& GetScanHandlerDatabase() noexcept
{
    static CTSubjDatabaseImp<CRScanHandler> database;
    return database;
}

CTSubjDatabaseImp<CRAnalyzeHandler>& GetAnalyzeHandlerDatabase() noexcept
{
    static CTSubjDatabaseImp<CRAnalyzeHandler> database;
    return database;
}
