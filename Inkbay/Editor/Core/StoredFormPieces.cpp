#include "Inkbay/Editor/Core/StoredFormPieces.h"

#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"

#include <algorithm>
#include <cstring>

namespace Inkbay {

using RichText::AttributedString;
using RichText::Attributes;
using RichText::Range;

namespace {

// Long enough that a piece's conversion costs more than finding it, short enough that a key converts
// only the few paragraphs around it: converting is most of a hand-over's work in a long note, and
// pieces this short make converting a whole note ahead no dearer than longer ones.
constexpr qsizetype minimumPieceLength = 512;

// Characters compared as one block when looking for where two texts differ.
constexpr qsizetype compareBlock = 4096;

// Room for a text's growth by typing, so that the edits of a hand-over never move it to larger memory
// (moving a long text's pages costs the thread more than changing it).
qsizetype withRoom(qsizetype size)
{
    return size + std::max<qsizetype>(size / 8, 4096);
}

// Text that carries nothing but its sizing: every step of the conversion treats it run by run.
bool isPlain(const Attributes &a)
{
    if (a.attachment || a.link)
        return false;
    for (auto it = a.display.cbegin(); it != a.display.cend(); ++it)
        if (it.key() != RichTextSizing::originalKernKey && it.key() != RichTextSizing::originalParagraphKey
            && it.key() != RichTextSizing::originalFontKey)
            return false;
    return true;
}

// How many characters both texts begin with, equal in their attributes too.
qsizetype commonPrefix(const AttributedString &a, const AttributedString &b)
{
    const qsizetype limit = std::min(a.length(), b.length());
    const QChar *x = a.string().constData();
    const QChar *y = b.string().constData();
    // Whole blocks compared at once first, as at the end.
    qsizetype characters = 0;
    while (limit - characters >= compareBlock && std::memcmp(x + characters, y + characters, compareBlock * sizeof(QChar)) == 0)
        characters += compareBlock;
    characters = std::mismatch(x + characters, x + limit, y + characters, y + limit).first - x;
    const auto &ra = a.runs();
    const auto &rb = b.runs();
    qsizetype i = 0, j = 0, position = 0;
    while (position < characters && i < ra.size() && j < rb.size() && ra[i].attributes == rb[j].attributes) {
        const qsizetype endA = ra[i].range.end();
        const qsizetype endB = rb[j].range.end();
        position = std::min(endA, endB);
        i += endA == position;
        j += endB == position;
    }
    return std::min(position, characters);
}

// How many characters both texts end with, equal in their attributes too, at most `limit`.
qsizetype commonSuffix(const AttributedString &a, const AttributedString &b, qsizetype limit)
{
    const qsizetype la = a.length();
    const qsizetype lb = b.length();
    const QChar *x = a.string().constData();
    const QChar *y = b.string().constData();
    // Whole blocks compared at once first: a key near the start of a long note leaves nearly all of it
    // in the common end.
    qsizetype characters = 0;
    while (limit - characters >= compareBlock
           && std::memcmp(x + la - characters - compareBlock, y + lb - characters - compareBlock, compareBlock * sizeof(QChar)) == 0)
        characters += compareBlock;
    while (characters < limit && x[la - 1 - characters] == y[lb - 1 - characters])
        ++characters;
    const auto &ra = a.runs();
    const auto &rb = b.runs();
    qsizetype i = ra.size() - 1, j = rb.size() - 1, distance = 0;  // distance from the end
    while (distance < characters && i >= 0 && j >= 0 && ra[i].attributes == rb[j].attributes) {
        const qsizetype startA = la - ra[i].range.location;
        const qsizetype startB = lb - rb[j].range.location;
        distance = std::min(startA, startB);
        i -= startA == distance;
        j -= startB == distance;
    }
    return std::min(distance, characters);
}

}  // namespace

bool StoredFormPieces::isCut(const AttributedString &text, qsizetype position)
{
    if (position <= 0 || position >= text.length())
        return position == 0 || position == text.length();
    return text.string().at(position - 1) == u'\n' && isPlain(text.attributesAt(position - 1)) && isPlain(text.attributesAt(position));
}

void StoredFormPieces::reset(const NoteAppearance &appearance)
{
    m_appearance = appearance;
    m_displayed = AttributedString();
    m_pieces.clear();
    m_stored = AttributedString();
    m_spare = AttributedString();
    m_ownCopy = AttributedString();
    m_ownsDisplayed = false;
    m_assembled = 0;
    m_split = false;
    m_splitTo = 0;
}

void StoredFormPieces::follow(const AttributedString &displayed)
{
    m_displayed = displayed;
    m_ownsDisplayed = false;
    m_ownCopy = AttributedString();
    m_ownCopy.reserve(withRoom(displayed.length()), withRoom(displayed.runs().size()));
}

bool StoredFormPieces::copyAhead(qsizetype characters)
{
    if (m_ownsDisplayed)
        return false;
    const qsizetype copied = m_ownCopy.length();
    m_ownCopy.appendPart(m_displayed, Range{copied, std::min(characters, m_displayed.length() - copied)});
    if (m_ownCopy.length() < m_displayed.length())
        return true;
    m_displayed = std::exchange(m_ownCopy, AttributedString());
    m_ownsDisplayed = true;
    return false;
}

qsizetype StoredFormPieces::split(const AttributedString &text, qsizetype from, qsizetype to, std::vector<Piece> &into, qsizetype enough)
{
    const QString &string = text.string();
    qsizetype start = from;
    for (qsizetype lineFeed = string.indexOf(u'\n', std::min(to, start + minimumPieceLength - 1)); lineFeed >= 0 && lineFeed + 1 < to;
         lineFeed = string.indexOf(u'\n', std::min(to, std::max(lineFeed + 1, start + minimumPieceLength - 1)))) {
        const qsizetype cut = lineFeed + 1;
        if (cut - start >= minimumPieceLength && isCut(text, cut)) {
            into.push_back(Piece{cut - start, std::nullopt});
            start = cut;
            if (start - from >= enough)
                return start;
        }
    }
    if (to > start)
        into.push_back(Piece{to - start, std::nullopt});
    return to;
}

void StoredFormPieces::splitRest()
{
    if (m_splitTo < m_displayed.length())
        m_splitTo = split(m_displayed, m_splitTo, m_displayed.length(), m_pieces);
}

void StoredFormPieces::convert(Piece &piece, qsizetype at)
{
    piece.stored = NoteTextForms::canonical(m_displayed.substring(Range{at, piece.length}), m_appearance);
}

bool StoredFormPieces::prepare(const AttributedString &displayed, qsizetype characters)
{
    if (!m_split) {
        reset(m_appearance);
        follow(displayed);
        m_split = true;
        // The stored form is about as long as the text.
        m_stored.reserve(withRoom(displayed.length()), withRoom(displayed.runs().size()));
        m_spare.reserve(withRoom(displayed.length()), withRoom(displayed.runs().size()));
    }
    // Split a part a turn too, a little ahead of the conversion: a long text's whole split is a turn's
    // work of its own.
    if (m_splitTo < m_displayed.length())
        m_splitTo = split(m_displayed, m_splitTo, m_displayed.length(), m_pieces, 2 * characters);
    // The text and the stored form are copied a part a turn as well, into memory that is then ours: a
    // hand-over changes them in place, where a copy made at once would cost the turn a whole note.
    const bool copying = copyAhead(characters);
    qsizetype at = 0;
    qsizetype converted = 0;
    for (size_t i = 0; i < m_pieces.size(); ++i) {
        Piece &piece = m_pieces[i];
        if (!piece.stored) {
            if (converted >= characters)
                return true;
            convert(piece, at);
            converted += piece.length;
        }
        if (i == m_assembled) {
            m_stored.append(*piece.stored);
            m_spare.append(*piece.stored);
            ++m_assembled;
        }
        at += piece.length;
    }
    return copying || m_splitTo < m_displayed.length();
}

AttributedString StoredFormPieces::storedForm(const AttributedString &displayed)
{
    m_converted = 0;
    if (displayed.isEmpty()) {
        reset(m_appearance);
        return NoteTextForms::canonical(displayed, m_appearance);
    }
    // Once every piece is assembled, the pieces given again replace theirs in place: where they lay in
    // the stored form, how long they were there, and which pieces replace them.
    bool splice = false;
    qsizetype storedFrom = 0;
    qsizetype storedLength = 0;
    size_t changedFrom = 0;
    size_t changedTo = 0;
    if (!m_split) {
        reset(m_appearance);
        follow(displayed);
        m_split = true;
        splitRest();
    } else {
        // The pieces cover all of the text as it was.
        splitRest();
        const qsizetype oldLength = m_displayed.length();
        const qsizetype newLength = displayed.length();
        const qsizetype prefix = commonPrefix(m_displayed, displayed);
        const qsizetype suffix = commonSuffix(m_displayed, displayed, std::min(oldLength, newLength) - prefix);
        // The leading pieces that lie within the common start, as long as the new text may still be
        // cut where they end.
        size_t first = 0;
        qsizetype keptEnd = 0;
        while (first < m_pieces.size() && keptEnd + m_pieces[first].length <= prefix)
            keptEnd += m_pieces[first++].length;
        while (first > 0 && !isCut(displayed, keptEnd))
            keptEnd -= m_pieces[--first].length;
        // The trailing pieces that lie within the common end, likewise.
        size_t last = m_pieces.size();
        qsizetype keptStart = oldLength;  // in the old text
        while (last > first && keptStart - m_pieces[last - 1].length >= oldLength - suffix)
            keptStart -= m_pieces[--last].length;
        keptStart += newLength - oldLength;  // in the new text
        while (last < m_pieces.size() && !isCut(displayed, keptStart))
            keptStart += m_pieces[last++].length;
        splice = m_assembled == m_pieces.size();
        for (size_t i = 0; i < std::min(first, m_assembled); ++i)
            storedFrom += m_pieces[i].stored->length();
        if (splice) {
            for (size_t i = first; i < last; ++i)
                storedLength += m_pieces[i].stored->length();
        } else if (m_assembled > first) {
            // Not all assembled yet (still converting ahead): what is assembled ends before the change.
            m_stored.deleteCharacters(Range{storedFrom, m_stored.length() - storedFrom});
            m_assembled = first;
        }
        if (m_ownsDisplayed)
            m_displayed.replaceCharacters(Range{prefix, oldLength - suffix - prefix}, displayed.substring(Range{prefix, newLength - suffix - prefix}));
        else
            follow(displayed);
        std::vector<Piece> middle;
        split(m_displayed, keptEnd, keptStart, middle);
        m_splitTo = m_displayed.length();
        m_pieces.erase(m_pieces.begin() + qsizetype(first), m_pieces.begin() + qsizetype(last));
        m_pieces.insert(m_pieces.begin() + qsizetype(first), std::make_move_iterator(middle.begin()), std::make_move_iterator(middle.end()));
        changedFrom = first;
        changedTo = first + middle.size();
    }
    qsizetype at = 0;
    for (Piece &piece : m_pieces) {
        if (!piece.stored) {
            convert(piece, at);
            m_converted += piece.length;
        }
        at += piece.length;
    }
    if (splice) {
        AttributedString changed;
        for (size_t i = changedFrom; i < changedTo; ++i)
            changed.append(*m_pieces[i].stored);
        m_stored.replaceCharacters(Range{storedFrom, storedLength}, changed, m_spare);
    } else {
        for (size_t i = m_assembled; i < m_pieces.size(); ++i)
            m_stored.append(*m_pieces[i].stored);
    }
    m_assembled = m_pieces.size();
    return m_stored;
}

}  // namespace Inkbay
