#pragma once

#include <QString>

// The file-name part of a path, as the playlist lists it.
QString FileNamePart(const QString& path);
