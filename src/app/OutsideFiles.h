#pragma once

#include <QByteArray>
#include <QStringList>
#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "playlist/PlaylistState.h"

// The bounds of every door from outside the window (the command line, a second start, a drop,
// the desktop's controls), applied to each name as it comes in, before anything stores, draws or
// opens it.
//
// Names that one arrival may bring: more than the playlist can hold would never go in.
inline constexpr size_t MaxNamesPerArrival = PlaylistCapacity;
// A path longer than the system's longest names no file.
inline constexpr size_t MaxNameBytes = PATH_MAX;
// A refusal names what it refused, cut to this many characters.
inline constexpr qsizetype MaxShownNameChars = 120;
// Launchers' start-up tokens are a few dozen bytes; a longer one is not passed on.
inline constexpr qsizetype MaxActivationTokenBytes = 1024;

// Files that reach the player from outside its window, in the order given.
struct OutsideFiles {
    // Full paths as file-system bytes; they need not exist (opening one that does not fails).
    std::vector<std::string> paths;
    // One line for each name that is not taken (another URI scheme, a folder, an empty name),
    // saying which and why.
    QStringList refused;
    // Names past MaxNamesPerArrival, not looked at: refused by their count alone.
    size_t beyondBound = 0;

    bool empty() const { return paths.empty() && refused.isEmpty() && beyondBound == 0; }
    // Takes `path`, given as `given`, unless it cannot name a playable file: a NUL byte, a name
    // too long, or something there that is not a regular file (a folder, a device, a pipe) is
    // refused. A path where nothing is yet is taken.
    void Take(const std::string& path, const std::string& given);
    // Refuses `given` with `reason` ("Not a local file").
    void Refuse(const char* reason, const std::string& given);
    // A refusal line that another start of the program wrote.
    void AddRefusal(const QString& line);
    // Adds a later arrival's names behind these, within the same bounds.
    void Append(const OutsideFiles& later);

  private:
    void Keep(const QString& line);
    bool Full() const { return paths.size() + size_t(refused.size()) >= MaxNamesPerArrival; }
};

// The local path of a file:// URI (host empty or "localhost"), percent escapes decoded to bytes;
// nullopt for any other URI.
std::optional<std::string> FilePathOfUri(const std::string& uri);
// Whether `text` is written as a URI ("scheme://..."), not as a path.
bool IsUri(const std::string& text);
// The files that the add dialog's filters show directly inside `folder`, in name order, at most
// `most` of them.
std::vector<std::string> PlayableFilesIn(const std::string& folder, size_t most);
// The files of a drop, given as a text/uri-list: files as they are, each folder as the files
// that PlayableFilesIn() finds in it.
OutsideFiles FilesOfDrop(const QByteArray& uriList);
// A name from outside as a message shows it: control characters as U+FFFD, cut to `mostChars`.
QString ShownName(const std::string& name, qsizetype mostChars = MaxShownNameChars);
// The start-up token that came with an arrival, when it is one a launcher could have given.
QString BoundedActivationToken(const QString& token);
