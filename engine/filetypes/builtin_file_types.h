// The built-in file types: a constant table of kBuiltinFileTypeCount rows,
// registered in row order by RegisterBuiltinFileTypes, so that on an empty
// registry the rows take the registry indexes from 0 on (scan items refer
// to types by index).
//
// The table itself is generated data (builtin_file_types_table.cpp); this
// header gives its row form. Each row's signatures and sets are a run of
// registration steps in the order they are added: a set step creates a set
// inside the set it names, a signature step adds its bytes to the set it
// names. The twelve file-system checks of the Metadata rows live in the
// NTFS and FAT libraries, which sit above this one: those rows name a check
// slot (builtin_check_slots.h) that the libraries fill.
#pragma once

#include <cstdint>

#include "engine/filetypes/builtin_file_types_count.h"
#include "engine/filetypes/file_type.h"

// Set references of a step: the top levels of the head and tail lists, or
// kBuiltinFirstRowSet + n for the row's n-th set (counted from 0).
constexpr uint8_t kBuiltinHeadTop = 0;
constexpr uint8_t kBuiltinTailTop = 1;
constexpr uint8_t kBuiltinFirstRowSet = 2;
constexpr uint32_t kBuiltinMaxRowSets = 16;

enum BuiltinStepKind : uint8_t {
    kBuiltinSignature = 0,
    kBuiltinAnyOfSet = 1,
    kBuiltinAllOfSet = 2,
};

struct BuiltinSignatureStep {
    int32_t offset;   // signatures: negative counts from the file end
    uint16_t length;  // signatures: number of bytes; 0 for a set
    uint8_t kind;     // BuiltinStepKind
    uint8_t set;      // the set it goes into (a set: its parent)
    uint32_t bytes;   // signatures: index of the first byte in kBuiltinSignatureBytes
};

struct BuiltinFileTypeRow {
    uint32_t id;
    uint8_t group;
    uint32_t flags;
    uint16_t textId;
    const char16_t* name;       // for %1 of a pattern text; null: the text is the row's own
    const char16_t* extension;  // null: none
    uint16_t weight;            // of the extension
    uint16_t firstStep;         // into kBuiltinSignatureSteps
    uint16_t stepCount;
    FileTypeCheckFn check;  // a check of this library
    uint8_t checkSlot;      // 1-12: the check comes from that slot; 0: none
    FileTypeParserCreatorFn parser;
    uint32_t parent;  // 0: none
};

// A parser the rows may name: the generator's one list of them, with the
// header that declares each.
struct BuiltinParser {
    const char* name;  // as the rows name it
    FileTypeParserCreatorFn create;
    const char* header;  // from the source root
};

// kBuiltinFileTypeCount and kBuiltinParserCount (builtin_file_types_count.h)
// are written by the generator with the table.
extern const BuiltinFileTypeRow kBuiltinFileTypeRows[kBuiltinFileTypeCount];
extern const BuiltinParser kBuiltinParsers[kBuiltinParserCount];
extern const BuiltinSignatureStep kBuiltinSignatureSteps[];
extern const uint8_t kBuiltinSignatureBytes[];

// Registers every row whose id is not registered yet, in table order, with
// the checks the slots hold at this moment (a row whose slot is empty is
// registered without check). Always true; a second call registers nothing.
bool RegisterBuiltinFileTypes() noexcept;

// Registers one row (BeginFileType .. CommitFileType); false when its id
// was registered already and the row was skipped.
bool RegisterBuiltinFileTypeRow(const BuiltinFileTypeRow& row) noexcept;
