// InvokeConverter: runs one conversion in a quillconvert child and serves
// the child's reads of the document from an IFile.
//
// The child gets descriptors 0-2 (standard input on /dev/null) and one
// packet socket. Every message is checked: a folder counts only when it is
// a direct child of the private base, the page only when it lies in such a
// folder. A child that dies by a signal, exits without a result, or sends
// anything malformed gives -1.
#pragma once

#include <string>
#include <vector>

#include "preview/preview_kind.h"
#include "viewer/converters/i_file.h"

struct ConverterProcess {
    std::string program;  // quillconvert
    std::string base;     // the private folder conversions are made in
    // Told of each folder the child made, as it is reported.
    void (*folderMade)(void* user, const std::string& folder) = nullptr;
    void* user = nullptr;
};

// Rewinds `file` and converts it in a child with the entry of `kind`; the
// entry's result, or -1. `resultPath` receives the page's path when the
// child reported one that passed the checks.
int InvokeConverter(const ConverterProcess& process, PreviewKind kind, IFile* file, const char* outputName,
                    std::string& resultPath);

// Kills the running child, if any (async-signal-safe): the conversion then
// ends with -1.
void StopConverter() noexcept;

// The conversion's messages as the viewer reads them, for fuzzing: feeds
// one message to a checker that serves it from `file`. False when the
// message ends the conversion as broken.
class ConvertSession {
public:
    ConvertSession(const std::string& base, IFile* file) : m_base(base), m_file(file) {}
    // Handles one message; `reply` is what goes back (empty: none).
    bool Handle(const unsigned char* data, size_t length, std::vector<unsigned char>& reply);
    bool Finished() const { return m_finished; }
    int Result() const { return m_result; }
    const std::string& ResultPath() const { return m_resultPath; }
    const std::vector<std::string>& Folders() const { return m_folders; }

private:
    bool AcceptFolder(const std::string& path) const;
    std::string m_base;
    IFile* m_file;
    std::vector<std::string> m_folders;
    bool m_finished = false;
    int m_result = -1;
    std::string m_resultPath;
};
