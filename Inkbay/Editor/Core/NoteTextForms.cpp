#include "Inkbay/Editor/Core/NoteTextForms.h"

#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteListPresentation.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"

namespace Inkbay::NoteTextForms {

void display(RichText::MutableAttributedText &text, const NoteAppearance &appearance)
{
    RichText::EditBatch batch(text);
    NoteQuotePresentation::recognizeStoredQuotes(text);
    RichTextSizing::display(text, appearance);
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

RichText::AttributedString canonical(const RichText::AttributedString &displayed, const NoteAppearance &appearance)
{
    return RichTextSizing::canonical(displayed, appearance);
}

}  // namespace Inkbay::NoteTextForms
