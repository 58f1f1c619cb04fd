#pragma once

#include "Inkbay/RichText/MutableAttributedText.h"

#include <QUrl>
#include <optional>

// Links whose text is their own web address are shown as compact chips: an em space (room for the
// link symbol), a thin space, a short label and a thin space, still linked to the full address.
// Stored text and copied text always hold the full address.
namespace Inkbay::NoteLinkPresentation {

using RichText::AttributedString;
using RichText::MutableAttributedText;
using RichText::Range;

// The chip's tool tip: display-only (the editor shows it as the character format's tool tip).
inline const QString toolTipKey = QStringLiteral("InkbayLinkToolTip");

// The destination a link value names, or none when it does not parse as a URL.
std::optional<QUrl> destination(const std::optional<QString> &link);
// The short label of an http or https address: host, port and path, at most 28 characters.
std::optional<QString> label(const QString &address);
// The same label read by the full address parser alone; `label` falls back to it for every address
// its quick reading of common addresses does not cover.
std::optional<QString> parsedLabel(const QString &address);
QString chipText(const QString &label);

// Links web addresses ("http://", "https://", "www.") and e-mail addresses, never inside code or
// over an existing link.
void detect(MutableAttributedText &text);
// The same over the paragraphs that meet `within` alone (the rest is detected already).
void detect(MutableAttributedText &text, Range within);
// Detection while the user types: only the paragraphs that meet `edited` are read, and an address
// that touches the word at `caret` is left alone until a space, a line break or a later edit ends
// it (a negative caret leaves nothing alone). Whether anything was linked.
bool detectTyped(MutableAttributedText &text, Range edited, qsizetype caret);
// Detection, then a chip for every link run that is its address written one or more times.
void compact(MutableAttributedText &text);
// The chips alone, for a text whose addresses are detected already.
void compactDetected(MutableAttributedText &text);
// What a run shows once compacted when it is the whole of its link: a chip for each time its address
// is written in `text` (the run's characters); none when it is no link, code, any other text or an
// address without a label.
std::optional<QString> compactedText(const RichText::Attributes &run, QStringView text);
// The attributes of a link run's chip: the run's own, with its address as the chip's tool tip.
RichText::Attributes chipAttributes(RichText::Attributes run);
bool containsCompactLink(const MutableAttributedText &text);
// The selection with every chip it touches replaced by the whole address; none without chips.
std::optional<AttributedString> copiedSelection(const MutableAttributedText &text, Range range);
void canonical(MutableAttributedText &text);
bool isCode(const MutableAttributedText &text, Range range);

}  // namespace Inkbay::NoteLinkPresentation
