#pragma once

#include <QString>
#include <optional>

// Asks the user for one file to add; nullopt when the user cancels.
class FileChooser {
  public:
    virtual ~FileChooser() = default;
    virtual std::optional<QString> ChooseFile() = 0;
};
