#pragma once

// The rich text value every stored-form and display-form conversion works on: a QString (UTF-16,
// so every index and length counts UTF-16 units) plus runs of attributes that cover it exactly.
//
// Precision of the stored form (what survives an RTF/RTFD round trip exactly): colour components
// 1/100000, font sizes 1/1000 pt, kern, indents, spacing, tab stops and line heights 1/20 pt
// (twips), line-height multiples 1/240. Values on those grids come back equal.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QRectF>
#include <QString>
#include <QVariant>

#include "Inkbay/RichText/DisplayAttributes.h"
#include "Inkbay/RichText/SharedOptional.h"

#include <concepts>
#include <functional>
#include <optional>
#include <type_traits>

class QColor;

namespace Inkbay::RichText {

// A character range in UTF-16 units.
struct Range {
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    bool isEmpty() const { return length <= 0; }
    bool contains(qsizetype index) const { return index >= location && index < end(); }
    friend bool operator==(const Range &, const Range &) = default;
};

// The character an attachment occupies in the text.
inline constexpr char16_t AttachmentCharacter = 0xFFFC;

struct Color {
    // The colour space the components were given in; kept so that a colour read from rich text is
    // written back as it came (the code storage marker is a calibrated, i.e. generic, RGB colour).
    enum class Space { SRGB, GenericRGB, Gray, DisplayP3 };

    Space space = Space::SRGB;
    double red = 0;  // 0...1; for Gray all three components hold the white level
    double green = 0;
    double blue = 0;
    double alpha = 1;
    // A named (semantic, appearance-dependent) colour such as "labelColor" or "InkbayCodeSurface";
    // the components are its value when it was resolved. Empty for a plain colour.
    QString catalogName;

    static Color srgb(double r, double g, double b, double a = 1);
    static Color genericRgb(double r, double g, double b, double a = 1);
    static Color gray(double white, double a = 1);
    static Color named(const QString &catalogName, double r, double g, double b, double a = 1);
    // Approximation for drawing (components taken as sRGB).
    QColor toQColor() const;
    static Color fromQColor(const QColor &color);

    friend bool operator==(const Color &, const Color &) = default;
};

struct Font {
    // Family names standing for the host's system fonts. Rich text from the other platform names
    // its system fonts with a leading "." (".SFNS-Semibold", ".AppleSystemUIFontMonospaced-Regular");
    // readers map every such name to one of these two.
    static inline const QString SystemFamily = QStringLiteral(".AppleSystemUIFont");
    static inline const QString SystemMonospacedFamily = QStringLiteral(".AppleSystemUIFontMonospaced");

    // Weights on the CSS scale.
    enum Weight { Thin = 100, Light = 300, Regular = 400, Medium = 500, Semibold = 600, Bold = 700, Heavy = 800, Black = 900 };

    QString family = SystemFamily;
    double pointSize = 12;
    int weight = Regular;
    bool italic = false;

    static Font system(double pointSize, int weight = Regular, bool italic = false);
    static Font systemMonospaced(double pointSize, int weight = Regular, bool italic = false);
    bool isBold() const { return weight >= Semibold; }
    bool isSystem() const { return family == SystemFamily; }
    bool isSystemMonospaced() const { return family == SystemMonospacedFamily; }

    friend bool operator==(const Font &, const Font &) = default;
};

// Underline and strikethrough styles: a line style, optionally a pattern, optionally by word.
namespace LineStyle {
inline constexpr int None = 0;
inline constexpr int Single = 0x01;
inline constexpr int Thick = 0x02;
inline constexpr int Double = 0x09;
inline constexpr int PatternDot = 0x0100;
inline constexpr int PatternDash = 0x0200;
inline constexpr int PatternDashDot = 0x0300;
inline constexpr int PatternDashDotDot = 0x0400;
inline constexpr int ByWord = 0x8000;
}  // namespace LineStyle

enum class TextAlignment { Natural, Left, Right, Center, Justified };
enum class WritingDirection { Natural, LeftToRight, RightToLeft };

struct TabStop {
    enum class Kind { Left, Right, Center, Decimal };
    double location = 0;  // points from the leading margin
    Kind kind = Kind::Left;
    friend bool operator==(const TabStop &, const TabStop &) = default;
};

// One level of a list that a paragraph belongs to. The marker text of each item stays real text at
// the start of the paragraph; the list itself only describes the structure.
struct TextList {
    // The marker format: "{disc}", "{circle}", "{square}", "{hyphen}", "{decimal}." and so on:
    // a marker name in braces with literal text around it.
    QString markerFormat;
    int startingItemNumber = 1;
    bool prependEnclosingMarker = false;
    friend bool operator==(const TextList &, const TextList &) = default;
};

struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::Natural;
    WritingDirection baseWritingDirection = WritingDirection::Natural;
    double firstLineHeadIndent = 0;  // points from the leading margin
    double headIndent = 0;
    double tailIndent = 0;           // > 0: from the leading margin; <= 0: from the trailing margin
    double paragraphSpacingBefore = 0;
    double paragraphSpacing = 0;     // after the paragraph
    double lineSpacing = 0;          // extra leading between lines
    double lineHeightMultiple = 0;   // 0: none
    double minimumLineHeight = 0;    // 0: none
    double maximumLineHeight = 0;    // 0: none
    double defaultTabInterval = 0;   // 0: the text system's default
    QList<TabStop> tabStops;
    QList<TextList> textLists;       // outermost first; one entry per nesting level

    // The style the other platform gives a new paragraph: 12 left tab stops every 28 pt.
    static ParagraphStyle standard();

    friend bool operator==(const ParagraphStyle &, const ParagraphStyle &) = default;
};

struct Attachment {
    QString fileName;     // one safe path component; unique within one RTFD
    QByteArray contents;  // the file's bytes (empty when the source held only a reference)
    QRectF bounds;        // displayed bounds in points; empty: the contents' natural size

    // The name without the "N__#$!@%!#__" prefix that makes duplicate names unique.
    QString displayFileName() const;

    friend bool operator==(const Attachment &, const Attachment &) = default;
};

// All attributes of one character. The larger values are shared between copies (see SharedOptional).
struct Attributes {
    SharedOptional<Font> font;
    SharedOptional<Color> foregroundColor;
    SharedOptional<Color> backgroundColor;
    std::optional<double> kern;       // points of extra space after each character; 0 disables kerning
    int underlineStyle = LineStyle::None;
    SharedOptional<Color> underlineColor;
    int strikethroughStyle = LineStyle::None;
    SharedOptional<Color> strikethroughColor;
    std::optional<double> strokeWidth;  // percent of the font size; negative: stroke and fill
    SharedOptional<Color> strokeColor;
    std::optional<double> baselineOffset;  // points
    // The destination as written (an absolute URL string). Shared like the values above: the runs of
    // one link hold one copy, and telling whether neighbouring runs link to the same place is then a
    // glance however long the address.
    SharedOptional<QString> link;
    SharedOptional<ParagraphStyle> paragraphStyle;
    SharedOptional<Attachment> attachment;
    // Display-only attributes (never stored in RTF), keyed by name, e.g. "InkbayCodeBlock".
    DisplayAttributes display;

    bool isEmpty() const;
    // Every member equal; the ones that tell runs apart most cheaply are compared first.
    friend bool operator==(const Attributes &, const Attributes &);
};

// Names the attributes for removal and effective-range queries.
enum class AttributeKey {
    Font,
    ForegroundColor,
    BackgroundColor,
    Kern,
    Underline,  // style and colour
    UnderlineColor,
    Strikethrough,  // style and colour
    StrikethroughColor,
    StrokeWidth,
    StrokeColor,
    BaselineOffset,
    Link,
    ParagraphStyle,
    Attachment,
    Display,  // all display-only attributes
};

// The attribute `key` names taken off `attributes` (an underline or strikethrough with its colour).
void clearAttribute(AttributeKey key, Attributes &attributes);

struct TextReplacement;

class AttributedString {
public:
    struct Run {
        Range range;
        // Runs of one text mostly repeat a few sets: equal neighbours made by one change, and the
        // copies of a text, hold one copy of theirs.
        Shared<Attributes> attributes;
        friend bool operator==(const Run &, const Run &) = default;
    };

    AttributedString() = default;
    explicit AttributedString(const QString &text, const Attributes &attributes = {});

    // One attachment character carrying the attachment (plus the other attributes given).
    static AttributedString fromAttachment(const Attachment &attachment, const Attributes &attributes = {});

    const QString &string() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    // Room for a text being built piece by piece, so that appending does not move what is there.
    void reserve(qsizetype characters, qsizetype runs)
    {
        m_text.reserve(characters);
        m_runs.reserve(runs);
    }
    bool isEmpty() const { return m_text.isEmpty(); }

    // Attributes of the character at the index (0 <= index < length); the effective range is the
    // run that holds it. An index out of range gives empty attributes and an empty range.
    Attributes attributesAt(qsizetype index, Range *effectiveRange = nullptr) const;
    // The longest range around the index over which one attribute keeps its value (clipped to
    // `within` when given).
    Range effectiveRange(AttributeKey key, qsizetype index, std::optional<Range> within = std::nullopt) const;
    Range effectiveDisplayRange(const QString &key, qsizetype index) const;

    // Runs of equal attributes in text order; neighbouring runs always differ.
    const QList<Run> &runs() const { return m_runs; }
    // Calls the function for every run that meets the range, clipped to it.
    void enumerateRuns(Range range, const std::function<void(const Range &, const Attributes &)> &visit) const;
    // Calls the function for every maximal range within `range` over which one attribute is
    // unchanged, with the attributes of that range's first character.
    void enumerateAttribute(AttributeKey key, Range range,
                            const std::function<void(const Range &, const Attributes &)> &visit) const;

    // Range operations. Ranges are clipped to the text; an empty range changes nothing.
    void setAttributes(Range range, const Attributes &attributes);
    // Edits the attributes of every run in the range (the general "add" operation). Gives the number
    // of attribute sets it stored anew: runs whose changed sets are equal hold one.
    qsizetype modifyAttributes(Range range, const std::function<void(Attributes &)> &edit);
    // The same edit over ranges given in text order that do not overlap, in one pass over the runs
    // (ranges out of order are edited one by one).
    qsizetype modifyAttributes(const QList<Range> &ranges, const std::function<void(Attributes &)> &edit);
    // The same, where each range is edited as its kind asks (`kinds` holds one kind a range, and
    // `edit` is told it): a range's sets change as the other ranges of its kind change them, so every
    // link of one address to the same set gives one set, however many places hold it.
    qsizetype modifyAttributes(const QList<Range> &ranges, const QList<qsizetype> &kinds,
                               const std::function<void(qsizetype kind, Attributes &)> &edit);
    // Gives every run in the range the set `replace` answers for the set it holds. The function is
    // asked once for each set the range holds (runs holding one set before hold one set after), and
    // the caller may keep what it answered to give the next range the very same sets.
    void replaceAttributeSets(Range range, const std::function<Shared<Attributes>(const Shared<Attributes> &)> &replace);
    void removeAttribute(AttributeKey key, Range range);
    void setFont(Range range, const Font &font);
    void setForegroundColor(Range range, const Color &color);
    void setBackgroundColor(Range range, const Color &color);
    void setKern(Range range, double kern);
    void setLink(Range range, const QString &destination);
    void setParagraphStyle(Range range, const ParagraphStyle &style);
    void setDisplayAttribute(Range range, const QString &key, const QVariant &value);
    void removeDisplayAttribute(Range range, const QString &key);

    // Replaces characters. Plain text takes the attributes of the first replaced character, or for
    // an empty range those of the character before it (the one after it at the start).
    void replaceCharacters(Range range, const QString &text);
    void replaceCharacters(Range range, const AttributedString &text);
    // The same, for a text whose earlier copies may still be held elsewhere: where its memory is
    // shared, the result is built in `spare`'s memory when `spare` alone holds that (written over, not
    // newly allocated), and `spare` keeps this text's old memory either way. A long text handed out after
    // every change and changed again then moves between two buffers and never gets fresh memory.
    void replaceCharacters(Range range, const AttributedString &text, AttributedString &spare);
    void insert(qsizetype index, const AttributedString &text);
    void append(const AttributedString &text);
    void append(AttributedString &&text);  // moves the runs when `text` alone holds them
    // Characters of another text with their runs.
    void appendPart(const AttributedString &source, Range range) { appendPart(source, range, false); }
    void append(const QString &text, const Attributes &attributes);
    void append(const QString &text, Attributes &&attributes);  // the attributes moved into a new run
    // The run shares the set (a template, so that `append(text, {})` still means empty attributes).
    template <typename S>
        requires std::same_as<std::remove_cvref_t<S>, Shared<Attributes>>
    void append(const QString &text, S &&attributes)
    {
        appendShared(text, attributes);
    }
    void deleteCharacters(Range range);
    // Replaces ranges given in text order that do not overlap, building the text once: the same
    // result as replacing them one by one from the last, without moving the later runs each time.
    // Ranges out of order are replaced one by one.
    void replaceRanges(const QList<TextReplacement> &replacements);
    // The same, taking the replacements' runs (and this text's own) instead of copying them where
    // nothing else shares them.
    void replaceRanges(QList<TextReplacement> &&replacements);

    AttributedString substring(Range range) const;

    // The paragraph that holds the range, its terminator included (line feed, carriage return,
    // CR LF or U+2029).
    Range paragraphRange(Range range) const;

    friend bool operator==(const AttributedString &, const AttributedString &) = default;

private:
    // Appends characters of another string with their runs (merged with the last run when equal).
    // `taking`: the source is about to be dropped and alone holds its runs, so the attributes of
    // runs that end within the range are moved out of it.
    void appendPart(const AttributedString &source, Range range, bool taking);
    void take(AttributedString &text);  // append, moving the runs of a text that does not share them
    template <typename A>
    void appendRun(const QString &text, A &&attributes);  // the public appends of plain text
    void appendShared(const QString &text, const Shared<Attributes> &attributes);
    void rebuildWith(QList<TextReplacement> &replacements, bool taking);
    void replaceInPlace(QList<TextReplacement> &replacements, bool taking);
    Range clipped(Range range) const;
    qsizetype splitAt(qsizetype position);  // index of the run starting at position
    void mergeAround(qsizetype firstRun, qsizetype lastRun);

    QString m_text;
    QList<Run> m_runs;  // cover m_text exactly; none when the text is empty
};

struct TextReplacement {
    Range range;
    AttributedString text;
};

}  // namespace Inkbay::RichText

// Runs hold nothing that points into themselves (Qt's implicitly shared values and std::optional),
// so a list of them may move its memory as a block: growing a long list then costs no copies.
Q_DECLARE_TYPEINFO(Inkbay::RichText::AttributedString::Run, Q_RELOCATABLE_TYPE);

Q_DECLARE_METATYPE(Inkbay::RichText::Color)
Q_DECLARE_METATYPE(Inkbay::RichText::Font)
Q_DECLARE_METATYPE(Inkbay::RichText::ParagraphStyle)
Q_DECLARE_METATYPE(Inkbay::RichText::Attachment)
Q_DECLARE_METATYPE(Inkbay::RichText::AttributedString)
