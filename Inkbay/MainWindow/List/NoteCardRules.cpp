/*
 * Turns a card's image previews into the thumbnails, badge and label it shows, then joins that
 * label with the card's texts into its accessible name.
 */
#include "Inkbay/MainWindow/List/NoteCardRules.h"

#include <QStringList>

namespace Inkbay::MainWindow {

ThumbnailPlan thumbnailPlan(const NoteImagePreviews &previews)
{
    ThumbnailPlan plan;
    if (previews.count < 1 || previews.images.isEmpty())
        return plan;
    plan.shown = int(std::min<qsizetype>(previews.images.size(), 2));
    // The badge counts what the two thumbnails leave out, so 5 images give "+3" and exactly 2 give
    // none.
    if (plan.shown == 2 && previews.count >= 3)
        plan.badge = QStringLiteral("+%1").arg(previews.count - 2);
    // The label names at least as many images as are drawn, even when the reported count is lower.
    const int count = std::max(previews.count, plan.shown);
    plan.accessibleLabel = count == 1 ? QStringLiteral("1 image") : QStringLiteral("%1 images").arg(count);
    return plan;
}

QString cardAccessibleName(const QString &title, const std::optional<QString> &subtitle,
                           const std::optional<QString> &spaceName, const ThumbnailPlan &thumbnails, bool selected)
{
    QStringList parts{title};
    if (subtitle && !subtitle->isEmpty())
        parts << *subtitle;
    if (spaceName && !spaceName->isEmpty())
        parts << *spaceName;
    if (!thumbnails.accessibleLabel.isEmpty())
        parts << thumbnails.accessibleLabel;
    if (selected)
        parts << QStringLiteral("selected");
    return parts.join(QStringLiteral(", "));
}

}  // namespace Inkbay::MainWindow
