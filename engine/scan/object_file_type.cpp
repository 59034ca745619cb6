#include "engine/scan/object_file_type.h"

#include <cstdlib>

#include "engine/filetypes/file_type.h"
#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/ft_parser.h"
#include "engine/io/irio.h"

namespace {

constexpr uint32_t kHeadWindow = 2048;
constexpr uint32_t kHeadRead = 2048;
constexpr uint32_t kWorkBuffer = 65536;
constexpr uint32_t kPieceReuse = 512;

}  // namespace

bool RecognizeObjectFileType(IRIO* io, SObjectFileType* record, const CRFileTypesRecognizer* recognizer) noexcept
{
    if (record == nullptr) return false;
    const int32_t depth = record->level;
    *record = SObjectFileType{};
    if (depth <= 0) return true;
    if (io == nullptr) return false;
    if (recognizer == nullptr) recognizer = GetFileTypesRecognizer(0);
    if (recognizer == nullptr) return false;
    const int64_t size = io->GetSize();
    uint64_t window = recognizer->GetMaxWindowEnd() + 256ull;
    if (window < kHeadWindow) window = kHeadWindow;
    if (size <= 0) return false;
    if (window > uint64_t(size)) window = uint64_t(size);
    auto* buffer = static_cast<uint8_t*>(std::malloc(kWorkBuffer));
    if (buffer == nullptr) return false;

    uint64_t pieceStart = 0;
    uint64_t pieceLength = 0;
    CRIoStatus status;
    bool ok = true;
    for (uint32_t i = 0; i < recognizer->GetWindowStartCount(); ++i) {
        const uint64_t o = recognizer->GetWindowStartAt(i);
        if (o >= window) break;
        if (o < pieceStart || o + kPieceReuse >= pieceStart + pieceLength) {
            const uint64_t want64 = window - o < kHeadRead ? window - o : kHeadRead;
            const uint32_t want = uint32_t(want64);
            if (io->Read(buffer, int64_t(o), want, &status) != want) {
                ok = false;
                break;
            }
            pieceStart = o;
            pieceLength = want;
        }
        record->level = 1;
        FileTypeMatch match;
        const CRFileType* type =
            recognizer->Recognize(CBufRef(buffer + (o - pieceStart), uint32_t(pieceStart + pieceLength - o)), &match);
        if (type == nullptr || match.typeId == 0 || match.windowStart != o) continue;
        record->certainty = 1;
        record->typeId = match.typeId;
        record->headFid = match.weight;
        record->size = match.size != kUnknownFileSize ? int64_t(match.size) : -1;

        if (depth >= 3) {
            CRFTParser* parser =
                type->CreateParser(CBufRef(buffer + (o - pieceStart), uint32_t(pieceStart + pieceLength - o)), o);
            if (parser != nullptr) {
                parser->typeId = record->typeId;
                record->level = 3;
                uint64_t m = 0;
                uint32_t state = kFeedContinue;
                while (m < uint64_t(size)) {
                    const uint64_t left = uint64_t(size) - m;
                    const uint32_t want = left < kWorkBuffer ? uint32_t(left) : kWorkBuffer;
                    const uint32_t got = io->Read(buffer, int64_t(m), want, &status);
                    if (got != want) break;
                    state = parser->Feed(m, CBufRef(buffer, got));
                    if (state == kFeedStop || state == kFeedEndFound) break;
                    m = m + got > parser->nextOffset ? m + got : parser->nextOffset;
                }
                if (parser->verifiedEnd != 0) {
                    if (parser->fileSize != 0) record->size = int64_t(parser->fileSize);
                    if (state == kFeedEndFound || parser->fileSize == uint64_t(size)) record->certainty = 3;
                    if (depth >= 4 && parser->verifiedEnd >= uint64_t(size)) record->certainty = 4;
                }
                record->typeId = parser->typeId;
                record->extra = parser->contentTime;
                delete parser;
                // The head window was overwritten by the parser's reads.
                pieceStart = pieceLength = 0;
            }
        }
        if (record->typeId == 0) {
            record->certainty = 0;
            break;
        }
        if (record->level < 2 && depth >= 2 && (type->GetFlags() & HAS_TAIL) != 0) {
            const uint32_t tailWindow = uint32_t(window);
            if (io->Read(buffer, size - int64_t(tailWindow), tailWindow, &status) == tailWindow) {
                record->level = 2;
                FileTypeMatch tail;
                if (type->Match(CBufRef(buffer, tailWindow), &tail, false) && tail.windowStart == 0) {
                    record->certainty = 2;
                    if (tail.typeId != 0) record->typeId = tail.typeId;
                    record->tailFid = tail.weight;
                    if (record->size == -1 && tail.size != kUnknownFileSize) record->size = int64_t(tail.size);
                }
            }
        }
        break;
    }
    std::free(buffer);
    return ok;
}
