#pragma once

#include <string>
#include <vector>

#include "app/OutsideFiles.h"

// svirac [OPTION] [FILE|URI]...
struct CommandLine {
    enum class Action { Play, Help, Version, Wrong };
    Action action = Action::Play;
    // With Play: the files to add, absolute, in the order given.
    OutsideFiles files;
    // With Wrong: what is wrong, for standard error.
    std::string error;
};

// Reads the arguments after the program's name. Relative paths are taken from `workingFolder`;
// file:// URIs become paths; other URIs, empty arguments and folders are refused.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             const std::string& workingFolder);

// The files that arguments name, as ParseCommandLine() takes them.
OutsideFiles FilesOfArguments(const std::vector<std::string>& arguments,
                              const std::string& workingFolder);

// What --help prints.
std::string UsageText();
