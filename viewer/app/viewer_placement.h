// CViewerPlacement: where and how large the frame was when a viewer last
// showed a file, and the image viewer's fit or scale mode, kept in the
// registry as "<prefix>WindowPlacement" (REG_BINARY, the 44-byte placement)
// and "ImageMode" (REG_DWORD) under the viewer's key. A record that showed
// nothing in this run (not used) stores nothing.
//
// GetTaskbarAwareWorkArea: the desktop rectangle less the taskbar's band.
#pragma once

#include <cstdint>

#include "platform/frame/frame_types.h"
#include "platform/win32/win_types.h"

// The viewer's key below HKEY_CURRENT_USER and the viewers' value prefixes.
inline constexpr char16_t kViewerKeyPath[] = u"SOFTWARE\\Vellmarch\\Quillkeep\\quillview";
inline constexpr char16_t kMediaViewerPrefix[] = u"User1";
inline constexpr char16_t kImageViewerPrefix[] = u"User2";
inline constexpr char16_t kDocumentViewerPrefix[] = u"User3";

class CViewerPlacement {
public:
    // The default placement: three fifths of the work area, centred.
    CViewerPlacement() noexcept;

    bool Load(const char16_t* keyPath, const char16_t* prefix, HKEY root) noexcept;
    bool Save(const char16_t* keyPath, const char16_t* prefix, HKEY root) noexcept;

    void MarkUsed() noexcept { m_used = true; }
    bool IsUsed() const noexcept { return m_used; }
    uint32_t GetImageMode() const noexcept { return m_imageMode; }
    void SetImageMode(uint32_t mode) noexcept { m_imageMode = mode; }

    // SetWindowPlacement, then ShowWindow with the command unless it is
    // SW_SHOWNORMAL.
    void Apply(HWND frame, int showCommand) const noexcept;
    void Capture(HWND frame) noexcept;

    const WINDOWPLACEMENT& Placement() const noexcept { return m_placement; }
    WINDOWPLACEMENT& Placement() noexcept { return m_placement; }

    // The stored form, byte for byte, and back (false, record unchanged,
    // unless exactly 44 bytes whose length field is anything).
    static void Encode(const WINDOWPLACEMENT& placement, uint8_t out[44]) noexcept;
    static bool Decode(const uint8_t* bytes, size_t size, WINDOWPLACEMENT* placement) noexcept;

private:
    WINDOWPLACEMENT m_placement;
    bool m_used = false;
    uint32_t m_imageMode = 0;
};

// The image viewer's mode that is never stored.
constexpr uint32_t kImageModeNotStored = 32829;

bool GetTaskbarAwareWorkArea(RECT* out) noexcept;

// Steps 5 to 7 over given rectangles: the desktop less the taskbar's
// thickness on the edge its rectangle alone shows (taskbar null: none).
RECT TaskbarAwareWorkArea(const RECT& desktop, const RECT* taskbar) noexcept;
