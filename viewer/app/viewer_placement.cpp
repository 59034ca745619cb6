/*
 * Keeps a viewer window's placement and image mode between runs, and computes the desktop area
 * left beside the taskbar. A new CViewerPlacement starts with a centred default; Load overlays
 * what the registry holds, Apply puts it on a frame, Capture reads it back and Save stores it. The
 * placement is stored as a fixed 44-byte record that Encode and Decode convert field by field, so
 * both must keep the same field order. The work-area functions at the end share no state with the
 * class.
 */
#include "viewer/app/viewer_placement.h"

#include <cstring>

#include "engine/runtime/byte_reader.h"
#include "engine/runtime/byte_writer.h"
#include "engine/runtime/reg_key.h"
#include "platform/frame/window_api.h"

namespace {

// Eleven fields of 4 bytes each.
constexpr size_t kPlacementSize = 44;
constexpr char16_t kImageModeName[] = u"ImageMode";
constexpr char16_t kPlacementSuffix[] = u"WindowPlacement";
// Counts the terminating zero. The suffix takes 15 characters, so a prefix may have at most 48.
constexpr size_t kValueNameCapacity = 64;

// Joins prefix and suffix. A null or empty prefix gives the suffix alone; a name that does not fit
// returns false and leaves out without a terminator, so it must not be used then.
bool ValueName(const char16_t* prefix, char16_t (&out)[kValueNameCapacity]) noexcept
{
    size_t length = 0;
    for (const char16_t* p = prefix; p != nullptr && *p != 0; ++p) {
        if (length + 1 >= kValueNameCapacity) return false;
        out[length++] = *p;
    }
    for (const char16_t* p = kPlacementSuffix; *p != 0; ++p) {
        if (length + 1 >= kValueNameCapacity) return false;
        out[length++] = *p;
    }
    out[length] = 0;
    return true;
}

// Null equals nothing, not even another null, so a Load without a prefix never reads the image
// mode.
bool SameText(const char16_t* a, const char16_t* b) noexcept
{
    if (a == nullptr || b == nullptr) return false;
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

}  // namespace

CViewerPlacement::CViewerPlacement() noexcept
{
    std::memset(&m_placement, 0, sizeof m_placement);
    m_placement.length = sizeof(WINDOWPLACEMENT);
    m_placement.flags = 0;
    m_placement.showCmd = SW_SHOWNORMAL;
    // Zeros in case the query fails; the default rectangle is then empty at the origin.
    RECT work{0, 0, 0, 0};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Fifths of the width and height, truncated towards zero.
    const LONG dx = (work.right - work.left) / 5;
    const LONG dy = (work.bottom - work.top) / 5;
    // One fifth is left free on each side: a work area of 0,0,1000,800 gives 200,160,800,640.
    m_placement.rcNormalPosition = RECT{work.left + dx, work.top + dy, work.right - dx, work.bottom - dy};
}

void CViewerPlacement::Encode(const WINDOWPLACEMENT& p, uint8_t out[44]) noexcept
{
    ByteWriter writer;
    writer.WriteU32(p.length);
    writer.WriteU32(p.flags);
    writer.WriteU32(p.showCmd);
    writer.WriteI32(p.ptMinPosition.x);
    writer.WriteI32(p.ptMinPosition.y);
    writer.WriteI32(p.ptMaxPosition.x);
    writer.WriteI32(p.ptMaxPosition.y);
    writer.WriteI32(p.rcNormalPosition.left);
    writer.WriteI32(p.rcNormalPosition.top);
    writer.WriteI32(p.rcNormalPosition.right);
    writer.WriteI32(p.rcNormalPosition.bottom);
    // The output is defined even if the writer failed: all zeros rather than leftover stack bytes.
    std::memset(out, 0, kPlacementSize);
    if (writer.Ok() && writer.Size() == kPlacementSize) std::memcpy(out, writer.Data(), kPlacementSize);
}

bool CViewerPlacement::Decode(const uint8_t* bytes, size_t size, WINDOWPLACEMENT* p) noexcept
{
    if (p == nullptr || size != kPlacementSize) return false;
    ByteReader reader(bytes, size);
    // Read into a local first, so *p is untouched unless the whole record was decoded.
    WINDOWPLACEMENT read;
    read.length = reader.ReadU32();
    read.flags = reader.ReadU32();
    read.showCmd = reader.ReadU32();
    read.ptMinPosition.x = reader.ReadI32();
    read.ptMinPosition.y = reader.ReadI32();
    read.ptMaxPosition.x = reader.ReadI32();
    read.ptMaxPosition.y = reader.ReadI32();
    read.rcNormalPosition.left = reader.ReadI32();
    read.rcNormalPosition.top = reader.ReadI32();
    read.rcNormalPosition.right = reader.ReadI32();
    read.rcNormalPosition.bottom = reader.ReadI32();
    if (reader.Failed()) return false;
    *p = read;
    return true;
}

// The key is opened but not created. For kImageViewerPrefix the result is that of the image mode
// query, which replaces the placement's, so false can be returned although a placement was loaded.
bool CViewerPlacement::Load(const char16_t* keyPath, const char16_t* prefix, HKEY root) noexcept
{
    CARegKey key;
    if (!key.OpenExistingW(root, keyPath, false)) return false;
    char16_t name[kValueNameCapacity];
    bool result = false;
    if (ValueName(prefix, name)) {
        // A 44-byte buffer: a longer value does not fit and is not read.
        uint8_t bytes[kPlacementSize];
        // Holds the buffer's capacity going in and the value's real length coming out.
        DWORD size = sizeof bytes;
        result = key.QueryValueW(name, bytes, &size, REG_BINARY) && size <= kPlacementSize;
        if (result) {
            // A shorter value fills the front of the record, as a read into
            // the structure would.
            uint8_t whole[kPlacementSize];
            // The current placement is the base: a stored value of 12 bytes replaces length, flags
            // and showCmd, and the positions keep what they had.
            Encode(m_placement, whole);
            std::memcpy(whole, bytes, size);
            Decode(whole, kPlacementSize, &m_placement);
        }
    }
    if (SameText(prefix, kImageViewerPrefix)) {
        uint32_t mode = 0;
        DWORD size = sizeof mode;
        result = key.QueryValueW(kImageModeName, &mode, &size, REG_DWORD) && size == sizeof mode;
        if (result) m_imageMode = mode;
    }
    key.Close();
    return result;
}

// The result tells whether the key could be opened or created. With m_used unset nothing is
// written, yet the key is still created and true returned.
bool CViewerPlacement::Save(const char16_t* keyPath, const char16_t* prefix, HKEY root) noexcept
{
    CARegKey key;
    if (!key.OpenCreateW(root, keyPath, true)) return false;
    if (m_used) {
        // A mode of 0 is not written, so a value stored earlier stays.
        if (m_imageMode != 0) key.SetValueW(kImageModeName, &m_imageMode, sizeof m_imageMode, REG_DWORD);
        char16_t name[kValueNameCapacity];
        if (ValueName(prefix, name)) {
            uint8_t bytes[kPlacementSize];
            Encode(m_placement, bytes);
            key.SetValueW(name, bytes, kPlacementSize, REG_BINARY);
        }
    }
    key.Close();
    return true;
}

void CViewerPlacement::Apply(HWND frame, int showCommand) const noexcept
{
    SetWindowPlacement(frame, &m_placement);
    // SetWindowPlacement has already shown the window as the record says; a requested state other
    // than normal then takes precedence.
    if (showCommand != SW_SHOWNORMAL) ShowWindow(frame, showCommand);
}

void CViewerPlacement::Capture(HWND frame) noexcept
{
    // A local, so that a failed query leaves the last known placement in place.
    WINDOWPLACEMENT captured;
    if (GetWindowPlacement(frame, &captured)) m_placement = captured;
}

RECT TaskbarAwareWorkArea(const RECT& desktop, const RECT* taskbar) noexcept
{
    RECT r = desktop;
    if (taskbar == nullptr) return r;
    const RECT& t = *taskbar;
    enum class Edge { Left, Top, Right, Bottom } edge;
    // The docked edge is deduced from the rectangle. With equal top and left the shape decides:
    // 0,0,60,1080 is Left, 0,0,1920,40 is Top, a square counts as Right. Otherwise the larger
    // offset decides: 0,1040,1920,1080 is Bottom and 1860,0,1920,1080 is Right.
    if (t.top == t.left) {
        edge = t.right < t.bottom ? Edge::Left : t.bottom < t.right ? Edge::Top : Edge::Right;
    } else {
        edge = t.left < t.top ? Edge::Bottom : Edge::Right;
    }
    // 64-bit arithmetic: the rectangles are whatever the system reports.
    int64_t left = r.left, top = r.top, right = r.right, bottom = r.bottom;
    // Just the docked side moves, by the taskbar's thickness: a bar of 0,1040,1920,1080 takes 40
    // off the bottom, so a desktop 1080 high ends at 1040.
    switch (edge) {
    case Edge::Left:
        left += int64_t(t.right) - t.left;
        break;
    case Edge::Top:
        top += int64_t(t.bottom) - t.top;
        break;
    case Edge::Right:
        right -= int64_t(t.right) - t.left;
        break;
    case Edge::Bottom:
        bottom -= int64_t(t.bottom) - t.top;
        break;
    }
    // An area with no pixel left, or a side outside the 32-bit range, falls back to the whole
    // desktop, which also keeps the casts below from truncating.
    if (right - left < 1 || bottom - top < 1 || left < INT32_MIN || top < INT32_MIN || right > INT32_MAX ||
        bottom > INT32_MAX) {
        return desktop;
    }
    return RECT{LONG(left), LONG(top), LONG(right), LONG(bottom)};
}

bool GetTaskbarAwareWorkArea(RECT* out) noexcept
{
    // Null is the one case where nothing is written; if the desktop query fails, the caller gets
    // false and a zero rectangle.
    if (out == nullptr) return false;
    *out = RECT{0, 0, 0, 0};
    RECT desktop;
    if (!GetDesktopWindowRect(&desktop)) return false;
    // Filled in by GetTaskbarRect; when that fails, null is passed on and the whole desktop is the
    // answer.
    RECT taskbar;
    *out = TaskbarAwareWorkArea(desktop, GetTaskbarRect(&taskbar) ? &taskbar : nullptr);
    return true;
}
