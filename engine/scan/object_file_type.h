// RecognizeObjectFileType: which known file type the data of one IRIO
// object is, and how sure that is, up to a requested depth: 1 the head
// signatures (the file must start at the object's first byte), 2 also the
// type's tail signatures at the object's end, 3 also the type's raw parser
// over the whole object, 4 as 3 and whether the parser's end reaches the
// object's end.
#pragma once

#include <cstdint>

#include "engine/filetypes/match_weight.h"

class IRIO;
class CRFileTypesRecognizer;

struct SObjectFileType {
    int32_t level = 0;      // in: the depth asked; out: the deepest step run
    int32_t certainty = 0;  // 0 none, 1 head, 2 tail, 3 parser end, 4 parser reaches the end
    uint32_t typeId = 0;
    uint32_t extra = 0;  // the parser's extra value (a content time)
    MatchWeight headFid = kNeutralWeight;
    MatchWeight tailFid = kNeutralWeight;
    int64_t size = -1;
};

// True when the detection ran (found or not); false when the object cannot
// be read or the work buffer cannot be had. The record is reset first.
// recognizer null: the general recogniser.
bool RecognizeObjectFileType(IRIO* io, SObjectFileType* record, const CRFileTypesRecognizer* recognizer) noexcept;
