/*
 * Turns session stamps into names, and checks passwords by deriving frame key material from them
 * and comparing it with what the session stores. Text passwords first pass through the byte holder
 * classes, whose length counts the terminating zero; the check strips that zero before deriving.
 * Making a verifier and checking one share the same PBKDF2 step and field offsets, so a change to
 * either side must be made to both.
 */
#include "engine/images/image_sessions.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>

#include "engine/images/gost.h"
#include "engine/images/img_frame.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/text_conversion.h"
#include "engine/runtime/time_calendar.h"

namespace {

// Seconds from 1601, where file times begin, to 1970.
constexpr uint64_t kUnixEpochSeconds = 11644473600ull;
constexpr uint8_t kVerifierMagic[4] = {'Q', 'P', 'V', '1'};
// The password verifier: the magic, u32 PBKDF2 iterations, 16 bytes of
// salt, the 32-byte derived key.
constexpr uint32_t kVerifierIterations = 4;
constexpr uint32_t kVerifierSalt = 8;
constexpr uint32_t kVerifierSaltSize = 16;
constexpr uint32_t kVerifierDerived = 24;
// A stored count above this is refused: checking it would hang the opening.
constexpr uint32_t kMaxVerifierIterations = 20000000;
constexpr uint32_t kNameUnits = 256;

bool Pbkdf2(const uint8_t material[40], const uint8_t salt[16], uint32_t iterations, uint8_t out[32]) noexcept
{
    return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(material), 40, salt, 16, int(iterations), EVP_sha256(), 32,
                             out) == 1;
}

bool VerifierAccepts(const uint8_t* stored, uint32_t size, const uint8_t material[40]) noexcept
{
    // The size alone tells the two forms apart: 40 bytes are compared directly as key material, 56
    // bytes must begin with the magic and are checked by deriving again.
    if (size == kFrameKeyMaterialSize) return CRYPTO_memcmp(stored, material, kFrameKeyMaterialSize) == 0;
    if (size != kImagePasswordVerifierSize || std::memcmp(stored, kVerifierMagic, 4) != 0) return false;
    const uint32_t iterations = Le32(stored + kVerifierIterations);
    if (iterations == 0 || iterations > kMaxVerifierIterations) return false;
    uint8_t derived[32];
    const bool ok = Pbkdf2(material, stored + kVerifierSalt, iterations, derived) &&
                    CRYPTO_memcmp(derived, stored + kVerifierDerived, sizeof derived) == 0;
    OPENSSL_cleanse(derived, sizeof derived);
    return ok;
}

}  // namespace

void SetSessionStamp(IRInfosRW* infos, uint32_t stamp) noexcept
{
    if (infos == nullptr) return;
    SetInfoDword(infos, DI_COMP_IMG_SESSIONS, &stamp);
    // Widened to 64 bits before the sum, then scaled to units of 100 ns; stamp 0 gives
    // 116444736000000000.
    const uint64_t fileTime = (uint64_t(stamp) + kUnixEpochSeconds) * 10000000ull;
    SCalendarTime calendar{};
    FileTimeToCalendar(&calendar, UtcToLocalFileTime(fileTime));
    char16_t name[kNameUnits] = {};
    const int n = SnprintfW(name, kNameUnits, u"%.2d/%.2d/%.4d %.2d:%.2d:%.2d", calendar.month, calendar.day,
                            calendar.year, calendar.hour, calendar.minute, calendar.second);
    // The stored size includes the terminating zero: a name of 19 characters takes 20 units, 40
    // bytes.
    if (n > 0) infos->SetInfo(DI_NAME, CBufRef(name, uint32_t(n + 1) * uint32_t(sizeof(char16_t))), 0, 0);
}

bool CheckImagePassword(IRInfos* session, const uint8_t* password, size_t length) noexcept
{
    if (session == nullptr) return false;
    // Drops one trailing zero, so the bytes of ImagePasswordBytes and a bare password derive the
    // same key.
    if (password != nullptr && length > 0 && password[length - 1] == 0) --length;
    const uint32_t verifierSize = session->GetInfoSize(DI_COMP_IMG_VERIFIER);
    const bool hasVerifier = verifierSize != kInfoSizeAbsent;
    const bool hasKeyCheck = session->GetInfoSize(DI_COMP_IMG_KEY_CHECK) != kInfoSizeAbsent;
    if (!hasVerifier && !hasKeyCheck) return true;
    // Reached only when the session carries a verifier, so an empty password fails here but passes
    // for a session without one.
    if (password == nullptr || length == 0) return false;
    uint8_t material[kFrameKeyMaterialSize];
    DeriveFrameKey(password, ptrdiff_t(length), material);
    bool ok = true;
    if (hasVerifier) {
        // An item of size 0 still gets one byte, as malloc(0) may return null; VerifierAccepts
        // then refuses the size.
        uint8_t* stored = static_cast<uint8_t*>(std::malloc(verifierSize ? verifierSize : 1));
        ok = stored != nullptr && session->GetInfo(DI_COMP_IMG_VERIFIER, CBufRef(stored, verifierSize)) &&
             VerifierAccepts(stored, verifierSize, material);
        if (stored != nullptr) OPENSSL_cleanse(stored, verifierSize);
        std::free(stored);
    }
    if (ok && hasKeyCheck) {
        uint32_t stored = 0;
        QueryInfoDword(session, DI_COMP_IMG_KEY_CHECK, stored);
        // The frame magic, low byte first, is enciphered with the derived material (synchro in the
        // first 8 bytes, key after them), and the first two bytes of the result must equal the low
        // 16 bits stored.
        const uint8_t magic[4] = {uint8_t(FRAME_MAGIC), uint8_t(FRAME_MAGIC >> 8), uint8_t(FRAME_MAGIC >> 16),
                                  uint8_t(FRAME_MAGIC >> 24)};
        uint8_t check[4];
        GostGammaCrypt(magic, check, sizeof check, material, material + 8);
        ok = Le16(check) == uint16_t(stored);
        OPENSSL_cleanse(check, sizeof check);
    }
    OPENSSL_cleanse(material, sizeof material);
    return ok;
}

bool MakeImagePasswordVerifier(const uint8_t keyMaterial[40], uint8_t out[kImagePasswordVerifierSize]) noexcept
{
    std::memcpy(out, kVerifierMagic, 4);
    const uint32_t iterations = kImagePasswordIterations;
    // Written low byte first, as Le32 reads it back: 600000 is 0x927C0, stored as C0 27 09 00.
    for (uint32_t i = 0; i < 4; ++i) out[kVerifierIterations + i] = uint8_t(iterations >> (8 * i));
    // On failure the magic and count are already in the output, so the buffer is usable only after
    // true.
    if (RAND_bytes(out + kVerifierSalt, kVerifierSaltSize) != 1) return false;
    return Pbkdf2(keyMaterial, out + kVerifierSalt, iterations, out + kVerifierDerived);
}

ImagePasswordBytes::ImagePasswordBytes(const char16_t* text) noexcept { Assign(text); }

// Replaces the members without freeing former bytes, so the object must still be empty, as it is
// in both constructors that call it. On failure it stays empty.
void ImagePasswordBytes::Assign(const char16_t* text) noexcept
{
    if (text == nullptr || text[0] == 0) return;
    int32_t length = 0;
    char* narrow = WideToNewNarrow(text, -1, kCodePageAnsi | '?', &length);
    if (narrow == nullptr || length <= 0) {
        std::free(narrow);
        return;
    }
    m_bytes = reinterpret_cast<uint8_t*>(narrow);
    m_length = size_t(length);
}

ImagePasswordBytes::~ImagePasswordBytes()
{
    if (m_bytes != nullptr) OPENSSL_cleanse(m_bytes, m_length);
    std::free(m_bytes);
}

ImagePasswordFromInfos::ImagePasswordFromInfos(IRInfos* infos) noexcept
{
    const uint32_t size = infos != nullptr ? infos->GetInfoSize(DI_COMP_ACCOUNT) : kInfoSizeAbsent;
    if (size == kInfoSizeAbsent || size < sizeof(char16_t) || size > 0x10000) return;
    // An odd last byte is dropped: size 7 gives 3 units. The extra zeroed unit ends the text even
    // if the stored item has no terminator.
    const uint32_t units = size / 2;
    auto* text = static_cast<char16_t*>(std::calloc(units + 1, sizeof(char16_t)));
    if (text == nullptr) return;
    if (infos->GetInfo(DI_COMP_ACCOUNT, CBufRef(text, units * uint32_t(sizeof(char16_t))))) Assign(text);
    // The wide copy holds the password too, so it is wiped whether or not the conversion worked.
    OPENSSL_cleanse(text, (units + 1) * sizeof(char16_t));
    std::free(text);
}
