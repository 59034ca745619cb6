// The user's own file types as a tree: the list, its file types, each with a
// Begin and an End signature group, nested groups and single signatures.
// Every node knows its parent (not owned), its kind and its row under the
// parent; a parent owns its children through shared pointers. Also the two
// small text languages kept in the tree: the features expression of a type
// (flag keywords and numbers joined by "|") and the byte text of a signature
// (characters in the ANSI code page plus "\x" escapes).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace FileTypeParser {

class CParserException {
public:
    explicit CParserException(QString message) : m_message(std::move(message)) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

class FileTypeHierarchyNode {
public:
    virtual int childCount() const = 0;
    virtual FileTypeHierarchyNode* child(int row) const = 0;

    FileTypeHierarchyNode* parent = nullptr;
    int32_t kind = -1;  // 0 file type, 1 signature group, 2 signature, 3 list
    int32_t row = 0;

protected:
    FileTypeHierarchyNode() = default;
    ~FileTypeHierarchyNode() = default;
};

enum NodeKind : int32_t { kFileTypeNode = 0, kGroupNode = 1, kSignatureNode = 2, kListNode = 3 };

class CSignature final : public FileTypeHierarchyNode {
public:
    CSignature() { kind = kSignatureNode; }
    int childCount() const override { return 0; }
    FileTypeHierarchyNode* child(int) const override { return nullptr; }
    virtual std::pair<int32_t, int32_t> range() const { return {m_from, m_to}; }
    virtual uint16_t length() const { return m_length; }
    virtual const QByteArray& bytes() const { return m_bytes; }
    virtual QString text() const;
    virtual void setRange(int32_t from, int32_t to)
    {
        m_from = from;
        m_to = to;
    }
    virtual void setLength(uint16_t length) { m_length = length; }
    virtual void setText(const QString& text);
    // The reader's way in: bytes and length together.
    void setBytes(const QByteArray& bytes)
    {
        m_bytes = bytes;
        m_length = uint16_t(bytes.size());
    }

private:
    int32_t m_from = 0;
    int32_t m_to = 0;
    uint16_t m_length = 0;
    QByteArray m_bytes;
};

class CSignatureGroup final : public FileTypeHierarchyNode {
public:
    CSignatureGroup(FileTypeHierarchyNode* parentNode, int32_t position, bool isOr);
    ~CSignatureGroup();
    int childCount() const override { return int(m_subgroups.size() + m_signatures.size()); }
    FileTypeHierarchyNode* child(int row) const override;
    virtual int32_t position() const { return m_position; }
    virtual bool isOr() const { return m_isOr; }
    virtual void setOr(bool isOr) { m_isOr = isOr; }
    virtual std::shared_ptr<CSignatureGroup> firstSubgroup();
    virtual std::shared_ptr<CSignatureGroup> nextSubgroup();
    virtual std::shared_ptr<CSignature> firstSignature();
    virtual std::shared_ptr<CSignature> nextSignature();
    virtual std::shared_ptr<CSignatureGroup> addSubgroup();
    virtual std::shared_ptr<CSignature> addSignature();
    virtual void removeSubgroup(const CSignatureGroup* group);
    virtual void removeSignature(const CSignature* signature);

    const std::vector<std::shared_ptr<CSignatureGroup>>& subgroups() const { return m_subgroups; }
    const std::vector<std::shared_ptr<CSignature>>& signatures() const { return m_signatures; }
    bool empty() const { return m_subgroups.empty() && m_signatures.empty(); }
    // The reader's way in: a finished member appended with its row.
    void appendSubgroup(std::shared_ptr<CSignatureGroup> group);
    void appendSignature(std::shared_ptr<CSignature> signature);

private:
    int32_t m_position = 0;  // 1 Begin, 2 End, 0 nested
    bool m_isOr = true;
    std::vector<std::shared_ptr<CSignatureGroup>> m_subgroups;
    std::vector<std::shared_ptr<CSignature>> m_signatures;
    size_t m_subgroupCursor = 0;
    size_t m_signatureCursor = 0;
};

class CFileType final : public FileTypeHierarchyNode {
public:
    CFileType() { kind = kFileTypeNode; }
    int childCount() const override;
    FileTypeHierarchyNode* child(int row) const override;
    virtual std::shared_ptr<CSignatureGroup> beginGroup() const { return m_begin; }
    virtual std::shared_ptr<CSignatureGroup> endGroup() const { return m_end; }
    virtual uint32_t id() const { return m_id; }
    virtual const QString& group() const { return m_group; }
    virtual const QString& description() const { return m_description; }
    virtual const QString& extension() const { return m_extension; }
    virtual uint32_t features() const { return m_features; }
    virtual void setId(uint32_t id) { m_id = id; }
    virtual void setGroup(const QString& text) { m_group = text; }
    virtual void setDescription(const QString& text) { m_description = text; }
    virtual void setExtension(const QString& text) { m_extension = text; }
    virtual void setFeatures(uint32_t features) { m_features = features; }
    virtual std::shared_ptr<CSignatureGroup> createBeginGroup();
    virtual std::shared_ptr<CSignatureGroup> createEndGroup();
    virtual void removeBeginGroup();
    virtual void removeEndGroup();

    // The reader's way in: a finished group put in place (row set later).
    void setBeginGroup(std::shared_ptr<CSignatureGroup> group) { m_begin = std::move(group); }
    void setEndGroup(std::shared_ptr<CSignatureGroup> group) { m_end = std::move(group); }

private:
    std::shared_ptr<CSignatureGroup> m_begin;
    std::shared_ptr<CSignatureGroup> m_end;
    uint32_t m_id = 0;
    QString m_group;
    QString m_description;
    QString m_extension;
    uint32_t m_features = 0;
};

class IFileTypeList : public FileTypeHierarchyNode {
public:
    virtual int formatVersion() const = 0;
    virtual std::shared_ptr<CFileType> firstFileType() = 0;
    virtual std::shared_ptr<CFileType> nextFileType() = 0;
    virtual std::shared_ptr<CFileType> addFileType() = 0;
    virtual void removeFileType(const CFileType* type) = 0;

protected:
    IFileTypeList() = default;
    ~IFileTypeList() = default;
};

class CFileTypeList final : public IFileTypeList {
public:
    CFileTypeList() = default;
    int childCount() const override { return int(m_types.size()); }
    FileTypeHierarchyNode* child(int row) const override;
    int formatVersion() const override { return m_formatVersion; }
    std::shared_ptr<CFileType> firstFileType() override;
    std::shared_ptr<CFileType> nextFileType() override;
    std::shared_ptr<CFileType> addFileType() override;
    void removeFileType(const CFileType* type) override;
    void clear();

    void setFormatVersion(int version) { m_formatVersion = version; }
    const std::vector<std::shared_ptr<CFileType>>& types() const { return m_types; }
    // The reader's way in: a finished type appended with its row.
    void appendFileType(std::shared_ptr<CFileType> type);

private:
    int32_t m_formatVersion = 0;
    std::vector<std::shared_ptr<CFileType>> m_types;
    size_t m_cursor = 0;
};

QByteArray DecodeByteText(const QString& text);
QString EncodeByteText(const QByteArray& bytes);
uint32_t ParseFeatures(const QString& text);
QStringList FormatFeatures(uint32_t value);
// The terms of FormatFeatures, each with the flag bits it stands for.
std::vector<std::pair<QString, uint32_t>> FeatureTerms(uint32_t value);

// The "%i" conversion into a 32-bit integer: white space, a sign, then "0x"
// hexadecimal, "0" octal or decimal, stopping at the first digit that does
// not belong; false when no digit was read. Values beyond 32 bits keep their
// low 32 bits.
bool ScanSignedNumber(const QString& text, int32_t& value);
// The "%u" conversion into an unsigned 32-bit integer (decimal only).
bool ScanUnsignedNumber(const QString& text, uint32_t& value);

}  // namespace FileTypeParser
