// Sessions of an image and the password check against them.
//
// A session is one pass of the image builder (the full backup, or one
// differential backup appended later): an info object of computer type 3
// with a stamp (seconds since 1970 UTC) and a name made from it. A session
// may carry password verifiers: 'COMP':0x34, either the 40 bytes of frame
// key material of older images or the one-way verifier this system writes
// (56 bytes: "QPV1", iteration count, 16-byte salt, PBKDF2-HMAC-SHA256 of the
// key material), and 'COMP':0x35, a 16-bit key check.
//
// Passwords travel as bytes in the ANSI code page with their terminating
// zero; a character the code page lacks becomes '?'. The converted bytes
// and every copy of key material are wiped after use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/objects/info_id.h"
#include "engine/objects/infos.h"

constexpr InfoId DI_COMP_IMG_VERIFIER = MakeInfoId("COMP", 0x34);
constexpr InfoId DI_COMP_IMG_KEY_CHECK = MakeInfoId("COMP", 0x35);

constexpr uint32_t kImagePasswordVerifierSize = 56;
constexpr uint32_t kImagePasswordIterations = 600000;

// DI_COMP_IMG_SESSIONS = stamp and DI_NAME = "MM/DD/YYYY hh:mm:ss" of the
// stamp in local time. Nothing for null infos.
void SetSessionStamp(IRInfosRW* infos, uint32_t stamp) noexcept;

// True when the password satisfies every verifier the session carries (a
// session without verifiers accepts anything). A last byte of 0 is not part
// of the password.
bool CheckImagePassword(IRInfos* session, const uint8_t* password, size_t length) noexcept;

// The verifier of 'COMP':0x34 for a new image, from its 40 bytes of key
// material; false when no random salt could be had.
bool MakeImagePasswordVerifier(const uint8_t keyMaterial[40], uint8_t out[kImagePasswordVerifierSize]) noexcept;

// A password text converted to the ANSI code page with its terminating
// zero, wiped and freed when the object goes.
class ImagePasswordBytes {
public:
    explicit ImagePasswordBytes(const char16_t* text) noexcept;
    ImagePasswordBytes() noexcept = default;
    ~ImagePasswordBytes();
    ImagePasswordBytes(const ImagePasswordBytes&) = delete;
    ImagePasswordBytes& operator=(const ImagePasswordBytes&) = delete;

    const uint8_t* Bytes() const noexcept { return m_bytes; }
    // Bytes including the terminating zero; 0 for no or an empty text.
    size_t Length() const noexcept { return m_length; }

protected:
    void Assign(const char16_t* text) noexcept;

private:
    uint8_t* m_bytes = nullptr;
    size_t m_length = 0;
};

// DI_COMP_ACCOUNT of the infos as ANSI password bytes (empty when absent).
class ImagePasswordFromInfos : public ImagePasswordBytes {
public:
    explicit ImagePasswordFromInfos(IRInfos* infos) noexcept;
};
