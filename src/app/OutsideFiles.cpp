/*
 * Turns names from outside the window into paths to play, in two stages. The first only reads
 * text: a name becomes an entry in OutsideNames, kept either as a path or as a refusal line, or
 * past the bound is merely counted. The second, FilesOnDisk(), goes through those entries in
 * order, lists dropped folders and asks `kindOf` about paths, so it may wait on the disk. Both
 * stages apply FaultOfName(), and in both a refusal takes up a place in the bound just as an
 * accepted name does.
 */
#include "app/OutsideFiles.h"

#include <dirent.h>
#include <fnmatch.h>

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cctype>
#include <memory>

#include "app/OpenFileDialog.h"
#include "playback/LocalFile.h"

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
    // A match ends at a space or a closing bracket, so "(*.wav *.wave)" gives two patterns; a bare
    // "*" has no dot after it and gives none.
    static const QRegularExpression pattern(QStringLiteral("\\*\\.[^ )]+"));
    for (const QString& filter : OpenFileDialog::NameFilters) {
        for (const QRegularExpressionMatch& match : pattern.globalMatch(filter)) {
            patterns.push_back(match.captured().toStdString());
        }
    }
    return patterns;
}

// Why a name alone cannot name a file; nullptr when it may.
const char* FaultOfName(const std::string& path) {
    // C file calls stop at the first NUL, so such a path would reach a different, shorter name.
    if (path.find('\0') != std::string::npos) return "A name with a NUL byte";
    // PATH_MAX counts the terminating NUL, so a path of exactly that many bytes is already too
    // long.
    if (path.size() >= MaxNameBytes) return "A name too long for a file";
    return nullptr;
}

QString RefusalLine(const char* reason, const QString& shown) {
    const QString line = QString::fromLatin1(reason) + QStringLiteral(", not added");
    return shown.isEmpty() ? line : line + QStringLiteral(": ") + shown;
}

}  // namespace

bool IsUri(const std::string& text) {
    const size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    return std::all_of(text.begin(), text.begin() + colon, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

QString ShownName(const std::string& name, qsizetype mostChars) {
    // Decoding more than is shown would only cost time: a name may be megabytes long.
    const size_t decoded = std::min<size_t>(name.size(), size_t(mostChars) * 4);
    QString shown = QString::fromUtf8(name.data(), qsizetype(decoded));
    for (QChar& c : shown) {
        // Newlines and tabs are control characters too, so a name cannot spread its message over
        // several lines.
        if (c.category() == QChar::Other_Control) c = QChar::ReplacementCharacter;
    }
    if (shown.size() > mostChars || decoded < name.size()) {
        // The dots count towards the limit: at 120, 117 characters of the name remain.
        shown.truncate(mostChars - 3);
        shown += QStringLiteral("...");
    }
    return shown;
}

// The length in characters is compared first, so a huge token is never converted. The byte count
// still matters after that: 400 characters of three bytes each make 1200 bytes, and the result is
// an empty token.
QString BoundedActivationToken(const QString& token) {
    return token.size() <= MaxActivationTokenBytes &&
                   token.toUtf8().size() <= MaxActivationTokenBytes
               ? token
               : QString();
}

void OutsideNames::Take(const std::string& path, const std::string& given) {
    TakeAs(Name::As::File, path, given);
}

void OutsideNames::TakeDropped(const std::string& path, const std::string& given) {
    TakeAs(Name::As::FileOrFolder, path, given);
}

void OutsideNames::TakeAs(Name::As as, const std::string& path, const std::string& given) {
    // Counted before anything is decoded or kept: a name may be megabytes long.
    if (Full()) {
        ++beyondBound;
    } else if (const char* fault = FaultOfName(path)) {
        Refuse(fault, given);
    } else {
        Keep({as, path, ShownName(given), {}});
    }
}

// Keep() checks the bound as well; checking here first saves building a line that would only be
// counted.
void OutsideNames::Refuse(const char* reason, const std::string& given) {
    if (Full()) {
        ++beyondBound;
        return;
    }
    Keep({Name::As::Refused, {}, {}, RefusalLine(reason, ShownName(given))});
}

void OutsideNames::AddRefusal(const QString& line) {
    if (Full()) {
        ++beyondBound;
        return;
    }
    // Another start's lines are ours: a reason and a name cut as ShownName() cuts it.
    Keep({Name::As::Refused,
          {},
          {},
          ShownName(line.left(MaxShownNameChars * 2).toStdString(), MaxShownNameChars * 2)});
}

void OutsideNames::Keep(Name name) {
    if (Full()) {
        ++beyondBound;
    } else {
        names.push_back(std::move(name));
    }
}

// Entries that no longer fit are counted one by one, then the later arrival's own count is added:
// with one place left, three names and a count of 5, one is kept and the count grows by 7.
void OutsideNames::Append(const OutsideNames& later) {
    for (const Name& name : later.names) Keep(name);
    beyondBound += later.beyondBound;
}

void OutsideFiles::Take(const std::string& path, const QString& shown,
                        const FileKindCheck& kindOf) {
    if (Full()) {
        ++beyondBound;
        return;
    }
    // Names found by listing a folder have not been through OutsideNames, and folder plus entry
    // can exceed the length limit. Checking before `kindOf` also spares the disk a hopeless
    // question.
    if (const char* fault = FaultOfName(path)) return Refuse(RefusalLine(fault, shown));
    const FileKind kind = kindOf(path);
    if (kind != FileKind::None && kind != FileKind::Regular)
        return Refuse(
            RefusalLine(kind == FileKind::Folder ? "A folder" : "Not a regular file", shown));
    paths.push_back(path);
}

void OutsideFiles::Refuse(const QString& line) {
    if (Full()) {
        ++beyondBound;
    } else {
        refused.push_back(line);
    }
}

void OutsideFiles::Append(const OutsideFiles& later) {
    for (const std::string& path : later.paths) {
        if (Full()) {
            ++beyondBound;
        } else {
            paths.push_back(path);
        }
    }
    // Paths go in first, so when room runs short it is the later refusal lines that end up only
    // counted.
    for (const QString& line : later.refused) Refuse(line);
    beyondBound += later.beyondBound;
}

OutsideFiles FilesOnDisk(const OutsideNames& names, const FileKindCheck& kindOf) {
    OutsideFiles files;
    for (const OutsideNames::Name& name : names.names) {
        switch (name.as) {
            case OutsideNames::Name::As::Refused:
                files.Refuse(name.refusal);
                break;
            case OutsideNames::Name::As::FileOrFolder:
                // A folder without playable files, or one that cannot be opened, adds nothing, not
                // even a refusal. Anything but a folder falls through and is treated as a plain
                // file.
                if (kindOf(name.path) == FileKind::Folder) {
                    for (const std::string& file :
                         PlayableFilesIn(name.path, MaxNamesPerArrival, kindOf))
                        files.Take(file, ShownName(file), kindOf);
                    break;
                }
                [[fallthrough]];
            case OutsideNames::Name::As::File:
                files.Take(name.path, name.shown, kindOf);
                break;
        }
    }
    files.beyondBound += names.beyondBound;
    return files;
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
        // An unescaped '?' or '#' starts the query or fragment; one that belongs to the file name
        // arrives as %3F or %23.
        if (uri[i] == '?' || uri[i] == '#') break;
        // A '%' without two hex digits after it is kept as it stands. "%20" gives 2 * 16 + 0 = 32,
        // a space; "%00" gives a NUL, which FaultOfName() refuses later.
        if (uri[i] == '%' && i + 2 < uri.size() && HexValue(uri[i + 1]) >= 0 &&
            HexValue(uri[i + 2]) >= 0) {
            path += static_cast<char>(HexValue(uri[i + 1]) * 16 + HexValue(uri[i + 2]));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    return path;
}

std::vector<std::string> PlayableFilesIn(const std::string& folder, size_t most,
                                         const FileKindCheck& kindOf) {
    std::vector<std::string> files;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return files;
    const std::vector<std::string> patterns = DialogPatterns();
    const std::string prefix = folder.ends_with('/') ? folder : folder + '/';
    // The first `most` in name order, however many the folder holds.
    const auto keepFirst = [&files, most] {
        if (files.size() <= most) return;
        // Puts the `most` smallest names in front, in no particular order, which costs less than
        // sorting at each trim.
        std::nth_element(files.begin(), files.begin() + ptrdiff_t(most), files.end());
        files.resize(most);
    };
    while (const dirent* entry = readdir(dir.get())) {
        const bool matches = std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) {
            return fnmatch(p.c_str(), entry->d_name, FNM_CASEFOLD) == 0;
        });
        if (!matches) continue;
        std::string path = prefix + entry->d_name;
        // Only folders are dropped here; a pipe or device with a matching name stays in, so that
        // OutsideFiles::Take() refuses it with a line.
        if (kindOf(path) != FileKind::Folder) files.push_back(std::move(path));
        // Trimming waits until the list is over twice the limit, which bounds memory without a
        // trim per entry: with `most` 3, the seventh name cuts the list back to 3.
        if (files.size() >= 2 * most + 1) keepFirst();
    }
    keepFirst();
    std::sort(files.begin(), files.end());
    return files;
}

OutsideNames NamesOfDrop(const QByteArray& uriList) {
    OutsideNames names;
    for (qsizetype from = 0, to; from < uriList.size(); from = to + 1) {
        to = uriList.indexOf('\n', from);
        // The last line may lack a newline; `from` then moves past the end and the loop stops.
        if (to < 0) to = uriList.size();
        // Trimming also removes the '\r' of the CRLF line ends that text/uri-list uses; left in,
        // it would become part of the path.
        const QByteArrayView line = QByteArrayView(uriList).sliced(from, to - from).trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const std::string uri(line.data(), size_t(line.size()));
        if (const std::optional<std::string> path = FilePathOfUri(uri)) {
            names.TakeDropped(*path, uri);
        } else {
            names.Refuse("Not a local file", uri);
        }
    }
    return names;
}
