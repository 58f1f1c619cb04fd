#pragma once

#include <QString>

namespace Inkbay::NoteBlockPatterns {

// True when some line, trimmed, is more than a bare list marker ("•", "☐", "☑"), a lone "/" or a bare
// number marker such as "2." or "1.3.".
bool hasMeaningfulText(const QString &text);

}  // namespace Inkbay::NoteBlockPatterns
