#pragma once

#include <QString>
#include <optional>

// The marker vocabulary of list lines: "• ", "☐ ", "☑ " and number markers ("3. ", "1.2. ") after a
// line's indentation (leading spaces and tabs). A line is one paragraph's text without its break.
namespace Inkbay::NoteBlockPatterns {

// The leading spaces and tabs.
QString indentation(const QString &line);
// The indentation and marker that the next line starts with after Return.
std::optional<QString> continuation(const QString &line);
// A marker with nothing after it ("• ", "☐", "12.").
bool isEmptyListItem(const QString &line);
// True when some line, trimmed, is more than a bare list marker ("•", "☐", "☑"), a lone "/" or a bare
// number marker such as "2." or "1.3.". Lines end at every line-break character.
bool hasMeaningfulText(const QString &text);

// The number marker at the start of a string ("^[0-9]+(?:\.[0-9]+)*\. "), or an empty string.
QString numberMarker(const QString &text);
// The decimal value of the last dotted group of a marker ("1.12. " → 12); none when it does not fit
// 64 bits.
std::optional<qint64> lastGroupValue(const QString &marker);

}  // namespace Inkbay::NoteBlockPatterns
