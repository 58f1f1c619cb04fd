#pragma once

#include "Inkbay/Library/LibraryTypes.h"
#include "Inkbay/Platform/Identifiers.h"

#include <QByteArray>
#include <QImage>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>
#include <utility>

namespace Inkbay::LegacyImageMigration {

// Notes keep each image twice: a display copy of at most this many pixels inside the rich text,
// named imageFilePrefix + image id + "." + extension, and the untouched original in imageOriginals.
inline constexpr int displayPixelSize = 1280;
inline const QString imageFilePrefix = QStringLiteral("quillnest-image-");
inline constexpr double jpegQuality = 0.82;

// Brings a note whose rich text embeds full-size images under arbitrary names into that form, and
// records missing originals of images that are already named. True when the rich text or the
// originals changed; `text` and `updatedAt` are never touched. Does nothing to a note whose
// content is not fully loaded. Running it again on its own output changes nothing.
bool normalize(Note &note, const UuidGenerator &newID = systemUuidGenerator());

// A display copy: JPEG ("jpg") for an opaque image, PNG ("png") for one with alpha.
std::optional<std::pair<QByteArray, QString>> encode(const QImage &image);

// Every note of every space, then every trashed note; the ids of the notes that changed.
QSet<QUuid> normalizeLibrary(Library &library, const UuidGenerator &newID = systemUuidGenerator());

}  // namespace Inkbay::LegacyImageMigration
