/*
 * Turns the constant rows and their signature steps into registry calls, row by row, from
 * BeginFileType to CommitFileType. A slot's check is read while its row is being registered, so
 * the slots must be filled before.
 */
#include "engine/filetypes/builtin_file_types.h"

#include "engine/filetypes/builtin_check_slots.h"
#include "engine/filetypes/file_type_registry.h"

bool RegisterBuiltinFileTypeRow(const BuiltinFileTypeRow& row) noexcept
{
    if (!BeginFileType(row.id, row.group, row.flags)) return false;
    // The text first: an extension added while the type has no name would
    // become its name.
    SetFileTypeText(row.id, row.textId, row.name != nullptr ? row.name : u"");
    if (row.extension != nullptr) AddFileTypeExtension(row.id, row.extension, row.weight);
    uint32_t sets[kBuiltinFirstRowSet + kBuiltinMaxRowSets] = {kHeadTopSet, kTailTopSet};
    uint32_t setCount = 0;
    for (uint32_t i = 0; i < row.stepCount; ++i) {
        const BuiltinSignatureStep& step = kBuiltinSignatureSteps[row.firstStep + i];
        // A step can add only to a top set or to a set that an earlier step of this row made; any
        // other number falls back to kHeadTopSet.
        const uint32_t into = step.set < kBuiltinFirstRowSet + setCount ? sets[step.set] : kHeadTopSet;
        if (step.kind == kBuiltinSignature) {
            AddFileTypeSignature(row.id, step.offset, step.length, kBuiltinSignatureBytes + step.bytes, into);
        } else if (setCount < kBuiltinMaxRowSets) {
            sets[kBuiltinFirstRowSet + setCount++] =
                NewFileTypeAnyOfSet(row.id, step.kind == kBuiltinAnyOfSet ? 1 : 0, into);
        }
    }
    // A row with a slot number does not use row.check, even when its slot is empty: it then gets
    // no check.
    const FileTypeCheckFn check = row.checkSlot != 0 ? GetBuiltinCheckSlot(row.checkSlot) : row.check;
    if (check != nullptr) SetFileTypeCheck(row.id, check);
    if (row.parser != nullptr) SetFileTypeParser(row.id, row.parser);
    if (row.parent != 0) SetFileTypeParent(row.id, row.parent);
    CommitFileType(row.id);
    return true;
}

bool RegisterBuiltinFileTypes() noexcept
{
    for (const BuiltinFileTypeRow& row : kBuiltinFileTypeRows) RegisterBuiltinFileTypeRow(row);
    return true;
}
