// The user file-type XML file: root "FileTypeList", versions "1.0" and "2.0"
// read, "2.0" written. Reading goes in two stages: expat turns the bytes into
// a small element tree (CXmlElement), which is then walked into a
// CFileTypeList. The file is outside input: expat runs without external
// entities and with its amplification limits, and the tree builder refuses
// elements nested deeper than kMaxXmlDepth, so that no file can exhaust the
// stack of the recursive readers.
#pragma once

#include <QMap>
#include <QString>

#include <memory>
#include <vector>

#include "gui/fsview/file_type_list.h"
#include "gui/vfs/virtual_path.h"

class QXmlStreamWriter;
struct XML_ParserStruct;

namespace FileTypeParser {

// Far beyond any real file: a root, a type, Begin/End and 60 nested groups.
constexpr int kMaxXmlDepth = 64;

struct CXmlElement {
    QString name;
    QString text;
    QMap<QString, QString> attributes;
    std::vector<std::shared_ptr<CXmlElement>> children;
};

// The handler of expat's callbacks; every one does nothing here.
class CExpatHandler {
public:
    virtual ~CExpatHandler() = default;
    virtual void onParserCreated(XML_ParserStruct* parser);
    virtual void startElement(const char* name, const char** attributes);
    virtual void endElement(const char* name);
    virtual void characterData(const char* text, int length);
    virtual void processingInstruction(const char* target, const char* data);
    virtual void comment(const char* data);
    virtual void startCdataSection();
    virtual void endCdataSection();
    virtual void defaultData(const char* text, int length);
    virtual bool unknownEncoding(const char* name);
    virtual void startNamespaceDecl(const char* prefix, const char* uri);
    virtual void endNamespaceDecl(const char* prefix);
    virtual void xmlDecl(const char* version, const char* encoding, int standalone);
    virtual void startDoctypeDecl(const char* name, const char* systemId, const char* publicId, int hasInternalSubset);
    virtual void endDoctypeDecl();
};

// One expat parser over a handler it does not own.
class CExpatParser {
public:
    explicit CExpatParser(CExpatHandler* handler) : m_handler(handler) {}
    ~CExpatParser() { destroy(); }
    CExpatParser(const CExpatParser&) = delete;
    CExpatParser& operator=(const CExpatParser&) = delete;

    // encoding null: the document's own declaration and byte-order mark.
    bool create(const char* encoding = nullptr);
    bool parse(const char* data, int length, bool isFinal);
    void destroy();
    // Stops the parse from inside a callback; parse then answers false.
    void abort();

    void enableElementHandler(bool on);
    void enableCharacterDataHandler(bool on);
    void enableProcessingInstructionHandler(bool on);
    void enableCommentHandler(bool on);
    void enableCdataSectionHandler(bool on);
    void enableDefaultHandler(bool on, bool expandEntities);
    void enableUnknownEncodingHandler(bool on);
    void enableNamespaceDeclHandler(bool on);
    void enableXmlDeclHandler(bool on);
    void enableDoctypeDeclHandler(bool on);

    int errorCode() const;
    QString errorText() const;
    long errorLine() const;
    long errorColumn() const;

private:
    XML_ParserStruct* m_parser = nullptr;
    CExpatHandler* m_handler;
};

// Builds the element tree; refuses nesting beyond kMaxXmlDepth.
class CXmlTreeBuilder : public CExpatHandler {
public:
    void setParser(CExpatParser* parser) { m_parser = parser; }
    void startElement(const char* name, const char** attributes) override;
    void endElement(const char* name) override;
    void characterData(const char* text, int length) override;
    std::shared_ptr<CXmlElement> current() const { return m_current; }

private:
    CExpatParser* m_parser = nullptr;
    std::shared_ptr<CXmlElement> m_current;
    std::vector<std::shared_ptr<CXmlElement>> m_stack;
};

class IFileTypeListDocument {
public:
    virtual ~IFileTypeListDocument() = default;
    virtual std::shared_ptr<CFileTypeList> fileTypeList() const = 0;
};

class CFileTypeListDocument : public IFileTypeListDocument {
public:
    std::shared_ptr<CFileTypeList> fileTypeList() const override { return m_list; }
    // Throws CParserException; false for an unsupported version.
    bool LoadFileTypeList(const CXmlElement& root);

private:
    std::shared_ptr<CFileTypeList> m_list;
};

bool ParseXmlTree(const char* bytes, qint64 count, std::shared_ptr<CXmlElement>& root);
// Null when the bytes are not well-formed XML (or nest too deeply); the
// document's list is null for an unsupported version. Throws
// CParserException.
std::unique_ptr<IFileTypeListDocument> ReadFileTypeList(const char* bytes, qint64 count);

bool saveUserFileTypes(const VirtualPathPtr& path, const std::shared_ptr<CFileTypeList>& list);
// mode 0 Begin, 1 End, 2 a nested group.
void writeSignatureGroup(QXmlStreamWriter& writer, const CSignatureGroup& group, int mode);

}  // namespace FileTypeParser
