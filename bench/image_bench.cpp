// image_bench: frame throughput of the image layer against the bare
// libraries on the same bytes.
//
//   image_bench [seconds per measurement (default 1)]
//
// Eight 256 KiB payloads of mixed content (runs of zeros, text and random
// bytes, like the contents of a disk) go through CImgFrame::WriteFrame into
// a memory volume and back through CImgFrame::ReadFrame, with no coding,
// CRC-32, zlib level 1, GOST and all three. Beside them, on the same bytes:
// memcpy, zlib compress2 (level 1) / uncompress / crc32, libgcrypt's GOST
// 28147-89 in ECB mode and OpenSSL's EVP AES-128-CTR. Every figure is MB/s
// of payload (10^6 bytes per second), the best of three measurements. The
// bars checked at the end: ZIP frames at least 90% of bare zlib, GOST
// frames at least libgcrypt's GOST, uncoded frames at least 90% of memcpy;
// each bar compares frames and the bare operation measured in turns.
#include <gcrypt.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/images/gost.h"
#include "engine/images/img_frame.h"
#include "engine/images/img_volume_files.h"

namespace {

constexpr uint32_t kPayloadSize = 256 * 1024;
constexpr int kPayloads = 8;
constexpr int kRuns = 3;

// Shared by both measuring functions and set in main before the first of them runs. It must stay
// above 0: otherwise their loops would run no operation and divide 0 bytes by 0 seconds.
double g_seconds = 1.0;

// Fills the payload with runs of 512 to 8703 bytes, picking zeros, text or random bytes anew for
// each, and cuts the last run off at the end. A given seed yields the same bytes every time, so
// figures from different runs are for the same data.
std::vector<uint8_t> MixedPayload(uint32_t seed)
{
    static const char kText[] = "The quick brown fox jumps over the lazy dog; sector cluster volume record. ";
    std::vector<uint8_t> bytes(kPayloadSize);
    std::mt19937 rng(seed);
    for (uint32_t at = 0; at < kPayloadSize;) {
        const uint32_t run = 512 + rng() % 8192;
        const uint32_t kind = rng() % 3;
        // The text is indexed by position in the payload, not in the run, and sizeof kText - 1
        // leaves out the closing NUL.
        for (uint32_t i = 0; i < run && at < kPayloadSize; ++i, ++at)
            bytes[at] = kind == 0 ? 0 : kind == 1 ? uint8_t(kText[at % (sizeof kText - 1)]) : uint8_t(rng());
    }
    return bytes;
}

// MB/s of payload: the best of kRuns measurements of at least g_seconds,
// each calling op(i) for payloads i = 0, 1, ... in turn. 0 on failure.
double Measure(const std::function<bool(int)>& op)
{
    double best = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        uint64_t bytes = 0;
        double elapsed = 0;
        for (int i = 0; elapsed < g_seconds; ++i) {
            // One failed call discards the whole measurement, including the rates of earlier runs,
            // so a 0 in the table marks a failure rather than a slow operation.
            if (!op(i % kPayloads)) return 0;
            bytes += kPayloadSize;
            // The clock is read after every operation, so a run may pass g_seconds by up to one
            // operation. The rate stays right because bytes and elapsed time both include that
            // last one.
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        // For example, 4000 payloads in 1.0 s are 4000 * 262144 / 10^6, or about 1049 MB/s.
        const double rate = double(bytes) / elapsed / 1e6;
        if (rate > best) best = rate;
    }
    return best;
}

// The best rates of two operations measured in turns (a run of one, then a
// run of the other, kRuns times), so that a change of the machine's load
// between the two does not decide their ratio.
std::pair<double, double> MeasureInTurns(const std::function<bool(int)>& a, const std::function<bool(int)>& b)
{
    double bestA = 0, bestB = 0;
    for (int run = 0; run < kRuns; ++run) {
        // The order is a, b, a, b, a, b. Each run starts at payload 0 again, so both operations
        // see the payloads in the same order.
        for (int which = 0; which < 2; ++which) {
            const std::function<bool(int)>& op = which == 0 ? a : b;
            const auto start = std::chrono::steady_clock::now();
            uint64_t bytes = 0;
            double elapsed = 0;
            for (int i = 0; elapsed < g_seconds; ++i) {
                // A failure of either operation zeroes both rates. The bar that uses the pair then
                // gets ratio 0 and is not met.
                if (!op(i % kPayloads)) return {0, 0};
                bytes += kPayloadSize;
                elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            double& best = which == 0 ? bestA : bestB;
            best = std::max(best, double(bytes) / elapsed / 1e6);
        }
    }
    return {bestA, bestB};
}

struct FrameCase {
    const char* name;
    uint8_t flags;
};

// One requirement on speed: it is met when value / reference is at least fraction, so 1.0 asks for
// a frame rate no lower than the bare one.
struct Bar {
    std::string what;
    double value;
    double reference;
    double fraction;
};

}  // namespace

int main(int argc, char** argv)
{
    // atof gives 0 for text that is not a number, so such an argument, like 0 or a negative one,
    // leaves the default of 1 second.
    if (argc > 1) g_seconds = std::atof(argv[1]) > 0 ? std::atof(argv[1]) : g_seconds;
    // libgcrypt wants this call before its other functions, as it also initializes the library;
    // null asks for no particular version.
    if (!gcry_check_version(nullptr)) {
        std::fprintf(stderr, "libgcrypt did not start\n");
        return 1;
    }
    // Settings such as this one must be made before initialization is declared finished on the
    // next line.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);

    std::vector<std::vector<uint8_t>> payloads;
    for (int i = 0; i < kPayloads; ++i) payloads.push_back(MixedPayload(uint32_t(i + 1)));
    // Target of all the bare operations. compressBound covers the worst case, in which a payload
    // grows when compressed; with less room compress2 could fail. Each operation overwrites it, so
    // nothing may be kept here from one call to the next.
    std::vector<uint8_t> out(compressBound(kPayloadSize) + 64);
    // The first 8 bytes serve as synchro and the other 32 as key. The bare GOST calls, the writer
    // and the reader all split it this way, so the cipher work is compared under one key.
    uint8_t material[40];
    DeriveFrameKey("bench password", -1, material);

    // Bare libraries.
    const std::function<bool(int)> memcpyOp = [&](int i) {
        std::memcpy(out.data(), payloads[size_t(i)].data(), kPayloadSize);
        // Checks one byte, at a position that differs from payload to payload. Reading the result
        // also keeps the copy from being optimized away.
        return out[size_t(i)] == payloads[size_t(i)][size_t(i)];
    };
    const double memcpyRate = Measure(memcpyOp);
    const double crcRate = Measure([&](int i) {
        volatile uLong crc = crc32(0, payloads[size_t(i)].data(), kPayloadSize);
        (void)crc;
        return true;
    });
    std::vector<std::vector<uint8_t>> compressed(kPayloads);
    double ratio = 0;
    for (int i = 0; i < kPayloads; ++i) {
        // n goes in as the room in the target and comes back as the compressed length, so it has
        // to be set again before each call.
        uLongf n = uLongf(out.size());
        compress2(out.data(), &n, payloads[size_t(i)].data(), kPayloadSize, 1);
        // Copied out because the next call reuses the buffer; uncompressOp needs all eight
        // compressed payloads later.
        compressed[size_t(i)].assign(out.begin(), out.begin() + long(n));
        // Sums to the mean share kept: if each payload shrank to half, each would add 0.5 / 8 and
        // the total would print as 50%.
        ratio += double(n) / kPayloadSize / kPayloads;
    }
    const std::function<bool(int)> compressOp = [&](int i) {
        uLongf n = uLongf(out.size());
        return compress2(out.data(), &n, payloads[size_t(i)].data(), kPayloadSize, 1) == Z_OK;
    };
    const std::function<bool(int)> uncompressOp = [&](int i) {
        uLongf n = kPayloadSize;
        const std::vector<uint8_t>& c = compressed[size_t(i)];
        // The room given is exactly one payload, and the check of n also rejects output that is
        // too short.
        return uncompress(out.data(), &n, c.data(), uLong(c.size())) == Z_OK && n == kPayloadSize;
    };
    const double compressRate = Measure(compressOp);
    const double uncompressRate = Measure(uncompressOp);
    gcry_cipher_hd_t gost = nullptr;
    if (gcry_cipher_open(&gost, GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_ECB, 0) != 0 ||
        gcry_cipher_setkey(gost, material + 8, 32) != 0) {
        std::fprintf(stderr, "libgcrypt has no GOST 28147-89\n");
        return 1;
    }
    const std::function<bool(int)> gcryptGostOp = [&](int i) {
        // ECB needs whole 8-byte blocks; 262144 bytes are 32768 of them, so no padding is
        // involved.
        return gcry_cipher_encrypt(gost, out.data(), kPayloadSize, payloads[size_t(i)].data(), kPayloadSize) == 0;
    };
    const double gcryptGostRate = Measure(gcryptGostOp);
    EVP_CIPHER_CTX* aes = EVP_CIPHER_CTX_new();
    const uint8_t aesKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t iv[16] = {};
    const double aesRate = Measure([&](int i) {
        int n = 0;
        // The key is set up again for each payload, so the rate includes that cost. In counter
        // mode the output is as long as the input and fits the shared buffer.
        return EVP_EncryptInit_ex(aes, EVP_aes_128_ctr(), nullptr, aesKey, iv) == 1 &&
               EVP_EncryptUpdate(aes, out.data(), &n, payloads[size_t(i)].data(), int(kPayloadSize)) == 1;
    });
    EVP_CIPHER_CTX_free(aes);
    const double ourGammaRate = Measure([&](int i) {
        GostGammaCrypt(payloads[size_t(i)].data(), out.data(), kPayloadSize, material, material + 8);
        return true;
    });

    std::printf(
        "image_bench: %d payloads of %u KiB (zeros, text, random; zlib level 1 keeps %.0f%%), "
        "best of %d runs of %.1f s\n\n",
        kPayloads, kPayloadSize / 1024, ratio * 100, kRuns, g_seconds);
    std::printf("%-34s %10s\n", "bare library", "MB/s");
    std::printf("%-34s %10.0f\n", "memcpy", memcpyRate);
    std::printf("%-34s %10.0f\n", "zlib crc32", crcRate);
    std::printf("%-34s %10.0f\n", "zlib compress2 level 1", compressRate);
    std::printf("%-34s %10.0f\n", "zlib uncompress", uncompressRate);
    std::printf("%-34s %10.0f\n", "libgcrypt GOST 28147-89 ECB", gcryptGostRate);
    std::printf("%-34s %10.0f\n", "OpenSSL EVP AES-128-CTR", aesRate);
    std::printf("%-34s %10.0f\n\n", "our GOST gamma (GostGammaCrypt)", ourGammaRate);

    // The order is relied on further down: turnNames, the loop over 0, 2 and 3 and the bars all
    // pick cases by index. Moving or adding an entry means changing them and the arrays of 5 as
    // well.
    const FrameCase cases[] = {{"none", 0},
                               {"CRC", FRAME_F_CRC32},
                               {"ZIP level 1", FRAME_F_ZIP},
                               {"GOST", FRAME_F_GOST},
                               {"all (CRC+ZIP+GOST)", FRAME_F_CRC32 | FRAME_F_ZIP | FRAME_F_GOST}};
    double writeRate[5] = {}, readRate[5] = {};
    // For the bars: uncoded, ZIP and GOST frames again, each in turns with
    // the bare operation it is held against ({frame, bare} MB/s).
    std::pair<double, double> turnsWrite[5], turnsRead[5];
    std::printf("%-34s %10s %10s\n", "frames (memory volume)", "write MB/s", "read MB/s");
    for (int c = 0; c < 5; ++c) {
        CImgFrame writer;
        std::memcpy(writer.settings.synchro, material, 8);
        std::memcpy(writer.settings.key, material + 8, 32);
        // The same level as the bare compress2 calls, without which the ZIP ratios would compare
        // different work.
        writer.settings.level = 1;
        writer.frameType = 0x20;
        ImgByteArray array;
        ImgStatus status;
        writeRate[c] = Measure([&](int i) {
            // Emptying the array first makes each write start on an empty volume and keeps memory
            // from growing through thousands of frames.
            array.Remove(0, array.Count());
            CImgIOOverMemBuffer volume(&array);
            writer.settings.flags = cases[c].flags;
            writer.data = payloads[size_t(i)].data();
            writer.dataSize = kPayloadSize;
            return writer.WriteFrame(&volume, &status);
        });
        // Every payload as one frame of a volume, read back in turn.
        array.Remove(0, array.Count());
        std::vector<uint64_t> offsets;
        {
            CImgIOOverMemBuffer volume(&array);
            for (int i = 0; i < kPayloads; ++i) {
                writer.settings.flags = cases[c].flags;
                writer.data = payloads[size_t(i)].data();
                writer.dataSize = kPayloadSize;
                if (!writer.WriteFrame(&volume, &status)) return 1;
                // Frame lengths vary once ZIP is on, so the start of each frame is noted as it is
                // written; the reads below find payload i through offsets[i].
                offsets.push_back(writer.frameOffset);
            }
        }
        // Built over the array after all eight frames are in it, and used by both read
        // measurements of this case.
        CImgIOOverMemBuffer volume(&array);
        CImgFrame reader;
        // The reader must have the writer's synchro and key to decode GOST frames. It is not told
        // the flags or the level.
        std::memcpy(reader.settings.synchro, material, 8);
        std::memcpy(reader.settings.key, material + 8, 32);
        readRate[c] = Measure([&](int i) {
            // Comparing the size and the last byte shows cheaply that decoding reached the end of
            // the right payload; it is not a full comparison.
            return reader.ReadFrame(&volume, offsets[size_t(i)], 0, &status) && reader.dataSize == kPayloadSize &&
                   reader.data[kPayloadSize - 1] == payloads[size_t(i)][kPayloadSize - 1];
        });
        std::printf("%-34s %10.0f %10.0f\n", cases[c].name, writeRate[c], readRate[c]);
        const uint8_t flags = cases[c].flags;
        // Picks the bare counterpart of the write. The CRC case and the combined one have none, so
        // they are not measured in turns and their pairs stay zero.
        const std::function<bool(int)>* bareWrite = flags == 0              ? &memcpyOp
                                                    : flags == FRAME_F_ZIP  ? &compressOp
                                                    : flags == FRAME_F_GOST ? &gcryptGostOp
                                                                            : nullptr;
        if (bareWrite != nullptr) {
            const std::function<bool(int)> frameWrite = [&](int i) {
                array.Remove(0, array.Count());
                CImgIOOverMemBuffer into(&array);
                writer.settings.flags = flags;
                writer.data = payloads[size_t(i)].data();
                writer.dataSize = kPayloadSize;
                return writer.WriteFrame(&into, &status);
            };
            const std::function<bool(int)> frameRead = [&](int i) {
                return reader.ReadFrame(&volume, offsets[size_t(i)], 0, &status) && reader.dataSize == kPayloadSize;
            };
            // Reads must be measured before writes: frameWrite empties the array that holds the
            // eight frames frameRead depends on. ZIP reads are held against uncompress, while
            // uncoded and GOST reads use the same bare operation as their writes.
            turnsRead[c] = MeasureInTurns(frameRead, flags == FRAME_F_ZIP ? uncompressOp : *bareWrite);
            turnsWrite[c] = MeasureInTurns(frameWrite, *bareWrite);
        }
    }
    // Closed after the loop because gcryptGostOp still uses the handle in the turns of the GOST
    // case.
    gcry_cipher_close(gost);
    std::printf("\n%-34s %10s %10s\n", "measured in turns", "frame MB/s", "bare MB/s");
    const char* turnNames[5][2] = {{"uncoded write / memcpy", "uncoded read / memcpy"},
                                   {},
                                   {"ZIP level 1 write / compress2", "ZIP level 1 read / uncompress"},
                                   {"GOST write / libgcrypt GOST", "GOST read / libgcrypt GOST"},
                                   {}};
    // Skips cases 1 and 4, whose names are null pointers and must not reach printf.
    for (int c : {0, 2, 3}) {
        std::printf("%-34s %10.0f %10.0f\n", turnNames[c][0], turnsWrite[c].first, turnsWrite[c].second);
        std::printf("%-34s %10.0f %10.0f\n", turnNames[c][1], turnsRead[c].first, turnsRead[c].second);
    }

    const Bar bars[] = {
        {"ZIP frame write vs compress2", turnsWrite[2].first, turnsWrite[2].second, 0.9},
        {"ZIP frame read vs uncompress", turnsRead[2].first, turnsRead[2].second, 0.9},
        {"GOST frame write vs libgcrypt GOST", turnsWrite[3].first, turnsWrite[3].second, 1.0},
        {"GOST frame read vs libgcrypt GOST", turnsRead[3].first, turnsRead[3].second, 1.0},
        {"uncoded frame write vs memcpy", turnsWrite[0].first, turnsWrite[0].second, 0.9},
        {"uncoded frame read vs memcpy", turnsRead[0].first, turnsRead[0].second, 0.9},
    };
    std::printf("\n%-38s %8s %6s %s\n", "bar", "ratio", "needs", "");
    bool allMet = true;
    for (const Bar& b : bars) {
        // A failed pair of {0, 0} gives ratio 0 here instead of a division by zero, and so counts
        // as not met.
        const double r = b.reference > 0 ? b.value / b.reference : 0;
        // Decided on the unrounded ratio: 0.896 against 0.9 prints as 90% of a needed 90% and is
        // still not met.
        const bool met = r >= b.fraction;
        allMet = allMet && met;
        std::printf("%-38s %7.0f%% %5.0f%% %s\n", b.what.c_str(), r * 100, b.fraction * 100, met ? "met" : "NOT MET");
    }
    // Exit status 2 means that all was measured but at least one bar was missed, and 1 that setup
    // or writing a frame failed.
    return allMet ? 0 : 2;
}
