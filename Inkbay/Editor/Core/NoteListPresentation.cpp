#include "Inkbay/Editor/Core/NoteListPresentation.h"

#include "Inkbay/Editor/Core/EditorColors.h"
#include "Inkbay/Editor/Core/EditorTypography.h"
#include "Inkbay/Editor/Core/RichTextSizing.h"
#include "Inkbay/Library/ChecklistAttachment.h"
#include "Inkbay/Library/NoteBlockPatterns.h"
#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/NoteListMarkers.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/TextWalk.h"

#include <QMap>

#include <array>
#include <limits>

namespace Inkbay::NoteListPresentation {

using NoteBlockPatterns::indentationLength;
using NoteBlockPatterns::isNumberMarker;
using NoteBlockPatterns::lastGroupValue;
using NoteBlockPatterns::numberMarkerLength;
using NoteListMarkers::NumberCounters;
using NoteListMarkers::NumberingEdit;
using NoteListMarkers::numberedReplacements;
using NoteListMarkers::numberingColumns;
using RichText::AttributedString;
using RichText::ParagraphStyle;
using TextWalk::attributesIn;
using TextWalk::runAt;
using TextWalk::RunIterator;
using RichText::Attributes;
using RichText::Color;
using RichText::Font;
using RichText::SharedOptional;

namespace {

bool isCode(const Attributes &attributes)
{
    return NoteCodeBlockPresentation::inBlock(attributes);
}

bool isCodeParagraph(const MutableAttributedText &text, qsizetype start)
{
    return start < text.length() && isCode(text.attributesAt(start));
}

QVariant colorValue(const std::optional<Color> &color)
{
    return color ? QVariant::fromValue(*color) : QVariant::fromValue(nullptr);
}

std::optional<Color> savedColor(const QVariant &v)
{
    if (v.userType() == qMetaTypeId<Color>())
        return v.value<Color>();
    return std::nullopt;
}

// Text-form markers only (the box of the display form is an attachment).
qsizetype textMarkerLength(QStringView rest)
{
    const auto marker = NoteBlockPatterns::markerAt(rest);
    return marker ? marker->length : 0;
}

// The whitespace that nests a list item when it follows the marker: whole tabs and groups of four spaces.
qsizetype nestingLength(QStringView afterMarker)
{
    if (afterMarker.isEmpty() || (afterMarker.front() != u'\t' && afterMarker.front() != u' '))
        return 0;  // an item's text mostly follows its marker at once
    qsizetype i = 0;
    while (true) {
        if (i < afterMarker.size() && afterMarker.at(i) == u'\t')
            i += 1;
        else if (afterMarker.mid(i, 4) == u"    ")
            i += 4;
        else
            return i;
    }
}

// What a paragraph's characters say of it as a list item: its line without the terminator, the
// spaces and tabs it starts with and the length of the number marker after them ("12. "), or 0.
struct LineShape {
    QStringView line;
    qsizetype indentation = 0;
    qsizetype number = 0;
};

LineShape shapeOf(QStringView line)
{
    const qsizetype indentation = indentationLength(line);
    return LineShape{line, indentation, numberMarkerLength(line.mid(indentation))};
}

// The marker of a paragraph from its line; `atMarker` holds the attributes of the first character
// after the indentation (none when the line is nothing but indentation).
std::optional<ListMarker> markerOf(const LineShape &shape, qsizetype paragraphStart, const Attributes *atMarker)
{
    const QStringView rest = shape.line.mid(shape.indentation);
    const qsizetype location = paragraphStart + shape.indentation;
    if (shape.number > 0)
        return ListMarker{MarkerKind::numbered, location, shape.number - 1, true};
    if (!rest.isEmpty() && atMarker && ChecklistAttachment::isChecklistBox(*atMarker))
        return ListMarker{ChecklistAttachment::isChecked(*atMarker) ? MarkerKind::ticked : MarkerKind::open, location, 1,
                          rest.size() > 1 && rest.at(1) == u' '};
    if (textMarkerLength(rest) != 2)
        return std::nullopt;
    return ListMarker{*NoteBlockPatterns::glyphKind(rest.front()), location, 1, true};
}

bool hasSavedParagraphStyle(const Attributes &attributes)
{
    const QVariant *saved = TextWalk::findDisplayKey(attributes, visualParagraphKey);
    return saved && saved->userType() == qMetaTypeId<ParagraphStyle>();
}

// A ticked item's text colour, saved when it was ticked, back in place.
void restoreCheckedColor(Attributes &a)
{
    if (!a.display.contains(visualCheckedTextKey))
        return;
    a.foregroundColor = savedColor(a.display.value(visualCheckedTextKey));
    a.display.remove(visualCheckedTextKey);
}

// The measures of one appearance that every list paragraph shares. The fonts and colours are held
// once, so that the runs of every styled paragraph share them too.
struct ListLook {
    explicit ListLook(const NoteAppearance &appearance)
        : appearance(appearance),
          metrics(appearance),
          body(EditorTypography::bodyFont(appearance)),
          markerFont(appearance.usesRurerTypography ? SharedOptional<Font>(EditorTypography::bodyFont(appearance, std::nullopt, Font::Semibold)) : body),
          extra(appearance.usesRurerTypography ? 0 : 2),
          indentationKern(metrics.spaceKern()),
          spaceWidth(EditorTypography::textWidth(metrics.font, QStringLiteral(" "))),
          bulletWidth(EditorTypography::textWidth(*std::as_const(markerFont), QString(NoteBlockPatterns::glyph(MarkerKind::bullet)))),
          widestNumber(EditorTypography::textWidth(*std::as_const(markerFont), QStringLiteral("99."))),
          capHeight(EditorTypography::capHeight(*std::as_const(body))),
          clear(EditorColors::clear()),
          label(EditorColors::label()),
          secondaryLabel(EditorColors::secondaryLabel())
    {
    }

    const NoteAppearance &appearance;
    const EditorTypography::ListMetrics metrics;
    const SharedOptional<Font> body;
    const SharedOptional<Font> markerFont;
    const double extra;
    const double indentationKern;  // of the whitespace before a marker
    const double spaceWidth;
    const double bulletWidth;
    const double widestNumber;
    const double capHeight;
    const SharedOptional<Color> clear;
    const SharedOptional<Color> label;
    const SharedOptional<Color> secondaryLabel;
};

// The look of an appearance, made when the first list item needs it: most paragraphs are none.
class LazyLook {
public:
    explicit LazyLook(const NoteAppearance &appearance) : m_appearance(appearance) {}
    const ListLook &get()
    {
        if (!m_look)
            m_look.emplace(m_appearance);
        return *m_look;
    }
    const NoteAppearance &appearance() const { return m_appearance; }

private:
    const NoteAppearance &m_appearance;
    std::optional<ListLook> m_look;
};

// The parts of a list paragraph that take different attributes, in text order.
enum class Part { indentation, glyph, space, item, end };

// Everything that styling one list paragraph sets, worked out from the paragraph before any change.
struct ItemStyle {
    Range paragraph;
    ListMarker marker;
    qsizetype textEnd = 0;  // where the terminator starts
    SharedOptional<ParagraphStyle> style;
    bool keepOwnStyle = false;  // first styling: the paragraph's own style is saved
    QVariant ownStyle;
    double spaceKern = 0;
    bool newBox = false;  // the glyph becomes a box drawn for this appearance
    bool keepOwnColor = false;
    QVariant ownColor;

    bool checklist() const { return marker.kind == MarkerKind::open || marker.kind == MarkerKind::ticked; }
    qsizetype glyphEnd() const { return marker.location + marker.glyphLength; }
    // Where each part ends.
    std::array<qsizetype, 5> ends() const { return {marker.location, glyphEnd(), marker.end(), textEnd, paragraph.end()}; }
};

void restyle(Attributes &a, Part part, const ItemStyle &s, const ListLook &look);

// Values that the list paragraphs of one note share, held once. Equal paragraph styles and equal
// restyled runs share one copy: items alike are restyled once, the note keeps less memory, and runs
// that end up equal are found equal at a glance when they are joined.
class SharedValues {
public:
    SharedOptional<ParagraphStyle> style(ParagraphStyle &&style)
    {
        for (const SharedOptional<ParagraphStyle> &known : std::as_const(m_styles))
            if (*known == style)
                return known;
        return keep(m_styles, SharedOptional<ParagraphStyle>(std::move(style)));
    }

    // The style of a list item, made by `make` from the item's own style, where its text starts and
    // its indentation, all of which it depends on: made once for items alike.
    template <typename Make>
    SharedOptional<ParagraphStyle> itemStyle(const SharedOptional<ParagraphStyle> &own, double firstLine, double column, QStringView indentation,
                                             Make &&make)
    {
        for (const ItemParagraph &known : std::as_const(m_itemParagraphs))
            if (known.firstLine == firstLine && known.column == column && known.indentation == indentation && known.own == own)
                return known.style;
        return keep(m_itemParagraphs, ItemParagraph{own, firstLine, column, indentation.toString(), style(make())}).style;
    }

    // A paragraph's own style as it is saved on first styling.
    QVariant ownStyle(const SharedOptional<ParagraphStyle> &current)
    {
        // Paragraphs mostly share their style: compared where it is before what it holds.
        for (const auto &[known, saved] : std::as_const(m_ownStyles))
            if (known == current)
                return saved;
        return keep(m_ownStyles, std::pair{current, QVariant::fromValue(current ? *current : m_none)}).second;
    }

    // The width of a number marker's glyphs.
    double numberWidth(QStringView glyphs, const ListLook &look)
    {
        for (const auto &[known, width] : std::as_const(m_numberWidths))
            if (known == glyphs)
                return width;
        const QString number = glyphs.toString();
        return keep(m_numberWidths, std::pair{number, EditorTypography::textWidth(*look.markerFont, number)}).second;
    }

    // A marker's own colour as it is saved on first styling.
    QVariant ownColor(const SharedOptional<Color> &color)
    {
        for (const auto &[known, saved] : std::as_const(m_ownColors))
            if (known == color)
                return saved;
        return keep(m_ownColors, std::pair{color, colorValue(color)}).second;
    }

    // What the style of a list item depends on, apart from where it is (the look is one for all).
    struct ItemKey {
        MarkerKind kind;
        QStringView glyphs;  // a number's, which its width depends on
        QStringView indentation;
        bool keepOwnStyle;
        bool keepOwnColor;
        const SharedOptional<ParagraphStyle> *style;  // the glyph's
        const SharedOptional<Color> *color;
    };

    // The style of an item alike, made before; its place is the one of the item it was made for.
    const ItemStyle *knownItem(const ItemKey &key) const
    {
        for (const KnownItem &known : m_items)
            if (known.kind == key.kind && known.keepOwnStyle == key.keepOwnStyle && known.keepOwnColor == key.keepOwnColor
                && known.glyphs == key.glyphs && known.indentation == key.indentation && known.style == *key.style
                && known.color == *key.color)
                return &known.item;
        return nullptr;
    }
    void rememberItem(const ItemKey &key, const ItemStyle &item)
    {
        keep(m_items, KnownItem{key.kind, key.glyphs.toString(), key.indentation.toString(), key.keepOwnStyle, key.keepOwnColor, *key.style,
                                *key.color, item});
    }

    // The restyled forms of a run of an item: found once per run, each part's form made when asked.
    class Forms {
    public:
        const Attributes &part(Part part, const ListLook &look)
        {
            std::optional<Attributes> &form = m_after[std::size_t(part)];
            if (!form) {
                form = m_before;
                restyle(*form, part, m_item, look);
                // A part that ends up as another one already made takes that one's values: runs of
                // the two then compare equal at a glance when they are joined.
                for (const std::optional<Attributes> &other : m_after) {
                    if (&other != &form && other && *other == *form) {
                        form = *other;
                        break;
                    }
                }
            }
            return *form;
        }

    private:
        friend class SharedValues;
        Forms(const ItemStyle &item, const Attributes &before) : m_item(item), m_before(before) {}
        ItemStyle m_item;
        Attributes m_before;
        std::array<std::optional<Attributes>, 5> m_after;
    };

    // Valid until the next call.
    Forms &forms(const Attributes &before, const ItemStyle &s)
    {
        for (Forms &known : m_forms)
            if (alike(known.m_item, s) && known.m_before == before)
                return known;
        return keep(m_forms, Forms(s, before));
    }

private:
    static bool same(const QVariant &a, const QVariant &b) { return a.constData() == b.constData() || a == b; }

    // Whether two items restyle a run alike (where they are does not matter).
    static bool alike(const ItemStyle &a, const ItemStyle &b)
    {
        return a.marker.kind == b.marker.kind && a.style == b.style && a.keepOwnStyle == b.keepOwnStyle && a.spaceKern == b.spaceKern
            && a.newBox == b.newBox && a.keepOwnColor == b.keepOwnColor && same(a.ownStyle, b.ownStyle) && same(a.ownColor, b.ownColor);
    }

    // A note holds a handful of kinds of item, each restyling a few kinds of run: enough are
    // remembered for a note whose sections repeat a dozen kinds of item; the oldest are forgotten.
    template <typename T>
    static T &keep(QList<T> &list, T &&value)
    {
        constexpr qsizetype remembered = 64;
        if (list.size() == remembered)
            list.removeFirst();
        list.append(std::move(value));
        return list.last();
    }

    struct ItemParagraph {
        SharedOptional<ParagraphStyle> own;
        double firstLine;
        double column;
        QString indentation;
        SharedOptional<ParagraphStyle> style;
    };

    struct KnownItem {
        MarkerKind kind;
        QString glyphs;
        QString indentation;
        bool keepOwnStyle;
        bool keepOwnColor;
        SharedOptional<ParagraphStyle> style;
        SharedOptional<Color> color;
        ItemStyle item;
    };

    const ParagraphStyle m_none;
    QList<KnownItem> m_items;
    QList<SharedOptional<ParagraphStyle>> m_styles;
    QList<ItemParagraph> m_itemParagraphs;
    QList<std::pair<SharedOptional<ParagraphStyle>, QVariant>> m_ownStyles;
    QList<std::pair<SharedOptional<Color>, QVariant>> m_ownColors;
    QList<std::pair<QString, double>> m_numberWidths;
    QList<Forms> m_forms;
};

// The style of a list paragraph, or none for a paragraph that is no list item; `known` is the
// paragraph's shape where the caller has read it already.
std::optional<ItemStyle> itemStyle(const AttributedString &source, Range paragraph, LazyLook &looks, SharedValues *shared,
                                   RunIterator *last = nullptr, const LineShape *known = nullptr)
{
    if (paragraph.isEmpty())
        return std::nullopt;
    const Attributes &first = attributesIn(source, paragraph.location, last);
    // A caller that knows the shape has found the paragraph to be no code already.
    if (!known && isCode(first))
        return std::nullopt;
    const QString &string = source.string();
    const LineShape shape = known ? *known : shapeOf(TextWalk::paragraphView(string, paragraph));
    const QStringView line = shape.line;
    const qsizetype afterIndentation = paragraph.location + shape.indentation;
    const Attributes *atMarker = afterIndentation < paragraph.location + line.size() ? &attributesIn(source, afterIndentation, last) : nullptr;
    const auto found = markerOf(shape, paragraph.location, atMarker);
    if (!found)
        return std::nullopt;
    const ListMarker m = *found;
    const ListLook &look = looks.get();
    const EditorTypography::ListMetrics &metrics = look.metrics;

    const QStringView indentation = QStringView(string).mid(paragraph.location, m.location - paragraph.location);
    const Attributes &atGlyph = *atMarker;  // a marker follows the indentation
    // Items alike are styled alike wherever they are: what the style depends on is compared, and a
    // known item's style taken. A box already drawn is looked at every time.
    std::optional<SharedValues::ItemKey> key;
    if (shared && !ChecklistAttachment::isChecklistBox(atGlyph)) {
        key.emplace(SharedValues::ItemKey{m.kind, m.kind == MarkerKind::numbered ? QStringView(string).mid(m.location, m.glyphLength) : QStringView(),
                                          indentation, !TextWalk::findDisplayKey(first, visualParagraphKey),
                                          !TextWalk::findDisplayKey(atGlyph, visualMarkerForegroundKey), &atGlyph.paragraphStyle,
                                          &atGlyph.foregroundColor});
        if (const ItemStyle *known = shared->knownItem(*key)) {
            std::optional<ItemStyle> result(std::in_place, *known);
            result->paragraph = paragraph;
            result->marker = m;
            result->textEnd = paragraph.location + line.size();
            return result;
        }
    }

    std::optional<ItemStyle> result(std::in_place);  // built in place: returned without a move
    ItemStyle &s = *result;
    s.paragraph = paragraph;
    s.marker = m;
    s.textEnd = paragraph.location + line.size();
    double w = 0;
    double column = metrics.textInset;
    double firstLine = 0;
    switch (m.kind) {
    case MarkerKind::open:
    case MarkerKind::ticked:
        w = metrics.checkboxSide;
        firstLine = column - metrics.gap - metrics.checkboxSide;
        break;
    case MarkerKind::bullet:
        w = look.bulletWidth;
        firstLine = column - metrics.gap - metrics.checkboxSide * 0.5 - w * 0.5;
        break;
    case MarkerKind::numbered: {
        w = shared ? shared->numberWidth(QStringView(string).mid(m.location, m.glyphLength), look)
                   : EditorTypography::textWidth(*look.markerFont, string.mid(m.location, m.glyphLength));
        column = std::max({metrics.textInset, look.extra + look.widestNumber + metrics.gap, look.extra + w + metrics.gap});
        firstLine = column - metrics.gap - w;
        break;
    }
    }

    // The paragraph's own style is kept once, on first styling, so that the text form can get it back.
    s.keepOwnStyle = !TextWalk::findDisplayKey(first, visualParagraphKey);
    if (s.keepOwnStyle)
        s.ownStyle = shared ? shared->ownStyle(atGlyph.paragraphStyle) : QVariant::fromValue(atGlyph.paragraphStyle.value_or(ParagraphStyle{}));
    auto itemParagraph = [&] {
        const QString indentationText = indentation.toString();
        ParagraphStyle p = EditorTypography::paragraph(look.appearance, atGlyph.paragraphStyle.toOptional());
        p.textLists.clear();
        p.firstLineHeadIndent = firstLine;
        p.headIndent = column + metrics.indentation(indentationText);
        p.paragraphSpacing = look.appearance.listSpacing;
        p.defaultTabInterval = metrics.nestingStep;
        const int depth = metrics.depth(indentationText);
        p.tabStops.clear();
        p.tabStops.reserve(std::max(depth + 2, 2));
        for (int i = 1; i <= std::max(depth + 2, 2); ++i)
            p.tabStops.append(RichText::TabStop{firstLine + i * metrics.nestingStep, RichText::TabStop::Kind::Left});
        return p;
    };
    s.style = shared ? shared->itemStyle(atGlyph.paragraphStyle, firstLine, column, indentation, itemParagraph)
                     : SharedOptional<ParagraphStyle>(itemParagraph());
    s.spaceKern = column - firstLine - w - look.spaceWidth;

    if (s.checklist()) {
        bool reuse = false;
        if (ChecklistAttachment::isChecklistBox(atGlyph)) {
            const QVariantMap values = atGlyph.display.value(ChecklistAttachment::displayKey).toMap();
            reuse = std::abs(values.value(QStringLiteral("side")).toDouble() - metrics.checkboxSide) <= 0.01
                && std::abs(values.value(QStringLiteral("capHeight")).toDouble() - look.capHeight) <= 0.01;
        }
        s.newBox = !reuse;
    }
    // The marker's own colour is kept once too.
    s.keepOwnColor = !TextWalk::findDisplayKey(atGlyph, visualMarkerForegroundKey);
    if (s.keepOwnColor)
        s.ownColor = shared ? shared->ownColor(atGlyph.foregroundColor) : colorValue(atGlyph.foregroundColor);
    if (key)
        shared->rememberItem(*key, s);
    return result;
}

// The attributes a character of a part ends with, from those it had before styling.
void restyle(Attributes &a, Part part, const ItemStyle &s, const ListLook &look)
{
    if (part == Part::item) {
        // Text typed right after a marker inherits the marker's attributes: give it back to body text.
        if (a.display.contains(visualMarkerKernKey)) {
            a.kern = look.appearance.letterSpacing;
            a.display.remove(visualMarkerKernKey);
        }
        if (a.display.contains(visualMarkerKey)) {
            a.font = look.body;
            a.display.remove(visualMarkerKey);
            a.display.remove(visualMarkerForegroundKey);
        }
    }
    if (s.keepOwnStyle)
        a.display.insert(visualParagraphKey, s.ownStyle);
    a.paragraphStyle = s.style;
    switch (part) {
    case Part::indentation:
        a.font = look.body;
        a.kern = look.indentationKern;
        a.display.insert(visualMarkerKey, true);
        a.display.insert(visualMarkerKernKey, true);
        return;
    case Part::glyph:
        if (s.newBox)
            a = ChecklistAttachment::attributes(s.marker.kind == MarkerKind::ticked, look.metrics.checkboxSide, look.capHeight, std::move(a));
        if (s.keepOwnColor)
            a.display.insert(visualMarkerForegroundKey, s.ownColor);
        a.font = look.markerFont;
        a.kern = 0;
        a.foregroundColor = s.marker.kind == MarkerKind::bullet ? look.clear : look.label;
        a.display.insert(visualMarkerKey, true);
        a.display.insert(visualMarkerKernKey, true);
        break;
    case Part::space:
        a.font = look.body;
        a.kern = s.spaceKern;
        a.display.insert(visualMarkerKernKey, true);
        break;
    case Part::item:
        if (s.marker.kind == MarkerKind::open) {
            restoreCheckedColor(a);
            a.strikethroughStyle = RichText::LineStyle::None;
        } else if (s.marker.kind == MarkerKind::ticked) {
            if (!a.display.contains(visualCheckedTextKey))
                a.display.insert(visualCheckedTextKey, colorValue(a.foregroundColor));
            a.foregroundColor = look.secondaryLabel;
            a.strikethroughStyle = RichText::LineStyle::Single;
        }
        return;
    case Part::end:
        return;
    }
    // The marker of a checklist item is never struck through, whatever its item is.
    if (s.checklist()) {
        restoreCheckedColor(a);
        a.strikethroughStyle = RichText::LineStyle::None;
        a.strikethroughColor.reset();
    }
}

constexpr Part parts[] = {Part::indentation, Part::glyph, Part::space, Part::item, Part::end};

// Appends characters of `string` with their attributes to a value being built.
template <typename A>
void appendPiece(AttributedString &out, const QString &string, qsizetype at, qsizetype length, A &&attributes)
{
    if (out.isEmpty())  // the first piece becomes the value's own string
        out.append(QString(string.constData() + at, length), std::forward<A>(attributes));
    else  // later pieces are copied onto it
        out.append(QString::fromRawData(string.constData() + at, length), std::forward<A>(attributes));
}

// Appends part of a value as it is. With `taking`, the source is held by nothing else and the walk
// never reads before `range`'s end again: a run that ends within the range gives its attributes
// up instead of copying them; one that reaches further is still read and is copied.
void appendUnchanged(AttributedString &out, const AttributedString &source, Range range, RunIterator &last, bool taking = false)
{
    if (range.isEmpty())
        return;
    const auto end = source.runs().cend();
    for (auto run = runAt(source, range.location, &last); run != end && run->range.location < range.end(); ++run) {
        const qsizetype at = std::max(run->range.location, range.location);
        const qsizetype length = std::min(run->range.end(), range.end()) - at;
        if (taking && run->range.end() <= range.end())
            appendPiece(out, source.string(), at, length, std::move(const_cast<RichText::Shared<Attributes> &>(run->attributes)));
        else
            appendPiece(out, source.string(), at, length, run->attributes);
    }
}

// Attachment characters for the boxes a glyph becomes: one, nearly always, made once.
QString boxes(qsizetype count)
{
    static const QString one(1, QChar(RichText::AttachmentCharacter));
    return count == 1 ? one : QString(count, QChar(RichText::AttachmentCharacter));
}

// Appends the styled paragraph, built run by run from the source: each run is cut where the parts
// meet and every piece takes its part's form of the run.
void appendStyled(AttributedString &out, const AttributedString &source, const ItemStyle &s, const ListLook &look, SharedValues &shared,
                  RunIterator &last)
{
    const auto ends = s.ends();
    const QString &string = source.string();
    const auto endRun = source.runs().cend();
    std::size_t part = 0;
    const qsizetype end = s.paragraph.end();
    auto run = runAt(source, s.paragraph.location, &last);
    for (; run != endRun && run->range.location < end; ++run) {
        SharedValues::Forms &forms = shared.forms(run->attributes, s);
        qsizetype at = std::max(run->range.location, s.paragraph.location);
        const qsizetype runEnd = std::min(run->range.end(), end);
        while (at < runEnd) {
            while (ends[part] <= at)
                ++part;
            const qsizetype pieceEnd = std::min(runEnd, ends[part]);
            const Attributes &a = forms.part(parts[part], look);
            if (parts[part] == Part::glyph && s.newBox)
                out.append(boxes(pieceEnd - at), a);
            else
                appendPiece(out, string, at, pieceEnd - at, a);
            at = pieceEnd;
        }
    }
    last = std::prev(run);
}

// The same styling on any text, a part at a time (`source` is the paragraph alone, at `offset` in the text).
void applyStyle(MutableAttributedText &text, qsizetype offset, const AttributedString &source, const ItemStyle &s, const ListLook &look)
{
    const auto ends = s.ends();
    qsizetype start = s.paragraph.location;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        const Range range{start + offset, ends[i] - start};
        start = ends[i];
        if (range.isEmpty())
            continue;
        if (parts[i] == Part::glyph && s.newBox) {
            Attributes a = attributesIn(source, s.marker.location);
            restyle(a, Part::glyph, s, look);
            text.replaceCharacters(range, AttributedString(QString(range.length, QChar(RichText::AttachmentCharacter)), a));
        } else {
            text.modifyAttributes(range, [&](Attributes &a) { restyle(a, parts[i], s, look); });
        }
    }
}

// A paragraph that is no list item any longer gets back the style it had before it was one.
void restoreParagraph(MutableAttributedText &text, Range paragraph, const NoteAppearance &appearance)
{
    const QVariant saved = text.displayValue(visualParagraphKey, paragraph.location);
    if (saved.userType() != qMetaTypeId<ParagraphStyle>())
        return;
    text.setParagraphStyle(paragraph, EditorTypography::paragraph(appearance, saved.value<ParagraphStyle>()));
    text.removeDisplayAttribute(paragraph, visualParagraphKey);
    RichTextSizing::applyParagraphRhythm(text, paragraph, appearance);
}

void styleParagraph(MutableAttributedText &text, Range paragraph, LazyLook &looks)
{
    if (paragraph.isEmpty())
        return;
    const AttributedString source = text.substring(paragraph);
    const Range local{0, source.length()};
    if (const auto s = itemStyle(source, local, looks, nullptr))
        applyStyle(text, paragraph.location, source, *s, looks.get());
    else if (!isCode(attributesIn(source, 0)))
        restoreParagraph(text, paragraph, looks.appearance());
}
}  // namespace

std::optional<Attributes> checklistAttachment(const MutableAttributedText &text, qsizetype index)
{
    if (index < 0 || index >= text.length())
        return std::nullopt;
    const Attributes a = text.attributesAt(index);
    if (!ChecklistAttachment::isChecklistBox(a))
        return std::nullopt;
    return a;
}

std::optional<ListMarker> marker(const MutableAttributedText &text, Range paragraph)
{
    if (paragraph.isEmpty() || isCodeParagraph(text, paragraph.location))
        return std::nullopt;
    const QString string = text.string();
    const QStringView line = TextWalk::paragraphView(string, paragraph);
    const qsizetype afterIndentation = paragraph.location + indentationLength(line);
    const Attributes atMarker = afterIndentation < paragraph.location + line.size() ? text.attributesAt(afterIndentation) : Attributes();
    return markerOf(shapeOf(line), paragraph.location, &atMarker);
}

void restoreCheckedTextColor(MutableAttributedText &text, Range range)
{
    if (range.isEmpty())
        return;
    QList<Range> saved;
    text.enumerateRuns(range, [&](const Range &r, const Attributes &a) {
        if (a.display.contains(visualCheckedTextKey))
            saved.append(r);
    });
    for (const Range &r : saved)
        text.modifyAttributes(r, restoreCheckedColor);
}

bool isStyled(const MutableAttributedText &text, Range paragraph)
{
    if (paragraph.isEmpty() || isCodeParagraph(text, paragraph.location))
        return false;
    return marker(text, paragraph) || hasSavedParagraphStyle(text.attributesAt(paragraph.location));
}

void style(MutableAttributedText &text, Range paragraph, const NoteAppearance &appearance)
{
    LazyLook looks(appearance);
    styleParagraph(text, paragraph, looks);
}

namespace {
// An upper bound of the list items of a text, read from its characters alone: a list item's marker
// is a bullet, a box or a number, which starts with a digit at the start of the line's text.
qsizetype possibleItems(const QString &string)
{
    // Counted in blocks small enough for a 16-bit count, each character's answer as a mask and
    // nothing carried from one character to the next: the compiler then counts many at once.
    const char16_t *c = reinterpret_cast<const char16_t *>(string.constData());
    const qsizetype n = string.size();
    if (n == 0)
        return 0;
    qsizetype count = uint16_t(c[0] - u'0') <= 9;
    for (qsizetype start = 1; start < n; start += 0x7fff) {
        const qsizetype end = std::min(n, start + 0x7fff);
        uint16_t block = 0;
        for (qsizetype i = start; i < end; ++i) {
            const uint16_t u = c[i];
            const uint16_t b = c[i - 1];
            const uint16_t glyph = uint16_t(-(u == NoteBlockPatterns::bulletGlyph)) | uint16_t(-(u == NoteBlockPatterns::openBoxGlyph))
                | uint16_t(-(u == NoteBlockPatterns::tickedBoxGlyph))
                | uint16_t(-(u == RichText::AttachmentCharacter));
            const uint16_t blank = uint16_t(-(b == u'\n')) | uint16_t(-(b == u'\r')) | uint16_t(-(b == 0x2029)) | uint16_t(-(b == u' '))
                | uint16_t(-(b == u'\t'));
            const uint16_t digit = uint16_t(-(uint16_t(u - u'0') <= 9));
            block += (glyph | (blank & digit)) & 1;
        }
        count += block;
    }
    return count;
}

// The display of a value, built again in one walk over its paragraphs: the paragraphs that no rule
// changes are copied as they are, and the new value takes the old one's place at once.
// With `arrange` the walk also does what the whole display does before styling, in the paragraph it
// is at: whitespace right after a marker is moved in front of it and the numbers of each numbered
// run are made consecutive (a paragraph's number depends only on the paragraphs before it).
void styleValue(RichText::AttributedStringText &text, bool arrange, const NoteAppearance &appearance)
{
    if (text.isEmpty())
        return;
    // The text lets go of its runs while the walk reads them: where nothing else shares them, the
    // runs kept as they are move into the new value instead of being copied.
    AttributedString source = text.snapshot();
    {
        QList<RichText::TextReplacement> emptied;
        emptied.append({Range{0, text.length()}, AttributedString()});
        text.replaceRanges(std::move(emptied));
    }
    const bool taking = source.runs().isDetached();
    const QString &string = source.string();
    AttributedString restyled;
    // Room for every run the styling can make is set aside at once: growing a list of this size
    // copies it. Each list item cuts its runs at most at six places (its start and end, and where
    // its indentation, glyph, space and text end); room that is never written costs no memory.
    restyled.reserve(source.length() + 16, source.runs().size() + 6 * possibleItems(string) + 16);
    LazyLook looks(appearance);
    SharedValues shared;
    NumberCounters counters;
    bool changed = false;
    qsizetype copied = 0;                        // the source before here is in `restyled`
    RunIterator last = source.runs().cbegin();  // where the walk is
    RunIterator copiedRun = last;                // where the copy is
    TextWalk::eachParagraph(string, [&](const Range &p) {
        LineShape shape = shapeOf(TextWalk::paragraphView(string, p));
        // The paragraph as the rules before styling leave it: the source's own, or a copy edited.
        std::optional<AttributedString> edited;
        if (arrange) {
            const QStringView rest = shape.line.mid(shape.indentation);
            const qsizetype number = shape.number;
            const qsizetype markerLength = number > 0 ? number : textMarkerLength(rest);
            const qsizetype nesting = markerLength > 0 ? nestingLength(rest.mid(markerLength)) : 0;
            if (nesting > 0) {
                edited = source.substring(p);
                const Range moved{shape.indentation + markerLength, nesting};
                const AttributedString whitespace = edited->substring(moved);
                edited->replaceCharacters(moved, AttributedString());
                edited->replaceCharacters(Range{shape.indentation, 0}, whitespace);
                shape = shapeOf(TextWalk::paragraphView(edited->string(), Range{0, edited->length()}));
            }
            const auto own = number > 0 ? lastGroupValue(rest.left(number)) : std::nullopt;
            if (!own || isCode(edited ? *edited->runs().constFirst().attributes : attributesIn(source, p.location, &last))) {
                counters.clear();
            } else if (const qint64 expected = counters.next(numberingColumns(shape.line.left(shape.indentation)), *own);
                       !isNumberMarker(shape.line.mid(shape.indentation, number), expected)) {
                if (!edited)
                    edited = source.substring(p);
                const Attributes digits = edited->attributesAt(shape.indentation);
                edited->replaceCharacters(Range{shape.indentation, number},
                                          AttributedString(QString::number(expected) + QStringLiteral(". "), digits));
                shape = shapeOf(TextWalk::paragraphView(edited->string(), Range{0, edited->length()}));
            }
        }
        const AttributedString &from = edited ? *edited : source;
        const Range paragraph = edited ? Range{0, edited->length()} : p;
        RunIterator editedRun = from.runs().cbegin();
        RunIterator &at = edited ? editedRun : last;
        const bool code = isCode(attributesIn(from, paragraph.location, &at));
        if (const auto s = code ? std::nullopt : itemStyle(from, paragraph, looks, &shared, &at, &shape)) {
            appendUnchanged(restyled, source, Range{copied, p.location - copied}, copiedRun, taking);
            appendStyled(restyled, from, *s, looks.get(), shared, at);
        } else if (!code && hasSavedParagraphStyle(attributesIn(from, paragraph.location, &at))) {
            appendUnchanged(restyled, source, Range{copied, p.location - copied}, copiedRun, taking);
            AttributedString part = edited ? std::move(*edited) : source.substring(p);
            RichText::AttributedStringText partText(part);
            restoreParagraph(partText, Range{0, part.length()}, appearance);
            restyled.append(part);
        } else if (edited) {
            appendUnchanged(restyled, source, Range{copied, p.location - copied}, copiedRun, taking);
            restyled.append(*edited);
        } else {
            return;
        }
        copied = p.end();
        changed = true;
    });
    if (changed)
        appendUnchanged(restyled, source, Range{copied, source.length() - copied}, copiedRun, taking);
    QList<RichText::TextReplacement> whole;
    whole.append({Range{0, 0}, changed ? std::move(restyled) : std::move(source)});
    text.replaceRanges(std::move(whole));
}

// Applies numbering edits, then styles every paragraph.
void renumberAndStyleAll(MutableAttributedText &text, const QList<NumberingEdit> &edits, const NoteAppearance &appearance)
{
    RichText::EditBatch batch(text);
    if (!edits.isEmpty()) {
        QList<RichText::TextReplacement> numbers;
        numbers.reserve(edits.size());
        for (const NumberingEdit &edit : edits)
            numbers.append({edit.range, AttributedString(edit.text, text.attributesAt(edit.range.location))});
        text.replaceRanges(numbers);
    }
    if (text.isEmpty())
        return;
    if (auto *value = dynamic_cast<RichText::AttributedStringText *>(&text)) {
        styleValue(*value, false, appearance);
        return;
    }
    // A live document: styled in place from the last paragraph up, so that earlier ranges hold.
    LazyLook looks(appearance);
    QList<Range> paragraphs;
    TextWalk::allParagraphs(text, [&](const Range &p) { paragraphs.append(p); });
    for (auto it = paragraphs.crbegin(); it != paragraphs.crend(); ++it)
        styleParagraph(text, *it, looks);
}
}  // namespace

void display(MutableAttributedText &text, const NoteAppearance &appearance)
{
    if (text.isEmpty())
        return;
    if (auto *value = dynamic_cast<RichText::AttributedStringText *>(&text)) {
        styleValue(*value, true, appearance);
        return;
    }
    RichText::EditBatch batch(text);
    // Whitespace right after a marker is nesting: move it in front of the marker.
    {
        QList<std::pair<qsizetype, Range>> moves;  // the marker's place and the whitespace after it
        const QString string = text.string();
        TextWalk::eachParagraph(string, [&](const Range &p) {
            const QStringView line = TextWalk::paragraphView(string, p);
            const qsizetype indentation = indentationLength(line);
            const qsizetype markerLength = textMarkerLength(line.mid(indentation));
            if (markerLength == 0)
                return;
            const qsizetype nesting = nestingLength(line.mid(indentation + markerLength));
            if (nesting == 0)
                return;
            const qsizetype markerAt = p.location + indentation;
            moves.append({markerAt, Range{markerAt + markerLength, nesting}});
        });
        for (const auto &[markerAt, moved] : moves) {
            const RichText::AttributedString whitespace = text.substring(moved);
            text.replaceCharacters(moved, RichText::AttributedString());
            text.replaceCharacters(Range{markerAt, 0}, whitespace);
        }
    }
    renumberAndStyleAll(text, numberedReplacements(text), appearance);
}

RichText::AttributedString display(const RichText::AttributedString &stored, const NoteAppearance &appearance)
{
    return RichText::edited(stored, [&](MutableAttributedText &text) { display(text, appearance); });
}

void canonical(MutableAttributedText &text, bool restoreParagraphStyle)
{
    const Range all{0, text.length()};
    RichText::EditBatch batch(text);
    if (restoreParagraphStyle) {
        const RichText::AttributedString snapshot = text.snapshot();
        snapshot.enumerateRuns(all, [&](const Range &r, const Attributes &a) {
            const QVariant saved = a.display.value(visualParagraphKey);
            if (saved.userType() == qMetaTypeId<ParagraphStyle>())
                text.setParagraphStyle(r, saved.value<ParagraphStyle>());
        });
    }
    text.removeDisplayAttribute(all, visualParagraphKey);
    QList<std::pair<qsizetype, Attributes>> boxes;
    text.enumerateRuns(all, [&](const Range &r, const Attributes &a) {
        if (ChecklistAttachment::isChecklistBox(a))
            for (qsizetype i = r.location; i < r.end(); ++i)
                boxes.append({i, a});
    });
    for (auto it = boxes.crbegin(); it != boxes.crend(); ++it) {
        Attributes a = it->second;
        const bool checked = ChecklistAttachment::isChecked(a);
        a.attachment.reset();
        a.display.remove(ChecklistAttachment::displayKey);
        text.replaceCharacters(Range{it->first, 1}, QString(NoteBlockPatterns::glyph(checked ? MarkerKind::ticked : MarkerKind::open)), a);
    }
    if (text.isEmpty())
        return;
    const Range whole{0, text.length()};
    restoreCheckedTextColor(text, whole);
    const RichText::AttributedString snapshot = text.snapshot();
    snapshot.enumerateRuns(whole, [&](const Range &r, const Attributes &a) {
        if (a.display.contains(visualMarkerKey)) {
            text.modifyAttributes(r, [&](Attributes &b) {
                b.font = Font::system(RichTextSizing::baseSize);
                if (a.display.contains(visualMarkerForegroundKey))
                    b.foregroundColor = savedColor(a.display.value(visualMarkerForegroundKey));
            });
        }
        if (a.display.contains(visualMarkerKernKey))
            text.removeAttribute(RichText::AttributeKey::Kern, r);
    });
    for (const QString &key : {visualMarkerKey, visualMarkerForegroundKey, visualMarkerKernKey})
        text.removeDisplayAttribute(whole, key);
}

TypingParagraph refreshListDisplay(MutableAttributedText &text, qsizetype around, const NoteAppearance &appearance, bool typingCodeBlock)
{
    if (text.isEmpty())
        return {};
    const qsizetype at = std::clamp<qsizetype>(around, 0, text.length() - 1);
    QList<qsizetype> starts;
    auto add = [&](qsizetype location) {
        const Range p = text.paragraphRange(Range{location, 0});
        if (!starts.contains(p.location))
            starts.append(p.location);
        return p;
    };
    const Range current = add(at);
    if (current.location > 0)
        add(current.location - 1);
    if (current.end() < text.length()) {
        const Range next = add(current.end());
        if (next.end() < text.length())
            add(next.end());
    }
    {
        RichText::EditBatch batch(text);
        // Only a list item, or a paragraph still keeping its style from being one, can change.
        for (qsizetype start : starts) {
            const Range paragraph = text.paragraphRange(Range{start, 0});
            if (isStyled(text, paragraph))
                style(text, paragraph, appearance);
        }
    }
    const qsizetype caret = std::clamp<qsizetype>(around, 0, text.length() - 1);
    const Attributes atCaret = text.attributesAt(caret);
    if (typingCodeBlock || TextWalk::hasDisplayKey(atCaret, NoteCodeBlockPresentation::blockKey)
        || TextWalk::hasDisplayKey(atCaret, NoteQuotePresentation::blockKey))
        return {};
    const Range caretParagraph = text.paragraphRange(Range{std::clamp<qsizetype>(around, 0, text.length()), 0});
    if (caretParagraph.isEmpty())
        return TypingParagraph{true, EditorTypography::paragraph(appearance, std::nullopt)};
    return TypingParagraph{true, text.attributesAt(caretParagraph.location).paragraphStyle};
}

std::optional<Range> renumberNumberedList(MutableAttributedText &text, qsizetype around, Range selection, const NoteAppearance &appearance)
{
    if (text.isEmpty())
        return std::nullopt;
    const auto edits = numberedReplacements(text, around);
    if (edits.isEmpty())
        return std::nullopt;
    renumberAndStyleAll(text, edits, appearance);
    const qsizetype start = adjusted(selection.location, edits, text.length());
    const qsizetype end = adjusted(selection.end(), edits, text.length());
    return Range{start, std::max<qsizetype>(end - start, 0)};
}

}  // namespace Inkbay::NoteListPresentation
