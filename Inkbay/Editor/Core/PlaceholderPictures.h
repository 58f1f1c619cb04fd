#pragma once

#include <QUrl>
#include <QVariant>

namespace Inkbay::PlaceholderPictures {

// The picture of a paste or an import placeholder ("doc.on.clipboard" or "photo"), for the document's
// resource loading; nothing for any other name.
QVariant resource(int type, const QUrl &name);

}  // namespace Inkbay::PlaceholderPictures
