/*
 * Works on the path's text alone; a file name that starts with "." gives an empty title.
 */
#include "app/AppTitle.h"

QString AppTitleFromExecutable(const QString& executablePath) {
    QString name = executablePath.mid(executablePath.lastIndexOf(u'/') + 1);
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    if (name.isEmpty()) return name;
    return name.left(1) + name.mid(1).toLower();
}
