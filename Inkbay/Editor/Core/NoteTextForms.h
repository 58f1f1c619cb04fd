#pragma once

#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/RichText/MutableAttributedText.h"

// The two forms of note text. The stored form is what the note store keeps (15 pt base, system
// font, blocks as characters and standard attributes); the display form is what the editor shows
// for one appearance. display → canonical gives back the stored form exactly.
namespace Inkbay::NoteTextForms {

struct Display {
    RichText::AttributedString text;
    RichText::Attributes typingAttributes;
};

// The sizing half of opening a note: other programs' markers and highlighted runs, photo repair,
// fonts, kern, paragraph rhythm and link chips.
void sized(RichText::MutableAttributedText &text, const NoteAppearance &appearance);
RichText::AttributedString sized(const RichText::AttributedString &stored, const NoteAppearance &appearance);
// Stored quotes recognised, then sizing, code, lists, quotes and dividers.
Display display(const RichText::AttributedString &stored, const NoteAppearance &appearance);
void display(RichText::MutableAttributedText &text, const NoteAppearance &appearance);
// The whole stored-form conversion (folds expanded, sizes, originals, blocks, chips).
void canonical(RichText::MutableAttributedText &text, const NoteAppearance &appearance);
RichText::AttributedString canonical(const RichText::AttributedString &displayed, const NoteAppearance &appearance);

}  // namespace Inkbay::NoteTextForms
