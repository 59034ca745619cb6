// CRFileTypeDescriptor: one registered file type. It is built by the
// registration interface (file_type_registry.h) on one thread, then only
// read: Match and CreateParser may run on any number of threads at once.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"
#include "engine/filetypes/signature_list.h"
#include "engine/runtime/dyn_array.h"

constexpr uint32_t kDefaultFileTypeTextId = 0xC000;  // "%1 File"
constexpr uint32_t kFileTypeNameCapacity = 256;      // 255 characters and the terminator

class CRFileTypeDescriptor final : public CRFileType {
public:
    // Name: the id in upper-case hexadecimal; the text parser creator for
    // exactly TXT_ANSI (of the bits 0x7000), the Unicode one for exactly
    // TXT_UNICODE.
    CRFileTypeDescriptor(uint32_t id, uint32_t group, uint32_t flags) noexcept;
    ~CRFileTypeDescriptor() = default;

    CRFileTypeDescriptor(const CRFileTypeDescriptor&) = delete;
    CRFileTypeDescriptor& operator=(const CRFileTypeDescriptor&) = delete;

    uint32_t GetId() const noexcept override { return m_id; }
    uint32_t GetGroup() const noexcept override { return m_group; }
    uint32_t GetParentType() const noexcept override { return m_parent; }
    // Text id set and a name: the engine text with "%1" filled by the name;
    // text id set, no name: the text; text id 0: the name. Cut to capacity.
    void GetName(char16_t* buffer, uint32_t capacity) const noexcept override;
    uint32_t GetExtensionCount() const noexcept override { return m_extStarts.Count(); }
    int32_t GetExtensionWeightTotal() const noexcept override { return m_extWeightTotal; }
    const char16_t* GetExtension(uint32_t index) const noexcept override;
    uint16_t GetExtensionWeight(uint32_t index) const noexcept override;
    MatchWeight GetSignatureWeight(bool head) const noexcept override;
    uint32_t GetWindowStart(bool head) const noexcept override;
    uint32_t GetWindowEnd(bool head) const noexcept override;
    uint32_t GetTailSlack() const noexcept override { return m_tailSlack; }
    uint32_t GetFlags() const noexcept override { return m_flags; }
    bool Match(CBufRef span, FileTypeMatch* result, bool head) const noexcept override;
    CRFTParser* CreateParser(CBufRef span, uint64_t startOffset) const noexcept override;

    // Registration operations.
    void SetText(uint32_t textId, const char16_t* name) noexcept;
    void AddExtension(const char16_t* text, uint16_t weight) noexcept;
    bool AddSignature(int32_t from, int32_t to, uint32_t length, const uint8_t* pattern, uint32_t set) noexcept;
    // The new set handle, or the top-level handle of the parent's list.
    uint32_t AddGroup(bool anyOf, uint32_t parentSet) noexcept;
    void SetCheck(FileTypeCheckFn check) noexcept;
    void SetParserCreator(FileTypeParserCreatorFn creator) noexcept;
    void SetParent(uint32_t parent) noexcept { m_parent = parent; }

    const SignatureList& HeadList() const noexcept { return m_head; }
    const SignatureList& TailList() const noexcept { return m_tail; }
    uint32_t GetTextId() const noexcept { return m_textId; }
    FileTypeCheckFn GetCheck() const noexcept { return m_check; }

private:
    uint32_t m_id;
    uint32_t m_group;
    uint32_t m_parent = 0;
    uint32_t m_flags;
    SignatureList m_head;
    SignatureList m_tail;
    uint32_t m_tailSlack = 0;
    FileTypeCheckFn m_check = nullptr;
    FileTypeParserCreatorFn m_creator = nullptr;
    uint32_t m_textId = kDefaultFileTypeTextId;
    char16_t m_name[kFileTypeNameCapacity] = {};
    bool m_nameIsDefault = true;
    // Per extension: its weight, its characters and a 0 unit; the starts
    // are ordered by descending weight.
    CADynArray<char16_t> m_extUnits;
    CADynArray<uint32_t> m_extStarts;
    int32_t m_extWeightTotal = 0;
};
