#pragma once

#include "Inkbay/Library/NoteCardPresentation.h"

#include <QString>
#include <optional>

namespace Inkbay::MainWindow {

// The image thumbnails of a card's primary row.
struct ThumbnailPlan {
    int shown = 0;                 // 0, 1 or 2 thumbnails
    std::optional<QString> badge;  // "+N" over the second thumbnail
    QString accessibleLabel;       // "1 image", "5 images"; empty when none is shown
    friend bool operator==(const ThumbnailPlan &, const ThumbnailPlan &) = default;
};

// Only images that are really there are drawn: a count without thumbnails (a presentation built from
// images that could not be read) draws nothing.
ThumbnailPlan thumbnailPlan(const NoteImagePreviews &previews);

// The accessible name of a card: its title, then what else the card shows in reading order.
QString cardAccessibleName(const QString &title, const std::optional<QString> &subtitle,
                           const std::optional<QString> &spaceName, const ThumbnailPlan &thumbnails, bool selected);

}  // namespace Inkbay::MainWindow
