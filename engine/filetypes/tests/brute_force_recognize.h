// The recognisers' answer the slow way, for the differential test and fuzz
// target: every type of the recogniser, in its array order, through its own
// Match, with the recogniser's rule for the best.
#pragma once

#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/file_type_registry.h"

inline const CRFileType* BruteForceRecognize(const CRFileTypesRecognizer& r, CBufRef span, FileTypeMatch* result)
{
    *result = FileTypeMatch();
    const CRFileType* best = nullptr;
    uint64_t cursor = 0;
    for (uint32_t id = 0; r.NextType(&id, &cursor);) {
        const CRFileType* type = FindFileType(id);
        FileTypeMatch match;
        if (type == nullptr || !type->Match(span, &match, true)) continue;
        if (best != nullptr) {
            const bool user = IsUserFileType(id), bestUser = IsUserFileType(best->GetId());
            if (bestUser && !user) continue;
            if (user == bestUser && WeightGreater(result->weight, match.weight)) continue;
        }
        best = type;
        *result = match;
    }
    return best;
}
