// Helpers of the Office Open XML and PDF converter tests: zip packages
// made in the test, the fixture script, a listener that must see no
// connection, and the cells of a parsed page.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "viewer/converters/memory_file.h"
#include "viewer/converters/tests/converter_test_support.h"

namespace converter_test {

using PackageEntries = std::vector<std::pair<std::string, std::string>>;

// A zip package of the entries, written with minizip.
inline Bytes MakePackage(const std::string& scratch, const PackageEntries& entries)
{
    const std::string path = scratch + "/package.zip";
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    EXPECT_NE(zip, nullptr);
    for (const auto& [name, content] : entries) {
        zip_fileinfo info{};
        EXPECT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0),
                  ZIP_OK);
        zipWriteInFileInZip(zip, content.data(), static_cast<unsigned>(content.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    Bytes bytes = ReadBytes(path);
    unlink(path.c_str());
    return bytes;
}

inline bool HavePythonModule(const char* module)
{
    const std::string command = std::string("/usr/bin/python3 -c 'import ") + module + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

inline bool HaveProgram(const char* name)
{
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Runs the fixture script for `kind` into `out`; its standard output.
inline std::string MakeFixture(const std::string& kind, const std::string& out)
{
    const std::string listing = out + ".txt";
    const std::string command =
        "/usr/bin/python3 " + DataFile("make_document_fixtures.py") + " " + kind + " '" + out + "' > '" + listing + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const Bytes text = ReadBytes(listing);
    return std::string(text.begin(), text.end());
}

// A package conversion into "out" below a scratch folder.
struct PackageConversion {
    int result = 0;
    std::string folder;
    std::string page;
};

using PackageDriver = int (*)(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath);

inline PackageConversion ConvertPackage(PackageDriver driver, const std::string& scratch, const Bytes& package)
{
    PackageConversion c;
    c.folder = scratch + "/out";
    mkdir(c.folder.c_str(), 0700);
    CMemoryFile file(package);
    c.result = driver(&file, "test.html", c.folder.c_str(), c.page);
    return c;
}

// A TCP listener on 127.0.0.1 that a hostile document names; the test
// checks that nothing connected to it.
class Listener {
public:
    Listener()
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(m_fd, 4), 0);
        socklen_t length = sizeof address;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { close(m_fd); }
    int Port() const { return m_port; }
    bool Connected() const
    {
        const int c = accept(m_fd, nullptr, nullptr);
        if (c < 0) return false;
        close(c);
        return true;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// The texts of a page's table cells, row by row, without the no-break
// spaces every cell starts with.
inline std::string WithoutNbsp(std::string text)
{
    for (size_t at; (at = text.find("\xC2\xA0")) != std::string::npos;) text.erase(at, 2);
    for (size_t at; (at = text.find("&nbsp")) != std::string::npos;) text.erase(at, 5);
    return text;
}

using PageTable = std::vector<std::vector<std::string>>;

inline void CollectTables(xmlNode* node, std::vector<PageTable>& out)
{
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        if (std::string(reinterpret_cast<const char*>(node->name)) == "table") {
            PageTable& table = out.emplace_back();
            for (xmlNode* tr = node->children; tr; tr = tr->next) {
                if (tr->type != XML_ELEMENT_NODE) continue;
                auto& row = table.emplace_back();
                for (xmlNode* td = tr->children; td; td = td->next) {
                    if (td->type != XML_ELEMENT_NODE) continue;
                    xmlChar* t = xmlNodeGetContent(td);
                    row.push_back(WithoutNbsp(t ? reinterpret_cast<const char*>(t) : ""));
                    xmlFree(t);
                }
            }
            continue;
        }
        CollectTables(node->children, out);
    }
}

// The tables of a page: rows of cell texts.
inline std::vector<PageTable> ParseTables(const std::string& path) { return CollectFromHtmlFile(path, &CollectTables); }

}  // namespace converter_test
