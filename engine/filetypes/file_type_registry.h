// The process-wide registry of known file types, its flat registration
// interface and the registry of the 14 file-type group names.
//
// Every type id gets a stable index on its first BeginFileType; indexes
// outlive ResetFileTypes, so an id registered again keeps its index. The
// descriptor map (149 buckets, never rehashed, a new id first in its chain)
// fixes the order of NextFileType. Committing a type offers it to the
// listening recognisers. Types are registered on one thread while no scan
// runs; afterwards everything is only read, from any thread. The group
// registry takes its critical section for every access.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"
#include "engine/filetypes/file_type_descriptor.h"

struct FileTypeIndexEntry {
    uint32_t index;          // position in the index list
    MatchWeight headWeight;  // the head-list weight at the first commit, 0 until then
};

class CRFileTypesRecognizer;

CRFileType* FindFileType(uint32_t id) noexcept;
// The descriptor behind FindFileType, for this library's own readers.
CRFileTypeDescriptor* FindFileTypeDescriptor(uint32_t id) noexcept;
// Start with *id = 0; each call writes the next id; false after the last.
bool NextFileType(uint32_t* id, uint64_t* cursor) noexcept;
const FileTypeIndexEntry* FindFileTypeEntry(uint32_t id) noexcept;
// The id at an index, 0 outside the index list.
uint32_t GetFileTypeIdByIndex(uint32_t index) noexcept;
// Length of the index list.
uint32_t GetFileTypeIndexCount() noexcept;

bool BeginFileType(uint32_t id, uint32_t group, uint32_t flags) noexcept;
void SetFileTypeText(uint32_t id, uint32_t textId, const char16_t* name) noexcept;
void AddFileTypeExtension(uint32_t id, const char16_t* extension, uint16_t weight) noexcept;
bool AddFileTypeSignature(uint32_t id, int32_t offset, uint32_t length, const uint8_t* pattern, uint32_t set) noexcept;
bool AddFileTypeSignatureRange(uint32_t id, int32_t firstOffset, int32_t lastOffset, uint32_t length,
                               const uint8_t* pattern, uint32_t set) noexcept;
uint32_t NewFileTypeAnyOfSet(uint32_t id, uint32_t anyOf, uint32_t parentSet) noexcept;
void SetFileTypeCheck(uint32_t id, FileTypeCheckFn check) noexcept;
void SetFileTypeParser(uint32_t id, FileTypeParserCreatorFn creator) noexcept;
void SetFileTypeParent(uint32_t id, uint32_t parent) noexcept;
// False for an id without a descriptor; stores the head weight at the first
// commit, then offers the type to the listening recognisers.
bool CommitFileType(uint32_t id) noexcept;
// Empties the recognisers and destroys every descriptor; indexes stay.
void ResetFileTypes() noexcept;

// The recognisers' listener list (newest first, under a spin lock).
bool AddFileTypeListener(CRFileTypesRecognizer* recognizer) noexcept;
void RemoveFileTypeListener(CRFileTypesRecognizer* recognizer) noexcept;
// Offers every registered type, in index order, to the given recognisers
// as a commit would (the recognisers' first-use replay).
void OfferRegisteredFileTypes(CRFileTypesRecognizer* const* targets, uint32_t count) noexcept;

bool RegisterFileTypeGroup(uint32_t group, uint32_t textId, const char16_t* name) noexcept;
void ClearFileTypeGroups() noexcept;
bool GetFileTypeGroupName(uint32_t group, char16_t* buffer, uint32_t capacity) noexcept;
// Enters the 14 built-in groups; true.
bool RegisterFileTypeGroups() noexcept;

// Test hook: every descriptor, index and group forgotten, as in a new
// process (the recognisers are emptied, not destroyed).
void ResetFileTypeRegistryForTest() noexcept;
