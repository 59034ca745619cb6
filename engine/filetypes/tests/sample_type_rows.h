// About forty rows of the built-in file-type table, registered through the
// registration interface as the table does it, for the recogniser tests and
// the raw-scan benchmark. Signatures are written as in the table:
// "[0] 50 4B 03 04 + any of ([4] \"ab\"; [6] 00x3)".
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

struct SampleTypeRow {
    const char* id;  // up to four characters
    uint32_t group;
    uint32_t flags;
    uint32_t textId;
    const char16_t* name;
    const char16_t* extension;
    uint16_t weight;
    const char* signatures;  // null for none
    FileTypeCheckFn check;
    FileTypeParserCreatorFn parser;
};

// Registers one row (BeginFileType ... CommitFileType); false when the
// signature text does not parse or a call is refused.
bool RegisterSampleRow(const SampleTypeRow& row) noexcept;
// Registers every sample row; answers the number registered.
uint32_t RegisterSampleTypes() noexcept;
// Parses signatures into the type `id` (the set handles as the table does).
bool AddSignatureText(uint32_t id, const char* text) noexcept;
