#pragma once

#include <QString>

namespace Inkbay::SearchFolding {

// The form in which search compares text: canonical decomposition with the combining marks removed
// and full case folding, so "café", "CAFE" and "Café" (composed or not) all compare equal.
QString fold(const QString &text);

// The same fold worked out from the whole text at once: the definition that fold() follows one
// character at a time. Slower; for checking.
QString foldWholeText(const QString &text);

}  // namespace Inkbay::SearchFolding
