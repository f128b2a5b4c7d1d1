#pragma once

#include <QByteArray>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

// Files that reach the player from outside its window, in the order given: from the command
// line, a second start, a drop or the media keys.
struct OutsideFiles {
    // Full paths as file-system bytes; they need not exist (opening one that does not fails).
    std::vector<std::string> paths;
    // One line for each argument that is not a local file (another URI scheme, a folder, an
    // empty name), saying which and why.
    QStringList refused;

    bool empty() const { return paths.empty() && refused.isEmpty(); }
};

// The local path of a file:// URI (host empty or "localhost"), percent escapes decoded to bytes;
// nullopt for any other URI.
std::optional<std::string> FilePathOfUri(const std::string& uri);
bool IsFolder(const std::string& path);
// Whether `text` is written as a URI ("scheme://..."), not as a path.
bool IsUri(const std::string& text);
// The files that the add dialog's filters show directly inside `folder`, in name order.
std::vector<std::string> PlayableFilesIn(const std::string& folder);
// The files of a drop, given as a text/uri-list: files as they are, each folder as the files
// that PlayableFilesIn() finds in it.
OutsideFiles FilesOfDrop(const QByteArray& uriList);
// The line that refuses `argument` because it is not a local file.
QString NotALocalFile(const std::string& argument);
