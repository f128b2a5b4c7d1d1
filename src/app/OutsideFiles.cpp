#include "app/OutsideFiles.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cctype>
#include <memory>

#include "app/OpenFileDialog.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The patterns of the add dialog's filters ("*.mp3", "*.wav", "*.wave").
std::vector<std::string> DialogPatterns() {
    std::vector<std::string> patterns;
    static const QRegularExpression pattern(QStringLiteral("\\*\\.[^ )]+"));
    for (const QString& filter : OpenFileDialog::NameFilters) {
        for (const QRegularExpressionMatch& match : pattern.globalMatch(filter)) {
            patterns.push_back(match.captured().toStdString());
        }
    }
    return patterns;
}

}  // namespace

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsUri(const std::string& text) {
    const size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    return std::all_of(text.begin(), text.begin() + colon, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

std::optional<std::string> FilePathOfUri(const std::string& uri) {
    const std::string scheme = "file://";
    if (uri.size() < scheme.size() ||
        QByteArray::fromStdString(uri.substr(0, scheme.size())).toLower() != scheme.c_str()) {
        return std::nullopt;
    }
    const size_t pathStart = uri.find('/', scheme.size());
    if (pathStart == std::string::npos) return std::nullopt;
    const std::string host = uri.substr(scheme.size(), pathStart - scheme.size());
    if (!host.empty() && QByteArray::fromStdString(host).toLower() != "localhost") {
        return std::nullopt;
    }
    std::string path;
    for (size_t i = pathStart; i < uri.size(); ++i) {
        if (uri[i] == '?' || uri[i] == '#') break;
        if (uri[i] == '%' && i + 2 < uri.size() && HexValue(uri[i + 1]) >= 0 &&
            HexValue(uri[i + 2]) >= 0) {
            path += static_cast<char>(HexValue(uri[i + 1]) * 16 + HexValue(uri[i + 2]));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    // A NUL byte cannot be part of a file name.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

std::vector<std::string> PlayableFilesIn(const std::string& folder) {
    std::vector<std::string> files;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return files;
    const std::vector<std::string> patterns = DialogPatterns();
    const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
    while (const dirent* entry = readdir(dir.get())) {
        const bool matches = std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) {
            return fnmatch(p.c_str(), entry->d_name, FNM_CASEFOLD) == 0;
        });
        if (!matches) continue;
        std::string path = prefix + entry->d_name;
        if (!IsFolder(path)) files.push_back(std::move(path));
    }
    std::sort(files.begin(), files.end());
    return files;
}

QString NotALocalFile(const std::string& argument) {
    return QStringLiteral("Not a local file, not added: %1")
        .arg(QString::fromUtf8(argument.data(), static_cast<qsizetype>(argument.size())));
}

OutsideFiles FilesOfDrop(const QByteArray& uriList) {
    OutsideFiles files;
    for (QByteArray line : uriList.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const std::optional<std::string> path = FilePathOfUri(line.toStdString());
        if (!path) {
            files.refused.push_back(NotALocalFile(line.toStdString()));
        } else if (IsFolder(*path)) {
            for (std::string& file : PlayableFilesIn(*path)) files.paths.push_back(std::move(file));
        } else {
            files.paths.push_back(*path);
        }
    }
    return files;
}
