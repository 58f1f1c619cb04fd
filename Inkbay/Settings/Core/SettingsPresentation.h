#pragma once

#include "Inkbay/Cloud/AppFeedback.h"

#include <QDateTime>
#include <QLocale>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

namespace Inkbay {

// How a settings row arranges its label and control: side by side while the row is wide enough for
// the label's minimum width, the gap and the control's ideal width; otherwise the control goes below.
namespace SettingsRowMetrics {

constexpr double minLabelWidth = 140;
constexpr double gap = 18;
constexpr double stackedSpacing = 12;

struct Child {
    // The ideal size (no proposal), and the size the child takes when proposed a width.
    QSizeF ideal;
    std::function<QSizeF(double width)> sizeForWidth;
};

struct Metrics {
    double width = 0;
    QSizeF labelSize;
    QSizeF controlSize;
    bool isStacked = false;
    friend bool operator==(const Metrics &, const Metrics &) = default;
};

struct Frames {
    QRectF label;
    QRectF control;
};

// `children` must be exactly label and control; anything else gives zero metrics.
Metrics metrics(std::optional<double> proposedWidth, const QList<Child> &children);
QSizeF size(const Metrics &m);
Frames place(const QRectF &bounds, const Metrics &m);

// A row's vertical padding: 15 with a detail (even an empty one), 13 without.
inline double verticalPadding(const std::optional<QString> &detail)
{
    return detail ? 15 : 13;
}
constexpr double horizontalPadding = 18;
constexpr double minimumRowHeight = 52;

}  // namespace SettingsRowMetrics

// The icon of an inline notice for a tone.
struct NoticeIcon {
    QString symbol;
    bool isRed = false;  // otherwise the secondary colour
    friend bool operator==(const NoticeIcon &, const NoticeIcon &) = default;
};
NoticeIcon noticeIcon(FeedbackTone tone);

// Texts every settings page formats the same way, in the user's locale.
namespace SettingsFormat {
QString groupedInteger(qint64 value, const QLocale &locale = QLocale());
// "1234" with no grouping: what assistive technology reads.
QString plainInteger(qint64 value);
// "<title>: <plain value>".
QString statisticAccessibleText(const QString &title, qint64 value);
QString abbreviatedDate(const QDateTime &date, const QLocale &locale = QLocale());
QString dateWithShortTime(const QDateTime &date, const QLocale &locale = QLocale());
// Byte counts as file managers show them ("12 KB", "3.4 MB"), in decimal units.
QString byteCount(qint64 bytes, const QLocale &locale = QLocale());
}  // namespace SettingsFormat

}  // namespace Inkbay
