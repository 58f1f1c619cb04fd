#pragma once

#include "Inkbay/Library/NoteAppearance.h"
#include "Inkbay/RichText/AttributedString.h"

#include <limits>
#include <optional>
#include <vector>

namespace Inkbay {

// The stored form of an editor's text, kept in pieces of whole paragraphs so that a hand-over
// converts only the pieces an edit touched. A piece ends after a line feed that, like the character
// after it, carries plain text (its sizing alone: no block, list, quote, fold, link or attachment).
// Every conversion step works on runs, on paragraphs or on the extent of such a mark, so none reaches
// across that place: the stored forms of the pieces one after the other are, to the byte, the stored
// form one conversion of the whole text makes.
class StoredFormPieces {
public:
    explicit StoredFormPieces(const NoteAppearance &appearance) : m_appearance(appearance) {}

    // Forgets every piece: the next conversion starts afresh in this appearance.
    void reset(const NoteAppearance &appearance);

    // The stored form of the display text, converting only what differs from the text last given.
    RichText::AttributedString storedForm(const RichText::AttributedString &displayed);

    // Ahead of the first edit: splits the text into pieces without converting them (when not yet
    // split), then converts pieces until at least `characters` characters are converted. False once
    // every piece is converted.
    bool prepare(const RichText::AttributedString &displayed, qsizetype characters);

    // How many characters the last storedForm() converted (the rest it took from earlier ones).
    qsizetype convertedCharacters() const { return m_converted; }

    // Whether a piece may end at `position` of the text (between two characters).
    static bool isCut(const RichText::AttributedString &text, qsizetype position);

private:
    struct Piece {
        qsizetype length = 0;
        std::optional<RichText::AttributedString> stored;  // not converted yet while absent
    };
    // Pieces covering [from, to) of the text, cut where they may be after at least minimumPieceLength;
    // or fewer, ending at the first cut at least `enough` characters from `from`. Gives where they end.
    static qsizetype split(const RichText::AttributedString &text, qsizetype from, qsizetype to, std::vector<Piece> &into,
                           qsizetype enough = std::numeric_limits<qsizetype>::max());
    // Splits what is left of the text into pieces.
    void splitRest();
    void convert(Piece &piece, qsizetype at);

    // Takes `displayed` as the text the pieces cover, shared until a copy of our own is made.
    void follow(const RichText::AttributedString &displayed);
    // Copies `characters` more of the text into our own copy, which takes its place once complete.
    // False once it has.
    bool copyAhead(qsizetype characters);

    NoteAppearance m_appearance;
    // The text the pieces cover. Once our own copy of it is complete, hand-overs change it in place;
    // until then it is the editor's, shared, and taken anew: sharing it makes the editor's next key
    // copy the whole note, and letting it go here frees all of it.
    RichText::AttributedString m_displayed;
    RichText::AttributedString m_ownCopy;
    bool m_ownsDisplayed = false;
    std::vector<Piece> m_pieces;
    // The stored forms of the first m_assembled pieces one after the other. Pieces are added as they
    // are converted, and once all are there a hand-over replaces in it only the pieces it converted:
    // a key in a long note does not copy all of it. What a hand-over gives out shares its memory; the
    // one before it, once let go, is the spare the next replacement is written into (first a copy
    // assembled alongside, so that no hand-over writes into memory never touched before).
    RichText::AttributedString m_stored;
    RichText::AttributedString m_spare;
    size_t m_assembled = 0;
    bool m_split = false;
    qsizetype m_splitTo = 0;  // where the pieces end: the text is split a part at a time
    qsizetype m_converted = 0;
};

}  // namespace Inkbay
