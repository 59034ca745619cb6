/*
 * Loads and saves user file types as XML. On a load, ReadFileTypeList has ParseXmlTree grow an
 * element tree: free callback functions recover the handler from expat's user data, and the tree
 * builder turns their events into nodes. LoadFileTypeList then picks readType1 or readType2 by the
 * root's version. A missing required attribute leaves through all these levels as a
 * CParserException, while a malformed number falls back to a default. On a save, saveUserFileTypes
 * streams the list to the file, with writeSignatureGroup emitting the nesting that readGroup2
 * understands. A parser must be created before its handlers are enabled, since the enable calls do
 * nothing without one.
 */
#include "gui/fsview/file_type_xml.h"

#include <expat.h>

#include <QXmlStreamWriter>

#include "gui/vfs/vfs_file.h"

namespace FileTypeParser {

namespace {

// The keywords of the format.
const QString kFileTypeList = QStringLiteral("FileTypeList");
const QString kFileType = QStringLiteral("FileType");
const QString kBegin = QStringLiteral("Begin");
const QString kEnd = QStringLiteral("End");
const QString kAnd = QStringLiteral("AND");
const QString kOr = QStringLiteral("OR");
const QString kSignature = QStringLiteral("Signature");
const QString kVersion = QStringLiteral("version");
const QString kId = QStringLiteral("id");
const QString kGroup = QStringLiteral("group");
const QString kDescription = QStringLiteral("description");
const QString kFeatures = QStringLiteral("features");
const QString kExtension = QStringLiteral("extension");
const QString kCombine = QStringLiteral("combine");
const QString kOffset = QStringLiteral("offset");
const QString kFrom = QStringLiteral("from");
const QString kTo = QStringLiteral("to");
const QString kCount = QStringLiteral("count");
// Same spelling as kFrom with another meaning: in version 1 the attribute holds the word "end" to
// choose the end group, in version 2 it holds the first offset of a range.
const QString kFromEnd = QStringLiteral("from");

// The cast is valid only because the pointer given to expat is a CExpatHandler*, the type of
// m_handler. Registering a pointer to a derived class without converting it first would break
// this.
CExpatHandler* handlerOf(void* userData) { return static_cast<CExpatHandler*>(userData); }

void XMLCALL onStart(void* u, const XML_Char* name, const XML_Char** atts) { handlerOf(u)->startElement(name, atts); }
void XMLCALL onEnd(void* u, const XML_Char* name) { handlerOf(u)->endElement(name); }
void XMLCALL onText(void* u, const XML_Char* s, int len) { handlerOf(u)->characterData(s, len); }
void XMLCALL onPi(void* u, const XML_Char* t, const XML_Char* d) { handlerOf(u)->processingInstruction(t, d); }
void XMLCALL onComment(void* u, const XML_Char* d) { handlerOf(u)->comment(d); }
void XMLCALL onCdataStart(void* u) { handlerOf(u)->startCdataSection(); }
void XMLCALL onCdataEnd(void* u) { handlerOf(u)->endCdataSection(); }
void XMLCALL onDefault(void* u, const XML_Char* s, int len) { handlerOf(u)->defaultData(s, len); }
int XMLCALL onUnknownEncoding(void* u, const XML_Char* name, XML_Encoding*)
{
    // An error status makes expat fail the document with an unknown-encoding error.
    return handlerOf(u)->unknownEncoding(name) ? XML_STATUS_OK : XML_STATUS_ERROR;
}
void XMLCALL onNsStart(void* u, const XML_Char* p, const XML_Char* uri) { handlerOf(u)->startNamespaceDecl(p, uri); }
void XMLCALL onNsEnd(void* u, const XML_Char* p) { handlerOf(u)->endNamespaceDecl(p); }
void XMLCALL onXmlDecl(void* u, const XML_Char* v, const XML_Char* e, int s) { handlerOf(u)->xmlDecl(v, e, s); }
void XMLCALL onDoctypeStart(void* u, const XML_Char* n, const XML_Char* s, const XML_Char* p, int i)
{
    handlerOf(u)->startDoctypeDecl(n, s, p, i);
}
void XMLCALL onDoctypeEnd(void* u) { handlerOf(u)->endDoctypeDecl(); }

// A missing attribute comes back as an empty string, so the readers cannot tell it from one
// written as "".
QString attribute(const CXmlElement& element, const QString& name) { return element.attributes.value(name); }

// Present and not empty.
bool hasAttribute(const CXmlElement& element, const QString& name) { return !attribute(element, name).isEmpty(); }

[[noreturn]] void missingAttribute(const QString& name)
{
    throw CParserException(QStringLiteral("Attribute ") + name + QStringLiteral(" not found"));
}

// The fallback covers a missing, empty or malformed number alike. It is assigned again after a
// failed scan so that the result does not depend on what the scanner left in value.
int32_t signedAttribute(const CXmlElement& element, const QString& name, int32_t fallback)
{
    int32_t value = fallback;
    if (!ScanSignedNumber(attribute(element, name), value)) value = fallback;
    return value;
}

// Shared by both format versions. The id and the group must be present and not empty, or the
// exception ends the whole load, not just this type. An id that is present but not a number
// becomes 0.
void readTypeAttributes(const CXmlElement& element, CFileType& type)
{
    if (!hasAttribute(element, kId)) missingAttribute(kId);
    uint32_t id = 0;
    if (!ScanUnsignedNumber(attribute(element, kId), id)) id = 0;
    type.setId(id);
    if (!hasAttribute(element, kGroup)) missingAttribute(kGroup);
    type.setGroup(attribute(element, kGroup));
    type.setDescription(attribute(element, kDescription));
    QString extension = attribute(element, kExtension);
    // Only the first of several extensions is kept: "jpg|jpeg" becomes "jpg".
    const qsizetype bar = extension.indexOf(u'|');
    if (bar >= 0) extension.truncate(bar);
    type.setExtension(extension);
    const QString features = attribute(element, kFeatures);
    type.setFeatures(features.isEmpty() ? 0 : ParseFeatures(features));
}

// A version-2 group: nested groups first, then signatures, whatever their
// order in the file. The depth is bounded by the tree builder.
void readGroup2(const CXmlElement& element, CSignatureGroup& group)
{
    for (const auto& child : element.children) {
        if (child->name != kAnd && child->name != kOr) continue;
        auto sub = std::make_shared<CSignatureGroup>(&group, 0, child->name == kOr);
        // The subgroup is filled before it is tested, so emptiness spreads upwards: a group that
        // holds nothing but empty groups is itself dropped.
        readGroup2(*child, *sub);
        if (!sub->empty()) group.appendSubgroup(sub);
    }
    for (const auto& child : element.children) {
        if (child->name != kSignature) continue;
        int32_t from = 0;
        int32_t to = 0;
        // An offset wins over a range. offset="5" gives 5 to 5, from="0" to="512" gives 0 to 512,
        // and with neither the signature stays at 0 to 0. A from without a to throws.
        if (hasAttribute(*child, kOffset)) {
            from = signedAttribute(*child, kOffset, 0);
            to = from;
        } else if (hasAttribute(*child, kFrom)) {
            from = signedAttribute(*child, kFrom, 0);
            if (!hasAttribute(*child, kTo)) missingAttribute(kTo);
            to = signedAttribute(*child, kTo, 0);
        }
        auto signature = std::make_shared<CSignature>();
        signature->setRange(from, to);
        signature->setBytes(DecodeByteText(child->text));
        // A signature whose text decodes to no bytes is left out, so it cannot keep an otherwise
        // empty group alive.
        if (signature->length() != 0) group.appendSignature(signature);
    }
}

// Reads a type whose signatures sit in Begin and End elements. False means the type is to be
// dropped; the caller then goes on with the next one.
bool readType2(const CXmlElement& element, CFileType& type)
{
    for (const auto& child : element.children) {
        const bool isBegin = child->name == kBegin;
        if (!isBegin && child->name != kEnd) continue;
        // A second Begin or End refuses the type, but only if the earlier one held something: an
        // empty group is never stored, so a later one may still take its place. This return comes
        // before the attributes are read, so such a type does not throw for a missing id.
        if (isBegin ? type.beginGroup() != nullptr : type.endGroup() != nullptr) return false;
        const QString combine = attribute(*child, kCombine);
        // Just these two spellings select OR. Any other value, "Or" or a missing attribute
        // included, gives an AND group.
        auto group = std::make_shared<CSignatureGroup>(
            &type, isBegin ? 1 : 2, combine == QLatin1String("OR") || combine == QLatin1String("or"));
        readGroup2(*child, *group);
        if (group->empty()) continue;
        if (isBegin)
            type.setBeginGroup(group);
        else
            type.setEndGroup(group);
    }
    // Both groups must exist from here on: the row assignments below dereference them. This fills
    // in a side that was absent or empty in the file.
    if (!type.beginGroup()) type.createBeginGroup();
    if (!type.endGroup()) type.createEndGroup();
    type.beginGroup()->row = 0;
    type.endGroup()->row = 1;
    readTypeAttributes(element, type);
    return true;
}

// Reads the flat version-1 form, in which Signature elements stand directly under the type. They
// are sorted into a begin and an end group, both AND, so each signature, or each set of
// alternatives, is one condition of its group.
bool readType1(const CXmlElement& element, CFileType& type)
{
    auto begin = std::make_shared<CSignatureGroup>(&type, 1, false);
    auto end = std::make_shared<CSignatureGroup>(&type, 2, false);
    for (const auto& child : element.children) {
        if (child->name != kSignature) continue;
        const int32_t offset = signedAttribute(*child, kOffset, 0);
        CSignatureGroup& target = attribute(*child, kFromEnd) == QLatin1String("end") ? *end : *begin;
        // A missing or malformed count means one pattern.
        uint32_t countValue = 1;
        if (hasAttribute(*child, kCount) && !ScanUnsignedNumber(attribute(*child, kCount), countValue)) countValue = 1;
        const auto count = uint16_t(countValue);
        const QByteArray pattern = DecodeByteText(child->text);
        const auto total = uint64_t(pattern.size());
        if (count == 0) continue;
        // The pattern is count pieces of equal length run together. 8 bytes with count 4 give a
        // length of 2 and pass the check below; 7 bytes with count 2 give 3, and 3 * 2 is not 7,
        // so the signature is skipped. With count 1, 70000 bytes are cut to 4464 by the 16-bit
        // cast and are refused by the same check.
        const uint16_t length = count < 2 ? uint16_t(total) : uint16_t(total / count);
        // Also refuses patterns whose pieces do not fit the 16-bit length.
        if (uint64_t(length) * count != total) continue;
        if (count == 1) {
            auto signature = std::make_shared<CSignature>();
            signature->setRange(offset, offset);
            signature->setBytes(pattern);
            target.appendSignature(signature);
            continue;
        }
        // Several pieces become one nested OR group at the same offset, so that any of them
        // satisfies what counts as a single condition in the AND group around it.
        auto alternatives = std::make_shared<CSignatureGroup>(&target, 0, true);
        for (uint16_t i = 0; i < count; ++i) {
            auto signature = std::make_shared<CSignature>();
            signature->setRange(offset, offset);
            // Piece i starts at i * length: with length 2, piece 3 covers bytes 6 and 7. The index
            // is widened first so that the product is computed in qsizetype.
            signature->setBytes(pattern.mid(qsizetype(i) * length, length));
            alternatives->appendSignature(signature);
        }
        target.appendSubgroup(alternatives);
    }
    begin->row = 0;
    end->row = 1;
    type.setBeginGroup(begin);
    type.setEndGroup(end);
    readTypeAttributes(element, type);
    return true;
}

}  // namespace

// These empty defaults let a handler override just the events it needs, as the tree builder does
// with three of them.
void CExpatHandler::onParserCreated(XML_ParserStruct*) {}
void CExpatHandler::startElement(const char*, const char**) {}
void CExpatHandler::endElement(const char*) {}
void CExpatHandler::characterData(const char*, int) {}
void CExpatHandler::processingInstruction(const char*, const char*) {}
void CExpatHandler::comment(const char*) {}
void CExpatHandler::startCdataSection() {}
void CExpatHandler::endCdataSection() {}
void CExpatHandler::defaultData(const char*, int) {}
// Refusing is the default, so a document in an encoding expat does not know fails to parse unless
// a handler overrides this.
bool CExpatHandler::unknownEncoding(const char*) { return false; }
void CExpatHandler::startNamespaceDecl(const char*, const char*) {}
void CExpatHandler::endNamespaceDecl(const char*) {}
void CExpatHandler::xmlDecl(const char*, const char*, int) {}
void CExpatHandler::startDoctypeDecl(const char*, const char*, const char*, int) {}
void CExpatHandler::endDoctypeDecl() {}

bool CExpatParser::create(const char* encoding)
{
    // Frees an earlier parser, so create can be called again. The new parser starts with no
    // handlers, and those wanted must be enabled anew.
    destroy();
    m_parser = XML_ParserCreate(encoding);
    if (m_parser == nullptr) return false;
    // No external entity is ever read: parameter entities are not parsed
    // and no external-entity handler is set.
    XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
    m_handler->onParserCreated(m_parser);
    // Expat passes this pointer to the callbacks, and handlerOf depends on it, so it has to be set
    // before the first parse call.
    XML_SetUserData(m_parser, m_handler);
    return true;
}

bool CExpatParser::parse(const char* data, int length, bool isFinal)
{
    if (m_parser == nullptr) return false;
    // A stop requested through abort also ends here as an error status, not just malformed XML.
    return XML_Parse(m_parser, data, length, isFinal ? 1 : 0) == XML_STATUS_OK;
}

void CExpatParser::destroy()
{
    if (m_parser != nullptr) XML_ParserFree(m_parser);
    m_parser = nullptr;
}

// Stops for good: XML_FALSE makes the stop final, so the parser cannot be resumed. Expat may still
// deliver a few pending callbacks after this call.
void CExpatParser::abort()
{
    if (m_parser != nullptr) XML_StopParser(m_parser, XML_FALSE);
}

void CExpatParser::enableElementHandler(bool on)
{
    if (m_parser) XML_SetElementHandler(m_parser, on ? onStart : nullptr, on ? onEnd : nullptr);
}
void CExpatParser::enableCharacterDataHandler(bool on)
{
    if (m_parser) XML_SetCharacterDataHandler(m_parser, on ? onText : nullptr);
}
void CExpatParser::enableProcessingInstructionHandler(bool on)
{
    if (m_parser) XML_SetProcessingInstructionHandler(m_parser, on ? onPi : nullptr);
}
void CExpatParser::enableCommentHandler(bool on)
{
    if (m_parser) XML_SetCommentHandler(m_parser, on ? onComment : nullptr);
}
void CExpatParser::enableCdataSectionHandler(bool on)
{
    if (m_parser) XML_SetCdataSectionHandler(m_parser, on ? onCdataStart : nullptr, on ? onCdataEnd : nullptr);
}
void CExpatParser::enableDefaultHandler(bool on, bool expandEntities)
{
    if (!m_parser) return;
    // The plain default handler also turns off the expansion of internal entities, whose
    // references then reach defaultData as written. The Expand variant leaves expansion on.
    if (expandEntities)
        XML_SetDefaultHandlerExpand(m_parser, on ? onDefault : nullptr);
    else
        XML_SetDefaultHandler(m_parser, on ? onDefault : nullptr);
}
void CExpatParser::enableUnknownEncodingHandler(bool on)
{
    // Expat keeps a separate data pointer for this callback and does not use the general user
    // data, so the handler is passed here again.
    if (m_parser) XML_SetUnknownEncodingHandler(m_parser, on ? onUnknownEncoding : nullptr, m_handler);
}
void CExpatParser::enableNamespaceDeclHandler(bool on)
{
    if (m_parser) XML_SetNamespaceDeclHandler(m_parser, on ? onNsStart : nullptr, on ? onNsEnd : nullptr);
}
void CExpatParser::enableXmlDeclHandler(bool on)
{
    if (m_parser) XML_SetXmlDeclHandler(m_parser, on ? onXmlDecl : nullptr);
}
void CExpatParser::enableDoctypeDeclHandler(bool on)
{
    if (m_parser) XML_SetDoctypeDeclHandler(m_parser, on ? onDoctypeStart : nullptr, on ? onDoctypeEnd : nullptr);
}

// The error calls read the live parser, so they must come before destroy. Without a parser the
// answer is 0, the value of XML_ERROR_NONE.
int CExpatParser::errorCode() const { return m_parser ? int(XML_GetErrorCode(m_parser)) : 0; }
QString CExpatParser::errorText() const
{
    return m_parser ? QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(m_parser))) : QString();
}
long CExpatParser::errorLine() const { return m_parser ? long(XML_GetCurrentLineNumber(m_parser)) : 0; }
long CExpatParser::errorColumn() const { return m_parser ? long(XML_GetCurrentColumnNumber(m_parser)) : 0; }

void CXmlTreeBuilder::startElement(const char* name, const char** attributes)
{
    // The stack holds the ancestors of m_current but not m_current itself. When an element at
    // depth 64 starts, 62 entries are stacked and it is accepted; at depth 65 there are 63, and 63
    // + 1 reaches the limit.
    if (m_stack.size() + 1 >= size_t(kMaxXmlDepth)) {
        if (m_parser) m_parser->abort();
        return;
    }
    auto element = std::make_shared<CXmlElement>();
    element->name = QString::fromUtf8(name);
    // Expat hands over names and values in alternation, ended by a null pointer.
    for (const char** a = attributes; a != nullptr && a[0] != nullptr && a[1] != nullptr; a += 2)
        element->attributes.insert(QString::fromUtf8(a[0]), QString::fromUtf8(a[1]));
    // The open element becomes an ancestor. For the root there is none, so the stack stays empty
    // until the first nested element starts.
    if (m_current) m_stack.push_back(m_current);
    m_current = std::move(element);
}

void CXmlTreeBuilder::endElement(const char*)
{
    // An empty stack means the root has closed. It stays in m_current, where current() finds the
    // finished tree.
    if (m_stack.empty()) return;
    std::shared_ptr<CXmlElement> top = m_stack.back();
    // An element joins its parent when it ends, not when it starts, so children keep the order of
    // the document.
    top->children.push_back(m_current);
    m_current = std::move(top);
    m_stack.pop_back();
}

void CXmlTreeBuilder::characterData(const char* text, int length)
{
    // Expat may deliver one run of text in several calls, so pieces are appended. Text on both
    // sides of a child element ends up joined in the parent.
    if (m_current && length > 0) m_current->text += QString::fromUtf8(text, length);
}

bool ParseXmlTree(const char* bytes, qint64 count, std::shared_ptr<CXmlElement>& root)
{
    root.reset();
    // XML_Parse takes its length as an int, so larger input is refused before the cast below. A
    // null pointer is accepted only with a count of zero.
    if (count < 0 || count > qint64(INT32_MAX) || (bytes == nullptr && count != 0)) return false;
    // The parser keeps a raw pointer to the builder. Declared second, it is destroyed first and
    // never outlives its handler.
    CXmlTreeBuilder builder;
    CExpatParser parser(&builder);
    // Without this link the builder could not stop the parse at the depth limit.
    builder.setParser(&parser);
    if (!parser.create()) return false;
    parser.enableElementHandler(true);
    parser.enableCharacterDataHandler(true);
    if (!parser.parse(bytes, int(count), true)) return false;
    // The tree is handed out only after a full, successful parse; on any failure root stays null,
    // as reset at the top.
    root = builder.current();
    return root != nullptr;
}

bool CFileTypeListDocument::LoadFileTypeList(const CXmlElement& root)
{
    // Cleared first and assigned again only at the end, so an exception or an unsupported version
    // leaves no list, neither the previous one nor a half-read one.
    m_list.reset();
    if (root.name != kFileTypeList) throw CParserException(QStringLiteral("Root element is not <FileTypeList>"));
    auto list = std::make_shared<CFileTypeList>();
    list->clear();
    const QString version = attribute(root, kVersion);
    int formatVersion = 0;
    // A root without a version is read as 1.0. The comparison is exact, so "2" or "1.1" is
    // unsupported.
    if (version.isEmpty() || version == QLatin1String("1.0"))
        formatVersion = 1;
    else if (version == QLatin1String("2.0"))
        formatVersion = 2;
    else
        return false;
    list->setFormatVersion(formatVersion);
    for (const auto& child : root.children) {
        if (child->name != kFileType) continue;
        auto type = std::make_shared<CFileType>();
        // A raw pointer back to the owner: the list holds the type, so the type must not be used
        // through this link once the list is gone.
        type->parent = list.get();
        const bool taken = formatVersion == 2 ? readType2(*child, *type) : readType1(*child, *type);
        if (taken) list->appendFileType(type);
    }
    m_list = list;
    return true;
}

std::unique_ptr<IFileTypeListDocument> ReadFileTypeList(const char* bytes, qint64 count)
{
    std::shared_ptr<CXmlElement> root;
    if (!ParseXmlTree(bytes, count, root)) return nullptr;
    auto document = std::make_unique<CFileTypeListDocument>();
    // The answer is not needed: on false the document is still returned, with a null list. An
    // exception frees the document on its way out.
    document->LoadFileTypeList(*root);
    return document;
}

// Writes one group and, by recursion, those nested in it. Begin and End carry the operator in the
// combine attribute, while a nested group has it as its element name, the two forms the version-2
// reader expects.
void writeSignatureGroup(QXmlStreamWriter& writer, const CSignatureGroup& group, int mode)
{
    const QString combine = group.isOr() ? kOr : kAnd;
    if (mode == 0 || mode == 1) {
        writer.writeStartElement(mode == 0 ? kBegin : kEnd);
        writer.writeAttribute(kCombine, combine);
    } else {
        writer.writeStartElement(combine);
    }
    for (int row = 0; row < group.childCount(); ++row) {
        const FileTypeHierarchyNode* node = group.child(row);
        if (node == nullptr) continue;
        if (node->kind == kGroupNode) {
            writeSignatureGroup(writer, *static_cast<const CSignatureGroup*>(node), 2);
            continue;
        }
        const auto* signature = static_cast<const CSignature*>(node);
        const auto [from, to] = signature->range();
        writer.writeStartElement(kSignature);
        // A range of 0 to 0 is left out because the reader assumes it. 5 to 5 is written as
        // offset="5", and 0 to 512 as from="0" to="512".
        if (from != 0 || to != 0) {
            if (from == to) {
                writer.writeAttribute(kOffset, QString::number(from));
            } else {
                writer.writeAttribute(kFrom, QString::number(from));
                writer.writeAttribute(kTo, QString::number(to));
            }
        }
        writer.writeCharacters(signature->text());
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

bool saveUserFileTypes(const VirtualPathPtr& path, const std::shared_ptr<CFileTypeList>& list)
{
    if (!list || !path) return false;
    file_system::CVfsFile file;
    if (!file.open(path, QIODevice::WriteOnly, true)) return false;
    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(kFileTypeList);
    writer.writeAttribute(kVersion, QStringLiteral("2.0"));
    for (int row = 0; row < list->childCount(); ++row) {
        const auto* type = static_cast<const CFileType*>(list->child(row));
        // Testing after the cast is enough, since a static_cast of a null pointer stays null.
        if (type == nullptr) continue;
        writer.writeStartElement(kFileType);
        writer.writeAttribute(kId, QString::number(type->id()));
        writer.writeAttribute(kGroup, type->group());
        writer.writeAttribute(kDescription, type->description());
        writer.writeAttribute(kFeatures, FormatFeatures(type->features()).join(QStringLiteral(" | ")));
        writer.writeAttribute(kExtension, type->extension());
        // The begin group goes first, but the reader goes by element name and would take the two
        // in either order.
        if (type->beginGroup()) writeSignatureGroup(writer, *type->beginGroup(), 0);
        if (type->endGroup()) writeSignatureGroup(writer, *type->endGroup(), 1);
        writer.writeEndElement();
    }
    // Also closes the root element, which has no writeEndElement of its own here.
    writer.writeEndDocument();
    const bool ok = !writer.hasError();
    file.close();
    return ok;
}

}  // namespace FileTypeParser
