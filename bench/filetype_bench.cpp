// filetype_bench: the raw-scan recogniser over a disk image, beside foremost
// and photorec carving the same image.
//
//   filetype_bench <samples folder> [size in MiB (default 1024)]
//
// The image is random bytes with real samples (JPEG, PNG, TIFF, ZIP, PDF,
// MP3, WAV, OLE) at 512-aligned offsets and runs of zeros, 0xFF bytes and
// text; the samples folder is made by testdata/make_filetype_samples.py. One
// thread calls Recognize at every 512-byte step with the span running to
// the end of its 128 KiB block plus 8 KiB, as the scanner's double buffer
// gives it. The image is written to $TMPDIR (or /tmp) and read once, so the
// carvers read it from the page cache; each tool's wall time is measured
// in this same run.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/filetypes/file_type_recognizer.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/filetypes/tests/sample_type_rows.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double TimeCommand(const std::string& command)
{
    const auto start = Clock::now();
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    const double seconds = Seconds(start);
    return rc == 0 ? seconds : -seconds;
}

std::vector<uint8_t> MinimalOle()
{
    std::vector<uint8_t> ole(4096, 0);
    const uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(ole.data(), magic, 8);
    ole[0x1E] = 9;
    return ole;
}

std::vector<uint8_t> MinimalPdf()
{
    const std::string text =
        "%PDF-1.4\n1 0 obj\n<</Linearized 1/L 400/O 3/E 200/N 1/T 300/H [100 50]>>\nendobj\n"
        "2 0 obj <</Type/Catalog/Pages 3 0 R>> endobj\ntrailer <</Root 2 0 R>>\n%%EOF\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <samples folder> [MiB]\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    const uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
    const uint64_t size = mib << 20;

    std::vector<std::vector<uint8_t>> samples;
    for (const char* name :
         {"plain.jpg", "exif.jpg", "plain.png", "canon.tif", "plain.zip", "word.docx", "tone.mp3", "tone.wav"}) {
        samples.push_back(ReadAll(folder + name));
        if (samples.back().empty()) {
            std::fprintf(stderr, "missing sample %s%s\n", folder.c_str(), name);
            return 2;
        }
    }
    samples.push_back(MinimalPdf());
    samples.push_back(MinimalOle());

    std::vector<uint8_t> image(size);
    std::mt19937_64 random(2024);
    for (uint64_t i = 0; i + 8 <= size; i += 8) {
        const uint64_t v = random();
        std::memcpy(&image[i], &v, 8);
    }
    const std::string text = "The quick brown fox jumps over the lazy dog; plain text for the scanner.\r\n";
    uint64_t planted = 0;
    for (uint64_t at = 4096, n = 0; at + (1 << 20) < size; at += (1 << 20) + 512 * (random() % 64), ++n) {
        at &= ~uint64_t(511);
        const uint32_t kind = n % (samples.size() + 3);
        if (kind < samples.size()) {
            std::memcpy(&image[at], samples[kind].data(), samples[kind].size());
            ++planted;
        } else if (kind == samples.size()) {
            std::memset(&image[at], 0, 256 * 1024);
        } else if (kind == samples.size() + 1) {
            std::memset(&image[at], 0xFF, 256 * 1024);
        } else {
            for (uint64_t k = 0; k < 64 * 1024; k += text.size()) std::memcpy(&image[at + k], text.data(), text.size());
        }
    }

    const uint32_t rows = RegisterSampleTypes();
    const CRFileTypesRecognizer* recognizer = GetFileTypesRecognizer(1);
    constexpr uint64_t kBlock = 128 * 1024, kOverlap = 8 * 1024;
    uint64_t found = 0;
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        found = 0;
        const auto start = Clock::now();
        for (uint64_t at = 0; at < size; at += 512) {
            const uint64_t blockEnd = (at / kBlock + 1) * kBlock + kOverlap;
            const uint64_t end = blockEnd < size ? blockEnd : size;
            FileTypeMatch match;
            if (recognizer->Recognize(CBufRef(static_cast<const void*>(&image[at]), uint32_t(end - at)), &match) !=
                nullptr)
                ++found;
        }
        const double seconds = Seconds(start);
        if (seconds < best) best = seconds;
    }
    const double ours = double(size) / 1e6 / best;
    std::printf("recogniser: %u types, %llu starts found (%llu samples planted), %.1f MB/s\n", rows,
                static_cast<unsigned long long>(found), static_cast<unsigned long long>(planted), ours);

    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = std::string(tmp != nullptr ? tmp : "/tmp") + "/quillmend-filetype-bench";
    std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
    const std::string path = dir + "/image.dd";
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    std::system(("cat " + path + " > /dev/null").c_str());
    const double foremost = TimeCommand("foremost -q -i " + path + " -o " + dir + "/foremost");
    // photorec writes its log into the current folder and wants its output
    // folder's parent to exist.
    const double photorec =
        TimeCommand("mkdir -p " + dir + "/photorec && cd " + dir + "/photorec && photorec /log /d " + dir +
                    "/photorec/out /cmd " + path + " partition_none,fileopt,everything,enable,search");
    auto report = [&](const char* name, double seconds) {
        if (seconds <= 0) {
            std::printf("%-10s failed or missing (%.1f s)\n", name, -seconds);
            return;
        }
        const double rate = double(size) / 1e6 / seconds;
        std::printf("%-10s %.1f MB/s (%.1f s); recogniser / %s = %.1fx\n", name, rate, seconds, name, ours / rate);
    };
    report("foremost", foremost);
    report("photorec", photorec);
    std::system(("tail -3 " + dir + "/photorec/photorec.log").c_str());
    std::system(("rm -rf " + dir).c_str());
    return 0;
}
