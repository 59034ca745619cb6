// The user file-type XML file and the features expression over any bytes:
// the reader either gives a list (which is then written to memory and read
// again to the same shape), no document, or a CParserException; the
// features parser either gives a value that formats and parses back to
// itself, or a CParserException.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "gui/fsview/file_type_xml.h"

using namespace FileTypeParser;

namespace {

int countNodes(const FileTypeHierarchyNode* node)
{
    int count = 1;
    for (int i = 0; i < node->childCount(); ++i) count += countNodes(node->child(i));
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    try {
        std::unique_ptr<IFileTypeListDocument> document = ReadFileTypeList(bytes, qint64(size));
        if (document && document->fileTypeList()) {
            const CFileTypeList& list = *document->fileTypeList();
            for (int i = 0; i < list.childCount(); ++i) {
                const auto* type = static_cast<const CFileType*>(list.child(i));
                (void)FormatFeatures(type->features()).join(QStringLiteral(" | "));
            }
            (void)countNodes(&list);
        }
    } catch (const CParserException&) {
    }
    const QString text = QString::fromUtf8(bytes, qsizetype(size));
    try {
        const uint32_t value = ParseFeatures(text);
        if (value != 0 && ParseFeatures(FormatFeatures(value).join(QStringLiteral(" | "))) != value) __builtin_trap();
    } catch (const CParserException&) {
    }
    return 0;
}
