/*
 * Converts note text between its stored and display forms by running the editor's presentation
 * passes in a fixed order. The overloads on a mutable text do the work in place, and those on an
 * attributed string wrap them in RichText::edited and return a new value. The two directions
 * mirror each other, so a pass that adds something for display needs a counterpart in canonical
 * that takes it out again.
 */
#include "Inkbay/Editor/Core/NoteTextForms.h"

#include "Inkbay/Editor/Core/ImportedRichText.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteLinkPresentation.h"
#include "Inkbay/Editor/Core/NoteListMarkers.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"

namespace Inkbay::NoteTextForms {

void sized(RichText::MutableAttributedText &text, const NoteAppearance &appearance)
{
    NoteListMarkers::normalizeImportedMarkers(text);
    // Only the photo repair is skipped for an empty text; the other sizing passes still run.
    if (!text.isEmpty())
        RichTextSizing::repairPhotoTypingFallback(text);
    ImportedRichText::normalizeHighlighted(text, appearance);
    RichTextSizing::toDisplay(text, appearance);
}

RichText::AttributedString sized(const RichText::AttributedString &stored, const NoteAppearance &appearance)
{
    return RichText::edited(stored, [&](RichText::MutableAttributedText &text) { sized(text, appearance); });
}

void display(RichText::MutableAttributedText &text, const NoteAppearance &appearance)
{
    RichText::EditBatch batch(text);
    // Recognition goes by the stored indents, so it must come before sizing and the list pass work
    // on the paragraphs.
    NoteQuotePresentation::recognizeStoredQuotes(text);
    sized(text, appearance);
    NoteCodeBlockPresentation::display(text, appearance);
    NoteListPresentation::display(text, appearance);
    NoteQuotePresentation::display(text);
    NoteDividerPresentation::style(text);
}

Display display(const RichText::AttributedString &stored, const NoteAppearance &appearance)
{
    return Display{RichText::edited(stored, [&](RichText::MutableAttributedText &text) { display(text, appearance); }),
                   RichTextSizing::typingAttributes(appearance)};
}

void canonical(RichText::MutableAttributedText &text, const NoteAppearance &appearance)
{
    // Folds belong to the display form only; expanding them first lets the later passes work on
    // the whole text.
    NoteCodeBlockPresentation::expandDisplayFolds(text);
    NoteCodeBlockPresentation::restoreFonts(text, appearance);
    RichTextSizing::toStored(text, appearance);
    // An empty text still gets its stored sizing above, but has no blocks or links to convert.
    if (text.isEmpty())
        return;
    NoteCodeBlockPresentation::canonical(text);
    NoteListPresentation::canonical(text, false);
    NoteQuotePresentation::canonical(text);
    NoteDividerPresentation::canonical(text);
    NoteLinkPresentation::canonical(text);
}

RichText::AttributedString canonical(const RichText::AttributedString &displayed, const NoteAppearance &appearance)
{
    return RichText::edited(displayed, [&](RichText::MutableAttributedText &text) { canonical(text, appearance); });
}

}  // namespace Inkbay::NoteTextForms
