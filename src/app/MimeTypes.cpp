/*
 * Splits the build's comma-separated list on each call, skipping empty entries.
 */
#include "app/MimeTypes.h"

QStringList SupportedMimeTypes() {
    return QStringLiteral(SVIRAC_MIME_TYPES).split(u',', Qt::SkipEmptyParts);
}
