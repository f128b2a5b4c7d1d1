#pragma once

#include <QStringList>

// The audio types that the player opens from outside: the desktop entry's MimeType list, and
// what the media keys' interface announces. Both come from one list in the build.
QStringList SupportedMimeTypes();
