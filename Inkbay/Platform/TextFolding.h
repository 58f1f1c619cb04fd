#pragma once

#include <QString>

namespace Inkbay::TextFolding {

// Short names typed by hand (menu titles, emoji names) compare loosely: decomposed in `form`, every
// combining mark dropped, case folded, so "Cafe" finds "Café".
QString withoutMarks(const QString &text, QString::NormalizationForm form);

}  // namespace Inkbay::TextFolding
