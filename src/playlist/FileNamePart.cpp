/*
 * Takes what follows the last slash; without one, -1 + 1 keeps the whole path.
 */
#include "playlist/FileNamePart.h"

QString FileNamePart(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }
