#pragma once

#include "Inkbay/Library/LibraryRecords.h"

#include <optional>

namespace Inkbay::LibraryRecords {

// Reads a note record of exactly the shape the library writes, straight from its bytes with the shared
// JSON lexer, without building a JSON document first: loading decodes every note, and the document
// costs more than the reading. Anything else (an unknown or repeated key, a null, an integer written
// with a fraction or an exponent, a number no double holds, text the lexer refuses) gives nothing,
// and the caller reads the record the general way, which accepts or refuses it with its usual error.
std::optional<NoteRecord> readNoteRecordDirectly(const QByteArray &json);

// The general way: through a JSON document, any key order, with the usual decoding errors.
NoteRecord readNoteRecordThroughDocument(const QByteArray &json);

// The same for the manifest, which lists every note id of the library: the ids, spaces and trashed
// notes are read straight from the bytes; icons, groups and trashed spaces, which are few, through
// their own readers, once the lexer has found them whole and nested no deeper than every reader
// allows. Anything not of the plain shape gives nothing, for the general reader to decide.
std::optional<Manifest> readManifestDirectly(const QByteArray &json);
Manifest readManifestThroughDocument(const QByteArray &json);

}  // namespace Inkbay::LibraryRecords
