#pragma once

#include <QByteArray>
#include <QStringList>
#include <climits>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "playback/LocalFile.h"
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

// What a path names on disk (KindOfFile, or a stand-in in the tests). It may wait on the disk for
// as long as the disk takes: it is called off the window's thread only.
using FileKindCheck = std::function<FileKind(const std::string& path)>;

// Names that reached the player from outside its window, in the order given, with the bounds that
// need no disk already applied (count, length, NUL). Nothing here has looked at the disk yet:
// FilesOnDisk() does, on OutsideFileCheck's worker.
struct OutsideNames {
    struct Name {
        enum class As {
            File,          // a file (it need not exist yet)
            FileOrFolder,  // a dropped name: a folder stands for the files directly in it
            Refused,       // not taken: `refusal` says which and why
        };
        As as = As::File;
        // Full path as file-system bytes; empty when refused.
        std::string path;
        // The name as given, cut as a refusal shows it.
        QString shown;
        QString refusal;
    };
    std::vector<Name> names;
    // Names past MaxNamesPerArrival, not looked at: refused by their count alone.
    size_t beyondBound = 0;

    bool empty() const { return names.empty() && beyondBound == 0; }
    // Takes `path`, given as `given`, unless its name alone refuses it: a NUL byte, a name too
    // long.
    void Take(const std::string& path, const std::string& given);
    // The same for a dropped name, which may be a folder.
    void TakeDropped(const std::string& path, const std::string& given);
    // Refuses `given` with `reason` ("Not a local file").
    void Refuse(const char* reason, const std::string& given);
    // A refusal line that another start of the program wrote.
    void AddRefusal(const QString& line);
    // Adds a later arrival's names behind these, within the same bounds.
    void Append(const OutsideNames& later);

  private:
    void TakeAs(Name::As as, const std::string& path, const std::string& given);
    void Keep(Name name);
    bool Full() const { return names.size() >= MaxNamesPerArrival; }
};

// Files that reach the window from outside, checked on disk, in the order given.
struct OutsideFiles {
    // Full paths as file-system bytes; they need not exist (opening one that does not fails).
    std::vector<std::string> paths;
    // One line for each name that is not taken (another URI scheme, a folder, an empty name),
    // saying which and why.
    QStringList refused;
    // Names past MaxNamesPerArrival, not looked at: refused by their count alone.
    size_t beyondBound = 0;

    bool empty() const { return paths.empty() && refused.isEmpty() && beyondBound == 0; }
    // Takes `path`, shown as `shown`, unless it cannot name a playable file: a NUL byte, a name
    // too long, or something there that `kindOf` finds is not a regular file (a folder, a device,
    // a pipe). A path where nothing is yet is taken.
    void Take(const std::string& path, const QString& shown, const FileKindCheck& kindOf);
    // A line that says what was not taken and why.
    void Refuse(const QString& line);
    // Adds a later arrival's files behind these, within the same bounds.
    void Append(const OutsideFiles& later);

  private:
    bool Full() const { return paths.size() + size_t(refused.size()) >= MaxNamesPerArrival; }
};

// What `names` are on disk, each looked at with `kindOf`: a dropped folder becomes the files that
// PlayableFilesIn() finds in it. Waits on the disk: never called on the window's thread.
OutsideFiles FilesOnDisk(const OutsideNames& names, const FileKindCheck& kindOf);

// The local path of a file:// URI (host empty or "localhost"), percent escapes decoded to bytes;
// nullopt for any other URI.
std::optional<std::string> FilePathOfUri(const std::string& uri);
// Whether `text` is written as a URI ("scheme://..."), not as a path.
bool IsUri(const std::string& text);
// The files that the add dialog's filters show directly inside `folder`, in name order, at most
// `most` of them; sub-folders, as `kindOf` finds them, left out. Waits on the disk.
std::vector<std::string> PlayableFilesIn(const std::string& folder, size_t most,
                                         const FileKindCheck& kindOf = KindOfFile);
// The names of a drop, given as a text/uri-list: each file:// URI as a path; other URIs refused.
OutsideNames NamesOfDrop(const QByteArray& uriList);
// A name from outside as a message shows it: control characters as U+FFFD, cut to `mostChars`.
QString ShownName(const std::string& name, qsizetype mostChars = MaxShownNameChars);
// The start-up token that came with an arrival, when it is one a launcher could have given.
QString BoundedActivationToken(const QString& token);
