/*
 * Sorts arguments into options and file names, then turns the names into paths. ParseCommandLine()
 * gathers the names first and resolves them only if no option ended the reading;
 * NamesOfArguments() does the resolving and, called alone, treats every argument as a name, even
 * one with a leading dash. Accepted and refused names end up in the same OutsideNames.
 */
#include "app/CommandLine.h"

namespace {

void AddArgument(const std::string& argument, const std::string& workingFolder,
                 OutsideNames& names) {
    // Tested first because path.front() below needs a non-empty string.
    if (argument.empty()) return names.Refuse("An empty file name", argument);
    std::string path = argument;
    if (IsUri(argument)) {
        std::optional<std::string> local = FilePathOfUri(argument);
        if (!local) return names.Refuse("Not a local file", argument);
        path = std::move(*local);
    } else if (path.front() != '/') {
        // A slash is added only where the folder lacks one, so "/" and "a.mp3" give "/a.mp3"; ".."
        // parts stay as they are.
        path = (workingFolder.ends_with('/') ? workingFolder : workingFolder + '/') + path;
    }
    names.Take(path, argument);
}

}  // namespace

OutsideNames NamesOfArguments(const std::vector<std::string>& arguments,
                              const std::string& workingFolder) {
    OutsideNames names;
    for (const std::string& argument : arguments) AddArgument(argument, workingFolder, names);
    return names;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             const std::string& workingFolder) {
    std::vector<std::string> files;
    bool options = true;
    for (const std::string& argument : arguments) {
        if (options && argument == "--") {
            // From here on "-a.mp3" is a file, and so is a second "--".
            options = false;
        } else if (options && (argument == "--help" || argument == "-h")) {
            // The first deciding option wins and files already gathered are dropped: "a.mp3 --help
            // --bad" gives Help, "--bad --help" gives Wrong.
            return {CommandLine::Action::Help, {}, {}};
        } else if (options && argument == "--version") {
            return {CommandLine::Action::Version, {}, {}};
        } else if (options && argument.size() > 1 && argument.front() == '-') {
            return {CommandLine::Action::Wrong,
                    {},
                    "svirac: unknown option '" + argument + "'\nTry 'svirac --help'.\n"};
        } else {
            // A lone "-" also lands here, as a file name.
            files.push_back(argument);
        }
    }
    return {CommandLine::Action::Play, NamesOfArguments(files, workingFolder), {}};
}

std::string UsageText() {
    return "Usage: svirac [OPTION] [FILE|URI]...\n"
           "Play MP3 and WAV files from a playlist.\n"
           "\n"
           "Each FILE (or file:// URI) is added to the playlist, in the order given. When\n"
           "svirac already runs in this desktop session, the files are added to it instead.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n";
}
