/*
 * Classifies what a path names through stat, and writes paths as file URIs from their raw bytes.
 */
#include "playback/LocalFile.h"

#include <sys/stat.h>

#include <QByteArray>
#include <filesystem>

FileKind KindOfFile(const std::string& path) {
    struct stat info {};
    // A link whose target is gone fails here too and gives None.
    if (::stat(path.c_str(), &info) != 0) return FileKind::None;
    if (S_ISREG(info.st_mode)) return FileKind::Regular;
    if (S_ISDIR(info.st_mode)) return FileKind::Folder;
    if (S_ISFIFO(info.st_mode)) return FileKind::Pipe;
    if (S_ISSOCK(info.st_mode)) return FileKind::Socket;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return FileKind::Device;
    return FileKind::Other;
}

std::string FileUri(const std::string& path) {
    // A relative path is taken from the working folder, as the command line means it.
    const std::string absolute =
        path.empty() || path[0] == '/' ? path : std::filesystem::absolute(path).string();
    return "file://" +
           QByteArray::fromStdString(absolute).toPercentEncoding("/!$&'()*+,;=:@").toStdString();
}
