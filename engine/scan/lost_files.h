// The "ExtraFiles" file system: one partition, "Extra Found Files", over
// the whole scanned drive, listing the found files of known types that no
// recognised file system claims, one folder per type. Its enumerator is
// the lost-file step of the enumerator base alone; its plug-in is a
// file-system handler and an analyze handler in one static object; its
// analyzer publishes the partition at the end of every recognition run.
#pragma once

#include <cstdint>

#include "engine/scan/fs_analyzer.h"
#include "engine/scan/fs_enum_base.h"
#include "engine/scan/plugin_contracts.h"

constexpr int32_t kAnalyzePriorityLostFiles = 16;

class CRLostFilesFsEnum final : public CRFsEnum {
public:
    CRLostFilesFsEnum(bool& opened, IRInfos* fsObject) noexcept;

    void Rewind() noexcept override;
    bool Next() noexcept override { return NextLostFile(16, &m_locator); }
    bool ScanFolder(const void*, uint32_t, void*) noexcept override { return false; }
    bool GotoEntry(int64_t) noexcept override { return false; }
    const void* GetLocator() noexcept override { return &m_locator; }
    IRIO* OpenData(IRIO** out, void* context, const void* locator, uint32_t locatorSize,
                   CRIoStatus* status) noexcept override;
    bool IsFsParamId(InfoId) noexcept override { return false; }

private:
    uint32_t m_locator = kLostFileFolderLocator;
};

template <class Enum>
class CTFsScanItemsHandler final : public CRFsHandler, public CRAnalyzeHandler {
public:
    constexpr CTFsScanItemsHandler(uint32_t nameText, uint32_t displayText, uint32_t fsType) noexcept
        : m_nameText(nameText), m_displayText(displayText), m_fsType(fsType)
    {
    }
    bool Accepts(uint32_t fsType, bool) noexcept override { return fsType == m_fsType; }
    bool Recognize(IRInfosRW*, IRIO*) noexcept override { return false; }
    void AfterRecognize(IRInfosRW* infos) noexcept override { Name(infos); }
    bool ClearFsInfos(IRInfosRW*) noexcept override { return true; }
    IRInterface* CreateFsObject(void* argument, IRInfos* infos) noexcept override;
    virtual const char16_t* GetFsName() noexcept;
    CRFsAnalyzer* CreateAnalyzer(IRInterface* source) noexcept override;

    // Sets DI_FS_TYPE and DI_FSNAME; the answer of the name's store.
    bool Name(IRInfosRW* infos) noexcept;

private:
    uint32_t m_nameText;
    uint32_t m_displayText;
    uint32_t m_fsType;
};

class CRScanItemsFsAnalyzer final : public CRFsAnalyzer {
public:
    CRScanItemsFsAnalyzer(IRScanItems* source, CRFsHandler* owner, const char16_t* value, const char16_t* display,
                          uint32_t fsType) noexcept
        : CRFsAnalyzer(source, owner, value), m_display(display), m_fsType(fsType)
    {
    }
    bool Run(uint32_t request, IRProgressSimple* progress, SExistingPartList* parts) noexcept override;
    IRInterface* CreateEmptyPart() noexcept override { return nullptr; }
    uint32_t CandidateCount() noexcept override { return 0; }
    bool GetCandidate(uint32_t, CRecPart&) noexcept override { return false; }
    bool SelectCandidate(uint32_t) noexcept override { return false; }

protected:
    bool WriteFullParams(const void*, IRInfosRW*) noexcept override { return true; }

private:
    bool Publish() noexcept;

    const char16_t* m_display;
    uint32_t m_fsType;
};

// The process-wide "ExtraFiles" plug-in.
CTFsScanItemsHandler<CRLostFilesFsEnum>& GetLostFilesHandler() noexcept;
// The file-system handler registration step: adds the plug-in to the
// file-system database and, at priority 16, to the analyze registry.
bool RegisterLostFilesHandler() noexcept;
