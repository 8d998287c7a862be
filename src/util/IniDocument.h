#pragma once
// An INI-style settings file held as its lines, so that a change rewrites one
// line and keeps everything else (comments, blank lines, unknown lines, order,
// each line's own line end) byte for byte as it was.
//
// Lines of the form [section] open a section, lines of the form key=value set
// a key; section and key names match without regard to the case of A to Z.
// Names and values lose their surrounding spaces and tabs, and a value
// enclosed in a pair of double or single quotes loses them when read. Lines
// starting with ';' are comments. The first of several equal sections or keys
// is the one that counts.

#include "util/FileDescriptor.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CIniDocument {
public:
    enum class LoadResult { Loaded, Missing, Unreadable };

    // Reads the file. A file that does not exist, or cannot be read, gives an
    // empty document; only the first may then be written over.
    LoadResult Load(const std::string& path);
    // Takes the lines of text as a file's content.
    void Parse(std::string_view text);

    // The value of key in section, or none when either is missing.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;

    // Sets key in section, creating the section at the end of the document
    // and the key at the end of its section when missing. Names that cannot
    // be written as such a line (empty key, '=' in the key, ']' in the
    // section) and any line break are refused with false.
    bool SetValue(std::string_view section, std::string_view key, std::string_view value);

    // Replaces the file as a whole through a temporary file in its folder, so
    // that the file is always either the old one or the new one.
    bool Save(const std::string& path) const;

    std::string Text() const;

private:
    struct Section {
        size_t header;   // index of the [section] line
        size_t lastLine; // index of the last key line, or header when none
    };

    std::optional<Section> FindSection(std::string_view section) const;
    std::optional<size_t> FindKey(const Section& section, std::string_view key) const;

    // A line at, ending as the file's lines do.
    void InsertLine(size_t at, std::string line);

    std::vector<std::string> m_lines;    // without their line ends
    std::vector<std::string> m_lineEnds; // each line's own, kept as read; "" for none
    std::string m_strLineEnd = "\n";     // of new lines: the file's first, or LF
};

// Replaces the file at path with content: written to a file in the same
// folder that has no name until it is whole and on the disk, then named and
// renamed over the old one. On failure the old file is untouched and no
// temporary file is left; a writer killed in the instant between naming and
// renaming leaves one, which the next write removes. Call it holding the
// file's CFolderLock.
bool WriteFileAtomically(const std::string& path, std::string_view content);

// An exclusive advisory lock (flock) on the folder of a settings file, held
// for the object's life: writers of the folder's files, in this process or
// any other, read, change and replace a file one after the other, so that no
// update is lost. A folder that cannot be opened is not locked.
class CFolderLock {
public:
    explicit CFolderLock(const std::string& path);
    ~CFolderLock();
    CFolderLock(const CFolderLock&) = delete;
    CFolderLock& operator=(const CFolderLock&) = delete;

    bool IsHeld() const { return m_folder.IsOpen(); }

private:
    CFileDescriptor m_folder;
};
