#pragma once

#include <string>

// A path (file-system bytes, no NUL) as every part of the program looks at it: the one check of
// what it names, and the one way it is written as a URI.

// What a path names now, links followed; None when nothing can be found there.
enum class FileKind { None, Regular, Folder, Pipe, Socket, Device, Other };
FileKind KindOfFile(const std::string& path);

// The file:// URI of a path (a relative one from the working folder), from the path's own bytes:
// every byte that a URI's path cannot hold as it is percent-encoded, so that a name that is not
// valid UTF-8 keeps its bytes. The only form in which a path reaches GStreamer.
std::string FileUri(const std::string& path);
