#pragma once

#include <QString>

// The application's title from its executable's path: the file name up to its first ".", every
// character after the first in lower case ("/opt/TUNES.EXE" gives "Tunes").
QString AppTitleFromExecutable(const QString& executablePath);

// The text an error box shows for `message`: a "." is appended when the message is not empty and
// its last character's code is above that of ".".
QString ErrorText(const QString& message);

// The file-name part of a path, as the playlist lists it.
QString FileNamePart(const QString& path);
