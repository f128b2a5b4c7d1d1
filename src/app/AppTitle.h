#pragma once

#include <QString>

// The application's title from its executable's path: the file name up to its first ".", every
// character after the first in lower case ("/opt/TUNES.EXE" gives "Tunes").
QString AppTitleFromExecutable(const QString& executablePath);
