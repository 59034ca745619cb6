// CUserFileTypeRegistrar: turns the user's own file types (the user
// file-type XML file) into engine file types, one engine type per user type
// under the id | 0x80000000, and keeps the table from group names to engine
// group numbers (the built-in groups 1 to 14 by their display names, user
// groups from 0x80000001 in order of first use). It can also put the engine
// back to the built-in types alone. User-interface thread only; no lock.
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <memory>

#include "gui/fsview/file_type_list.h"
#include "gui/vfs/virtual_path.h"

class CUserFileTypeRegistrar {
public:
    using GroupMap = std::map<QString, uint32_t>;

    static CUserFileTypeRegistrar& instance();

    // Loads the file and adds its types to what is registered; on any
    // failure the engine is put back to the built-in types (false).
    bool registerUserFileTypes(const VirtualPathPtr& path);
    void resetToBuiltinFileTypes();

    GroupMap::const_iterator begin() const { return m_groups.begin(); }
    GroupMap::const_iterator end() const { return m_groups.end(); }
    const GroupMap& groups() const { return m_groups; }
    std::shared_ptr<FileTypeParser::CFileTypeList> list() const { return m_list; }

    bool loadList(const VirtualPathPtr& path);
    bool loadListFromBytes(const char* bytes, qint64 count);
    void registerFileType(const FileTypeParser::CFileType& type);
    void registerSignatureGroup(uint32_t typeId, uint32_t set, bool start, FileTypeParser::CSignatureGroup& group);
    uint32_t groupNumber(const QString& name);
    void resetGroups();
    static bool isFileTypeRegistered(uint32_t id);
    // Positions in 64 bits, so that a negated End offset cannot overflow;
    // a position outside the engine's 32-bit range never fits.
    static bool offsetFits(int64_t offset, uint32_t length);
    static bool rangeFits(int64_t lo, int64_t hi, uint32_t length);

private:
    CUserFileTypeRegistrar();

    std::shared_ptr<FileTypeParser::CFileTypeList> m_list;
    int32_t m_userGroupCount = 0;
    GroupMap m_groups;
};

// resetToBuiltinFileTypes on the instance.
void ResetUserFileTypes();

// The parameter naming the user file-type XML file ("UserFileTypesFile").
constexpr int kUserFileTypesFileParam = 179;

// Registers the types of the file that parameter 179 names, in place of the
// user types registered before: nothing happens while the parameter names
// no file (false). A file that cannot be registered leaves the built-in
// types alone (false). The raw-scan recogniser then gets the stored
// selection again, in which the new types count as switched on.
bool registerUserFileTypesFromParameters();
