#pragma once

#include "Inkbay/RichText/AttributedString.h"

#include <QVariantMap>
#include <optional>

namespace Inkbay::ChecklistAttachment {

// The editor draws a checklist box as an attachment character whose attributes also carry this
// display-only key. Its value is a map with "isChecked" (bool), "side" and "capHeight" (points).
// Display keys never reach RTFD, so stored rich text never holds a box; the box is recognised only
// in display-form text.
inline const QString displayKey = QStringLiteral("InkbayChecklistAttachment");

inline bool isChecklistBox(const RichText::Attributes &attributes)
{
    return attributes.attachment.has_value() && attributes.display.contains(displayKey);
}

inline bool isChecked(const RichText::Attributes &attributes)
{
    return attributes.display.value(displayKey).toMap().value(QStringLiteral("isChecked")).toBool();
}

// The attributes of one box character.
inline RichText::Attributes attributes(bool isChecked, double side, double capHeight, RichText::Attributes base = {})
{
    base.attachment = RichText::Attachment{};
    base.display.insert(displayKey, QVariantMap{{QStringLiteral("isChecked"), isChecked},
                                                {QStringLiteral("side"), side},
                                                {QStringLiteral("capHeight"), capHeight}});
    return base;
}

}  // namespace Inkbay::ChecklistAttachment
