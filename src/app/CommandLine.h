#pragma once

#include <string>
#include <vector>

#include "app/OutsideFiles.h"

// svirac [OPTION] [FILE|URI]...
struct CommandLine {
    enum class Action { Play, Help, Version, Wrong };
    Action action = Action::Play;
    // With Play: the files to add, absolute, in the order given; not yet looked at on disk.
    OutsideNames names;
    // With Wrong: what is wrong, for standard error.
    std::string error;
};

// Reads the arguments after the program's name, without looking at the disk. Relative paths are
// taken from `workingFolder`; file:// URIs become paths; other URIs and empty arguments are
// refused (folders are, once FilesOnDisk() finds them).
CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             const std::string& workingFolder);

// The names that arguments give, as ParseCommandLine() takes them.
OutsideNames NamesOfArguments(const std::vector<std::string>& arguments,
                              const std::string& workingFolder);

// What --help prints.
std::string UsageText();
