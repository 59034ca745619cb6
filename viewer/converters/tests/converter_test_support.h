// Helpers of the converter tests: scratch folders, files, compound files
// made from streams, and pages parsed with libxml2's HTML parser.
#pragma once

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/code_pages.h"
#include "testsupport/file_bytes.h"

namespace converter_test {

using Bytes = std::vector<unsigned char>;

inline std::string ScratchFolder(const std::string& name)
{
    const char* root = std::getenv("TEST_TMPDIR");
    std::string base = root && *root ? root : "/tmp";
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string path =
        base + "/" + (info ? std::string(info->test_suite_name()) + "." + info->name() : "x") + "." + name;
    std::replace(path.begin() + static_cast<std::ptrdiff_t>(base.size()) + 1, path.end(), '/', '_');
    std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
    mkdir(path.c_str(), 0700);
    return path;
}

inline Bytes ReadBytes(const std::string& path) { return testsupport::ReadWholeFile<Bytes>(path); }

inline void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Whether an outside reader the test compares with is missing: under CI
// that is a failure (the reader's package is in scripts/packages.txt).
inline bool ReaderMissing(bool present, const char* what)
{
    if (present) return false;
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") ADD_FAILURE() << what << " is needed";
    return true;
}

// Whether the bytes are UTF-8 by the platform's strict decoder (no
// overlong form, no encoded surrogate, nothing cut short); the offset of the
// first bad byte in `at`.
inline bool IsStrictUtf8(const Bytes& bytes, size_t* at = nullptr)
{
    for (size_t i = 0; i < bytes.size();) {
        const Utf8Char c = DecodeUtf8(bytes.data() + i, bytes.size() - i);
        if (!c.valid) {
            if (at) *at = i;
            return false;
        }
        i += c.used;
    }
    return true;
}

inline std::string DataFile(const std::string& name) { return std::string(QM_CONVERTER_TESTDATA) + "/" + name; }

// Appends by resizing and copying (GCC 12 misjudges inserts after
// push_backs at -O3 and warns of overflows that are not there).
inline void AppendRaw(Bytes& b, const void* data, size_t n)
{
    if (n == 0) return;
    const size_t at = b.size();
    b.resize(at + n);
    std::memcpy(b.data() + at, data, n);
}
inline void Put16(Bytes& b, uint16_t v)
{
    const unsigned char bytes[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    AppendRaw(b, bytes, 2);
}
inline void Put32(Bytes& b, uint32_t v)
{
    unsigned char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
    AppendRaw(b, bytes, 4);
}
inline void Append(Bytes& b, const Bytes& more) { AppendRaw(b, more.data(), more.size()); }

// An Office record: version/instance, type, body.
inline Bytes Record(uint16_t version, uint16_t instance, uint16_t type, const Bytes& body)
{
    Bytes b;
    Put16(b, static_cast<uint16_t>((version & 0xF) | (instance << 4)));
    Put16(b, type);
    Put32(b, static_cast<uint32_t>(body.size()));
    Append(b, body);
    return b;
}

// A compound file (version 3, 512-byte sectors) holding the streams at its
// top level. Streams are padded with zeros to 4096 bytes, so none lives in
// the mini stream (zero bytes read as empty records).
inline Bytes CompoundFile(std::vector<std::pair<std::string, Bytes>> streams)
{
    constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSector = 0xFFFFFFFD;
    for (auto& s : streams)
        if (s.second.size() < 4096) s.second.resize(4096, 0);
    std::sort(streams.begin(), streams.end(), [](const auto& a, const auto& b) {
        if (a.first.size() != b.first.size()) return a.first.size() < b.first.size();
        std::string x = a.first, y = b.first;
        for (auto& c : x) c = static_cast<char>(toupper(c));
        for (auto& c : y) c = static_cast<char>(toupper(c));
        return x < y;
    });
    const uint32_t entries = static_cast<uint32_t>(streams.size()) + 1;
    const uint32_t dirSectors = (entries + 3) / 4;
    uint32_t dataSectors = 0;
    for (const auto& s : streams) dataSectors += static_cast<uint32_t>((s.second.size() + 511) / 512);
    uint32_t fatSectors = 1;
    while (fatSectors * 128 < fatSectors + dirSectors + dataSectors) ++fatSectors;
    std::vector<uint32_t> fat;
    for (uint32_t i = 0; i < fatSectors; ++i) fat.push_back(kFatSector);
    const uint32_t firstDir = static_cast<uint32_t>(fat.size());
    for (uint32_t i = 0; i < dirSectors; ++i) fat.push_back(i + 1 < dirSectors ? firstDir + i + 1 : kEnd);
    std::vector<uint32_t> starts;
    for (const auto& s : streams) {
        const uint32_t n = static_cast<uint32_t>((s.second.size() + 511) / 512);
        const uint32_t start = static_cast<uint32_t>(fat.size());
        starts.push_back(start);
        for (uint32_t i = 0; i < n; ++i) fat.push_back(i + 1 < n ? start + i + 1 : kEnd);
    }
    fat.resize(fatSectors * 128, kFree);

    Bytes out = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    out.resize(24, 0);
    Put16(out, 0x003E);
    Put16(out, 0x0003);
    Put16(out, 0xFFFE);
    Put16(out, 9);
    Put16(out, 6);
    out.resize(40, 0);
    Put32(out, 0);  // directory sectors (version 3)
    Put32(out, fatSectors);
    Put32(out, firstDir);
    Put32(out, 0);
    Put32(out, 4096);
    Put32(out, kEnd);
    Put32(out, 0);
    Put32(out, kEnd);
    Put32(out, 0);
    for (uint32_t i = 0; i < 109; ++i) Put32(out, i < fatSectors ? i : kFree);
    for (uint32_t v : fat) Put32(out, v);
    auto entry = [&](const std::string& name, uint8_t type, uint32_t right, uint32_t child, uint32_t start,
                     uint32_t size) {
        Bytes e;
        for (char c : name) Put16(e, static_cast<unsigned char>(c));
        e.resize(64, 0);
        Put16(e, static_cast<uint16_t>((name.size() + 1) * 2));
        e.push_back(type);
        e.push_back(1);  // black
        Put32(e, kFree);
        Put32(e, right);
        Put32(e, child);
        e.resize(116, 0);
        Put32(e, start);
        Put32(e, size);
        Put32(e, 0);
        Append(out, e);
    };
    entry("Root Entry", 5, kFree, streams.empty() ? kFree : 1, kEnd, 0);
    for (size_t i = 0; i < streams.size(); ++i)
        entry(streams[i].first, 2, i + 1 < streams.size() ? static_cast<uint32_t>(i + 2) : kFree, kFree, starts[i],
              static_cast<uint32_t>(streams[i].second.size()));
    out.resize(512 + size_t{fatSectors + dirSectors} * 512, 0);
    for (const auto& s : streams) {
        Append(out, s.second);
        out.resize((out.size() + 511) / 512 * 512, 0);
    }
    return out;
}

// A parsed page: every element with its attributes and its text.
struct HtmlElement {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string text;
};

inline void CollectElements(xmlNode* node, std::vector<HtmlElement>& out)
{
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            HtmlElement e;
            e.name = reinterpret_cast<const char*>(node->name);
            for (xmlAttr* a = node->properties; a; a = a->next) {
                xmlChar* v = xmlNodeListGetString(node->doc, a->children, 1);
                e.attributes[reinterpret_cast<const char*>(a->name)] = v ? reinterpret_cast<const char*>(v) : "";
                xmlFree(v);
            }
            xmlChar* t = xmlNodeGetContent(node);
            e.text = t ? reinterpret_cast<const char*>(t) : "";
            xmlFree(t);
            out.push_back(std::move(e));
        }
        CollectElements(node->children, out);
    }
}

// The page parsed by libxml2's forgiving HTML reader, its root handed to
// collect(root, out): what was collected, nothing for a page that does not
// parse.
template <class Item>
std::vector<Item> CollectFromHtmlFile(const std::string& path, void (*collect)(xmlNode*, std::vector<Item>&))
{
    std::vector<Item> out;
    htmlDocPtr doc = htmlReadFile(path.c_str(), "UTF-8", HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!doc) return out;
    collect(xmlDocGetRootElement(doc), out);
    xmlFreeDoc(doc);
    return out;
}

inline std::vector<HtmlElement> ParseHtmlFile(const std::string& path)
{
    return CollectFromHtmlFile(path, &CollectElements);
}

inline std::vector<HtmlElement> ElementsNamed(const std::vector<HtmlElement>& all, const std::string& name)
{
    std::vector<HtmlElement> out;
    for (const auto& e : all)
        if (e.name == name) out.push_back(e);
    return out;
}

}  // namespace converter_test
