/*
 * Computes the layout of a settings row and turns tones, numbers, dates and sizes into icons and
 * text. A row goes through metrics() first; size() and place() then work from that result. Bounds
 * given to place() should be as wide as the metrics, because the label's height was measured for
 * that width.
 */
#include "Inkbay/Settings/Core/SettingsPresentation.h"

#include <algorithm>
#include <cmath>

namespace Inkbay {

namespace SettingsRowMetrics {

Metrics metrics(std::optional<double> proposedWidth, const QList<Child> &children)
{
    if (children.size() != 2)
        return {};
    const Child &label = children[0];
    const Child &control = children[1];
    const double c = control.ideal.width();
    const double l = label.ideal.width();
    Metrics m;
    m.width = proposedWidth.value_or(c + (gap + l));
    // With a control 100 wide the limit is 140 + 18 + 100 = 258: at 258 the label gets exactly
    // 140, at 257 the row stacks.
    m.isStacked = m.width < (minLabelWidth + gap) + c;
    m.labelSize = label.sizeForWidth(m.isStacked ? m.width : std::max(m.width - gap - c, 0.0));
    // The cap matters when stacked: a control of ideal width 300 in a row 200 wide is proposed
    // 200.
    m.controlSize = control.sizeForWidth(std::min(c, m.width));
    return m;
}

QSizeF size(const Metrics &m)
{
    if (m.isStacked)
        return {m.width, m.labelSize.height() + stackedSpacing + m.controlSize.height()};
    return {m.width, std::max(m.labelSize.height(), m.controlSize.height())};
}

Frames place(const QRectF &b, const Metrics &m)
{
    if (m.isStacked) {
        return {QRectF(b.left(), b.top(), b.width(), m.labelSize.height()),
                QRectF(QPointF(b.left(), b.top() + m.labelSize.height() + stackedSpacing), m.controlSize)};
    }
    // In bounds of 300 by 40 at the origin, a 100 by 20 control lands at x 200, y 10, and the
    // label is 300 - 18 - 100 = 182 wide.
    return {QRectF(b.left(), b.center().y() - m.labelSize.height() * 0.5, b.width() - gap - m.controlSize.width(),
                   m.labelSize.height()),
            QRectF(QPointF(b.right() - m.controlSize.width(), b.center().y() - m.controlSize.height() * 0.5),
                   m.controlSize)};
}

}  // namespace SettingsRowMetrics

NoticeIcon noticeIcon(FeedbackTone tone)
{
    switch (tone) {
    case FeedbackTone::information:
        return {QStringLiteral("info.circle"), false};
    case FeedbackTone::success:
        return {QStringLiteral("checkmark.circle"), false};
    case FeedbackTone::warning:
        return {QStringLiteral("exclamationmark.triangle"), false};
    case FeedbackTone::error:
        // Error shares the final return, which also catches a value outside the enumerators.
        break;
    }
    return {QStringLiteral("exclamationmark.circle"), true};
}

namespace SettingsFormat {

QString groupedInteger(qint64 value, const QLocale &locale)
{
    QLocale grouped = locale;
    // Clears the option on the copy, so a locale set to omit separators still groups here.
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouped.toString(value);
}

QString plainInteger(qint64 value)
{
    return QString::number(value);
}

QString statisticAccessibleText(const QString &title, qint64 value)
{
    return title + QStringLiteral(": ") + plainInteger(value);
}

QString abbreviatedDate(const QDateTime &date, const QLocale &locale)
{
    return locale.toString(date.date(), QStringLiteral("MMM d, yyyy"));
}

QString dateWithShortTime(const QDateTime &date, const QLocale &locale)
{
    return locale.toString(date, QLocale::ShortFormat);
}

QString byteCount(qint64 bytes, const QLocale &locale)
{
    return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString percentOf(double value, double maximum)
{
    // The negated test also catches a NaN maximum, besides zero and negative ones.
    if (!(maximum > 0) || !std::isfinite(value))
        return QStringLiteral("0%");
    // Truncates instead of rounding: 2 of 3 gives 66%.
    return QString::number(qint64(std::trunc(value / maximum * 100.0))) + QStringLiteral("%");
}

QString lineHeight(double value)
{
    return QString::asprintf("%.2f", value) + QString(QChar(0x00D7));
}

QString points(double value, int decimals)
{
    return QString::asprintf("%.*f", decimals, value) + QStringLiteral(" pt");
}

}  // namespace SettingsFormat

}  // namespace Inkbay
