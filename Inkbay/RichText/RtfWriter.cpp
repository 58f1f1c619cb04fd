#include "Inkbay/RichText/Rtf.h"
#include "Inkbay/RichText/ParagraphEnds.h"
#include "Inkbay/RichText/RtfCommon.h"

#include <QHash>

#include <vector>

namespace Inkbay::RichText {

using namespace Rtf;

// Colours are looked up once per run; a hash keeps that linear in the number of runs.
static size_t qHash(const Color &c, size_t seed = 0)
{
    // + 0.0 turns -0.0 into 0.0, which compares equal to it.
    return qHashMulti(seed, int(c.space), c.red + 0.0, c.green + 0.0, c.blue + 0.0, c.alpha + 0.0, c.catalogName);
}

namespace {

// Where the paragraph that starts at `position` ends (after its terminator): a line feed, a
// carriage return, the pair CR LF, or U+2029.
qsizetype paragraphEndAfter(const QString &text, qsizetype position)
{
    for (qsizetype i = position; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'\n' || c == 0x2029)
            return i + 1;
        if (c == u'\r')
            return i + 1 < text.size() && text.at(i + 1) == u'\n' ? i + 2 : i + 1;
    }
    return text.size();
}

QString romanNumeral(qint64 n)
{
    static const std::pair<int, const char *> digits[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"},
                                                          {50, "l"},   {40, "xl"},  {10, "x"},  {9, "ix"},   {5, "v"},   {4, "iv"}, {1, "i"}};
    QString result;
    for (const auto &[value, text] : digits) {
        for (; n >= value; n -= value)
            result += QLatin1String(text);
    }
    return result;
}

QString alphabeticNumeral(qint64 n)
{
    // a ... z, aa ... zz, aaa ...: the letter repeated, as word processors count.
    const qint64 repeat = (n - 1) / 26 + 1;
    return QString(qsizetype(repeat), QChar(u'a' + char16_t((n - 1) % 26)));
}

// The marker another program draws for item number n of a list level, or a null string when it
// cannot be told for sure.
QString renderedMarker(const TextList &level, qint64 n)
{
    if (level.prependEnclosingMarker)
        return {};
    const ListMarker marker = listMarker(level.markerFormat);
    QString number;
    switch (marker.nfc) {
    case 23:
        if (marker.bullet.isNull() || marker.bullet.unicode() < 0x20 || marker.bullet.isSurrogate())
            return {};
        return QString(marker.bullet);
    case 0: number = QString::number(n); break;
    case 1: case 2:
        if (n < 1 || n > 3999)
            return {};
        number = romanNumeral(n);
        break;
    case 3: case 4:
        if (n < 1 || n > 780)
            return {};
        number = alphabeticNumeral(n);
        break;
    default: return {};
    }
    if (marker.nfc == 1 || marker.nfc == 3)
        number = number.toUpper();
    const QString text = marker.prefix + number + marker.suffix;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x2029 || c.isSurrogate())
            return {};
    }
    return text;
}

bool prefixCompatible(const QList<TextList> &a, const QList<TextList> &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    return std::equal(a.begin(), a.begin() + n, b.begin());
}

// How a paragraph belongs to a list: the list (1-based, one per run of list paragraphs), its
// level, and whether its text starts with exactly the marker other programs would draw for it.
struct ParagraphList {
    int list = 0;
    int level = 0;
    bool standard = false;
    qsizetype markerEnd = 0;
    bool sameList(const ParagraphList &other) const
    {
        return list == other.list && level == other.level && standard == other.standard;
    }
};

// What the reader will believe about the current character formatting; only differences are
// written, so the output is a pure function of the value.
struct CharState {
    int font = -1;  // font table index; -1: no font (after \plain)
    double size = 12;
    int weight = Font::Regular;
    bool italic = false;
    int foreground = 0;  // colour table index, 0: automatic
    int background = 0;
    std::optional<double> kern;
    int underline = LineStyle::None;
    int underlineColor = 0;
    int strike = LineStyle::None;
    int strikeColor = 0;
    std::optional<double> strokeWidth;
    int strokeColor = 0;
    std::optional<double> baseline;
    bool operator==(const CharState &) const = default;
};

struct ParagraphState {
    bool written = false;
    std::optional<ParagraphStyle> style;
    ParagraphList list;
};

class Writer {
public:
    Writer(const AttributedString &text, const RtfWriteOptions &options) : m_text(text), m_options(options) {}
    QByteArray run();

private:
    void collectTables();
    int colorIndex(const std::optional<Color> &color) const;
    int fontIndex(const std::optional<Font> &font) const;
    void writeHeader();
    void writeFontTable();
    void writeColorTables();
    void writeListTables();
    void writeBody();
    // Starts the paragraph at `position` (the index-th): its formatting when it differs from what is
    // in force, and a list item's marker. Gives where its text goes on.
    qsizetype beginParagraph(qsizetype position, size_t index);
    bool paragraphWritten() const
    {
        return m_paragraph.written && m_paragraph.style == m_paragraphStyle && m_paragraph.list.sameList(m_paragraphList);
    }
    void writeParagraphStyle(const std::optional<ParagraphStyle> &style, const ParagraphList &list);
    void planLists();
    void writeCharState(const Attributes &attributes);
    void writeText(qsizetype from, qsizetype to);
    void writeRun(Range range, const Attributes &attributes);
    // `next` is the character after c (0 at the end), so that CR LF is told from a lone CR.
    void writeEscapedChar(char16_t c, char16_t next = 0);
    // Outside body text a paragraph end would end a paragraph and a tab is not text: control
    // characters are written as \uN there.
    void writeDestinationChar(char16_t c)
    {
        if (c < 0x20 || c == 0x2029)
            unicodeEscape(c);
        else
            writeEscapedChar(c);
    }
    void unicodeEscape(char16_t c)
    {
        word("u", c);
        m_out += ' ';
        m_needsSpace = false;
    }
    void writeAttachment(const Attachment &attachment);
    void word(const char *w) { m_out += '\\'; m_out += w; m_needsSpace = true; }
    void word(const char *w, qint64 n)
    {
        m_out += '\\';
        m_out += w;
        m_out += QByteArray::number(n);
        m_needsSpace = true;
    }
    void raw(const char *s) { m_out += s; m_needsSpace = false; }
    void rawChar(char c) { m_out += c; m_needsSpace = false; }
    void openGroup()
    {
        rawChar('{');
        m_stack.push_back(m_state);
        m_paragraphStack.push_back(m_paragraph);
    }
    void closeGroup()
    {
        rawChar('}');
        m_state = m_stack.back();
        m_stack.pop_back();
        m_paragraph = m_paragraphStack.back();
        m_paragraphStack.pop_back();
    }
    // Writes the delimiter a control word needs before literal text.
    void beforeText()
    {
        if (m_needsSpace) {
            m_out += ' ';
            m_needsSpace = false;
        }
    }
    CharState targetState(const Attributes &attributes) const;

    const AttributedString &m_text;
    RtfWriteOptions m_options;
    QByteArray m_out;
    bool m_needsSpace = false;
    CharState m_state;
    ParagraphState m_paragraph;
    std::vector<CharState> m_stack;
    std::vector<ParagraphState> m_paragraphStack;

    QList<QString> m_fonts;     // font table names
    QList<bool> m_exactFonts;   // names to be read as they are
    QHash<QString, int> m_fontIndex;  // by family: two families may be written with one name
    QList<Color> m_colors;  // from index 2
    QHash<Color, int> m_colorIndex;
    QList<QList<TextList>> m_lists;
    std::vector<ParagraphList> m_paragraphLists;  // one per paragraph
    // The paragraph being written: its style, list, and where it ends.
    std::optional<ParagraphStyle> m_paragraphStyle;
    ParagraphList m_paragraphList;
    qsizetype m_paragraphEnd = 0;
};

QByteArray Writer::run()
{
    m_out.reserve(m_text.length() + 1024);
    collectTables();
    writeHeader();
    writeBody();
    raw("}");
    return m_out;
}

void Writer::collectTables()
{
    auto addColor = [this](const std::optional<Color> &color) {
        if (!color || m_colorIndex.contains(*color))
            return;
        for (double component : {color->red, color->green, color->blue, color->alpha}) {
            if (!std::isfinite(component))
                throw RichTextError(RichTextErrorCode::InvalidValue,
                                    QStringLiteral("A colour has a component that is not a number (%1).").arg(component));
        }
        m_colorIndex.insert(*color, int(m_colors.size()) + 2);
        m_colors.append(*color);
    };
    for (const auto &run : m_text.runs()) {
        const Attributes &a = run.attributes;
        if (a.font) {
            if (!m_fontIndex.contains(a.font->family)) {
                const QString name = fontNameForFamily(a.font->family);
                m_fontIndex.insert(a.font->family, int(m_fonts.size()));
                m_fonts.append(name);
                // A family whose name reads as a face of another ("Family-Light") is marked so
                // that it comes back as the family it is.
                const FontFace face = faceFromFontName(name);
                m_exactFonts.append(face.family != a.font->family || face.weight != Font::Regular || face.italic);
            }
        }
        addColor(a.foregroundColor);
        addColor(a.backgroundColor);
        addColor(a.underlineColor);
        addColor(a.strikethroughColor);
        addColor(a.strokeColor);
    }
    planLists();
}

void Writer::planLists()
{
    // One list for each run of consecutive list paragraphs, so that other programs number each
    // run from its own start. An item is written as a list item of theirs only when its text
    // starts with the very marker they would draw; anything else would show its marker twice.
    const QString &text = m_text.string();
    qsizetype position = 0;
    bool previousInList = false;
    std::map<qsizetype, qint64> counters;  // level -> last number drawn in the current list
    while (position < text.size()) {
        const qsizetype end = paragraphEndAfter(text, position);
        Range firstRun;
        const Attributes first = m_text.attributesAt(position, &firstRun);
        ParagraphList entry;
        if (first.paragraphStyle && !first.paragraphStyle->textLists.isEmpty()) {
            const QList<TextList> &chain = first.paragraphStyle->textLists;
            if (!previousInList || !prefixCompatible(chain, m_lists.constLast())) {
                m_lists.append(chain);
                counters.clear();
            } else if (chain.size() > m_lists.constLast().size()) {
                m_lists.last() = chain;
            }
            entry.list = int(m_lists.size());
            entry.level = int(chain.size()) - 1;
            std::map<qsizetype, qint64> next = counters;
            next.erase(next.upper_bound(entry.level), next.end());
            const auto known = next.find(entry.level);
            const qint64 number = known != next.end() ? known->second + 1 : chain.constLast().startingItemNumber;
            next[entry.level] = number;
            const QString marker = renderedMarker(chain.constLast(), number);
            const QString wrapped = QStringLiteral("\t") + marker + QStringLiteral("\t");
            if (!marker.isNull() && QStringView(text).mid(position, end - position).startsWith(wrapped) && firstRun.end() >= position + wrapped.size()
                && !first.link && !first.attachment) {
                entry.standard = true;
                entry.markerEnd = position + wrapped.size();
                counters = std::move(next);
            }
            previousInList = true;
        } else {
            previousInList = false;
        }
        m_paragraphLists.push_back(entry);
        position = end;
    }
}

int Writer::colorIndex(const std::optional<Color> &color) const
{
    if (!color)
        return 0;
    return m_colorIndex.value(*color);
}

int Writer::fontIndex(const std::optional<Font> &font) const
{
    if (!font)
        return -1;
    return m_fontIndex.value(font->family);
}

void Writer::writeHeader()
{
    raw("{\\rtf1\\ansi\\ansicpg1252\\cocoartf2822\\uc0\n\\cocoatextscaling0\\cocoaplatform0");
    writeFontTable();
    rawChar('\n');
    writeColorTables();
    writeListTables();
    raw("\\paperw11900\\paperh16840\\margl1440\\margr1440\\vieww11520\\viewh8400\\viewkind0\n\\deftab720\n");
}

void Writer::writeFontTable()
{
    raw("{\\fonttbl");
    for (qsizetype i = 0; i < m_fonts.size(); ++i) {
        word("f", i);
        raw(fontFamilyWord(m_fonts.at(i)));
        word("fcharset", 0);
        if (m_exactFonts.at(i))
            word(ExactFontNameWord);
        m_out += ' ';
        for (QChar c : m_fonts.at(i)) {
            // A plain ';' would end the entry.
            if (c.unicode() >= 0x80 || c.unicode() < 0x20 || c == u'\\' || c == u'{' || c == u'}' || c == u';') {
                word("u", c.unicode());
                m_out += ' ';
            } else {
                m_out += char(c.unicode());
            }
        }
        rawChar(';');
    }
    rawChar('}');
}

void Writer::writeColorTables()
{
    auto byte = [](double v) { return QByteArray::number(int(std::lround(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0) * 255))); };
    raw("{\\colortbl;\\red255\\green255\\blue255;");
    for (const Color &c : m_colors)
        m_out += "\\red" + byte(c.red) + "\\green" + byte(c.green) + "\\blue" + byte(c.blue) + ';';
    raw("}\n{\\*\\expandedcolortbl;;");
    for (const Color &c : m_colors) {
        const int alpha = scaled(c.alpha, 100000);
        switch (c.space) {
        case Color::Space::Gray:
            word("csgray");
            word("c", scaled(c.red, 100000));
            break;
        case Color::Space::SRGB:
        case Color::Space::GenericRGB:
        case Color::Space::DisplayP3:
            word(c.space == Color::Space::SRGB ? "cssrgb" : c.space == Color::Space::GenericRGB ? "csgenericrgb" : "cspthree");
            word("c", scaled(c.red, 100000));
            word("c", scaled(c.green, 100000));
            word("c", scaled(c.blue, 100000));
            break;
        }
        if (alpha != 100000)
            word("c", alpha);
        if (!c.catalogName.isEmpty()) {
            word("cname");
            m_out += ' ';
            for (QChar ch : c.catalogName) {
                if (ch.unicode() > 0x20 && ch.unicode() < 0x7f && ch != u';' && ch != u'\\' && ch != u'{' && ch != u'}')
                    m_out += char(ch.unicode());
            }
        }
        rawChar(';');
    }
    raw("}\n");
}

void Writer::writeListTables()
{
    if (m_lists.isEmpty())
        return;
    raw("{\\*\\listtable");
    for (qsizetype l = 0; l < m_lists.size(); ++l) {
        raw("{\\list");
        word("listtemplateid", l + 1);
        word("listhybrid");
        const auto &levels = m_lists.at(l);
        for (qsizetype k = 0; k < levels.size(); ++k) {
            const TextList &level = levels.at(k);
            const ListMarker marker = listMarker(level.markerFormat);
            raw("{\\listlevel");
            word("levelnfc", marker.nfc);
            word("levelnfcn", marker.nfc);
            word("leveljc", 0);
            word("leveljcn", 0);
            word("levelfollow", 0);
            word("levelstartat", level.startingItemNumber);
            if (level.prependEnclosingMarker)
                word("levelprepend");
            word("levelspace", 360);
            word("levelindent", 0);
            raw("{\\*\\levelmarker ");
            for (QChar c : level.markerFormat)
                writeDestinationChar(c.unicode());
            raw("}{\\leveltext");
            word("leveltemplateid", l * 100 + 1 + k);
            QString levelText;
            int numberPosition = -1;
            if (marker.nfc == 23) {
                levelText = marker.prefix + marker.bullet + marker.suffix;
            } else if (marker.nfc != 255) {
                numberPosition = int(marker.prefix.size()) + 1;
                levelText = marker.prefix + QChar(u'\x01') + marker.suffix;  // \x01 stands for \'00
            }
            m_out += "\\'" + QByteArray::number(std::min<qsizetype>(levelText.size(), 255), 16).rightJustified(2, '0');
            m_needsSpace = false;
            for (QChar c : levelText) {
                if (c == u'\x01')
                    raw("\\'00");
                else
                    writeDestinationChar(c.unicode());
            }
            raw(";}{\\levelnumbers");
            if (numberPosition > 0)
                m_out += "\\'" + QByteArray::number(numberPosition, 16).rightJustified(2, '0');
            raw(";}");
            word("fi", -360);
            word("li", 720 * (k + 1));
            word("lin", 720 * (k + 1));
            raw(" }");
        }
        raw("{\\listname ;}");
        word("listid", l + 1);
        raw("}");
    }
    raw("}\n{\\*\\listoverridetable");
    for (qsizetype l = 0; l < m_lists.size(); ++l) {
        raw("{\\listoverride");
        word("listid", l + 1);
        word("listoverridecount", 0);
        word("ls", l + 1);
        raw("}");
    }
    raw("}\n");
}

void Writer::writeParagraphStyle(const std::optional<ParagraphStyle> &style, const ParagraphList &list)
{
    m_paragraph.written = true;
    m_paragraph.style = style;
    m_paragraph.list = list;
    if (!m_out.endsWith('\n'))
        rawChar('\n');
    word("pard");
    if (!style) {
        word("pardirnatural");
        word("partightenfactor", 0);
        rawChar('\n');
        return;
    }
    const ParagraphStyle &s = *style;
    for (const TabStop &tab : s.tabStops) {
        switch (tab.kind) {
        case TabStop::Kind::Left: break;
        case TabStop::Kind::Right: word("tqr"); break;
        case TabStop::Kind::Center: word("tqc"); break;
        case TabStop::Kind::Decimal: word("tqdec"); break;
        }
        word("tx", twips(tab.location));
    }
    if (s.headIndent != 0)
        word("li", twips(s.headIndent));
    if (s.firstLineHeadIndent != s.headIndent)
        word("fi", qint64(twips(s.firstLineHeadIndent)) - twips(s.headIndent));
    if (s.tailIndent < 0)
        word("ri", twips(-s.tailIndent));
    else if (s.tailIndent > 0)
        word(TailIndentWord, twips(s.tailIndent));
    if (s.lineHeightMultiple != 0) {
        word("sl", scaled(s.lineHeightMultiple, 240));
        word("slmult", 1);
    }
    if (s.minimumLineHeight != 0)
        word("slminimum", twips(s.minimumLineHeight));
    if (s.maximumLineHeight != 0)
        word("slmaximum", twips(s.maximumLineHeight));
    if (s.lineSpacing != 0)
        word("slleading", twips(s.lineSpacing));
    if (s.paragraphSpacingBefore != 0)
        word("sb", twips(s.paragraphSpacingBefore));
    if (s.paragraphSpacing != 0)
        word("sa", twips(s.paragraphSpacing));
    word("pardeftab", twips(s.defaultTabInterval));
    switch (s.baseWritingDirection) {
    case WritingDirection::Natural: word("pardirnatural"); break;
    case WritingDirection::LeftToRight: word("ltrpar"); break;
    case WritingDirection::RightToLeft: word("rtlpar"); break;
    }
    switch (s.alignment) {
    case TextAlignment::Natural: break;
    case TextAlignment::Left: word("ql"); break;
    case TextAlignment::Right: word("qr"); break;
    case TextAlignment::Center: word("qc"); break;
    case TextAlignment::Justified: word("qj"); break;
    }
    word("partightenfactor", 0);
    if (list.list > 0) {
        rawChar('\n');
        word(list.standard ? "ls" : TextListWord, list.list);
        word(list.standard ? "ilvl" : TextListLevelWord, list.level);
    }
    rawChar('\n');
}

CharState Writer::targetState(const Attributes &a) const
{
    CharState t;
    if (a.font) {
        t.font = fontIndex(a.font);
        t.size = a.font->pointSize;
        t.weight = a.font->weight;
        t.italic = a.font->italic;
    }
    t.foreground = colorIndex(a.foregroundColor);
    t.background = colorIndex(a.backgroundColor);
    t.kern = a.kern;
    t.underline = a.underlineStyle;
    t.underlineColor = colorIndex(a.underlineColor);
    t.strike = a.strikethroughStyle;
    t.strikeColor = colorIndex(a.strikethroughColor);
    t.strokeWidth = a.strokeWidth;
    t.strokeColor = colorIndex(a.strokeColor);
    t.baseline = a.baselineOffset;
    return t;
}

void Writer::writeCharState(const Attributes &attributes)
{
    const CharState t = targetState(attributes);
    if (t == m_state)
        return;
    CharState &s = m_state;
    if (t.font < 0 && s.font >= 0) {
        word("plain");
        s = CharState{};
    }
    if (t.font >= 0) {
        if (t.font != s.font)
            word("f", t.font);
        if (t.size != s.size || s.font < 0) {
            word("fs", scaled(t.size, 2));
            const int milli = scaled(t.size, 1000);
            if (milli % 500 != 0)
                word("fsmilli", milli);
        }
        if (t.weight != s.weight) {
            const bool bold = t.weight >= Font::Semibold;
            if (bold != (s.weight >= Font::Semibold) || s.font < 0) {
                word(bold ? "b" : "b0");
                s.weight = bold ? Font::Bold : Font::Regular;
            }
            if (t.weight != s.weight)
                word(WeightWord, t.weight);
        }
        if (t.italic != s.italic)
            word(t.italic ? "i" : "i0");
        s.font = t.font;
        s.size = t.size;
        s.weight = t.weight;
        s.italic = t.italic;
    }
    if (t.foreground != s.foreground)
        word("cf", t.foreground);
    if (t.background != s.background)
        word("cb", t.background == 0 ? 1 : t.background);
    if (t.kern != s.kern) {
        if (!t.kern) {
            word("kerning", 1);
            word("expnd", 0);
            word("expndtw", 0);
        } else if (*t.kern == 0) {
            word("expnd", 0);
            word("expndtw", 0);
            word("kerning", 0);
        } else {
            const int tw = twips(*t.kern);
            word("kerning", 1);
            word("expnd", tw >= 0 ? tw / 5 : -((-tw + 4) / 5));
            word("expndtw", tw);
        }
    }
    if (t.underline != s.underline) {
        if (t.underline == LineStyle::None) {
            word("ulnone");
        } else {
            word(t.underline == LineStyle::Double ? "uldb" : (t.underline & 0xff) == LineStyle::Thick ? "ulth" : "ul");
            if (t.underline != LineStyle::Single)
                word("ulstyle", t.underline);
        }
    }
    if (t.underlineColor != s.underlineColor)
        word("ulc", t.underlineColor);
    if (t.strike != s.strike) {
        if (t.strike == LineStyle::None) {
            word("strike0");
        } else {
            word(t.strike == LineStyle::Double ? "striked1" : "strike");
            if (t.strike != LineStyle::Single)
                word("strikestyle", t.strike);
        }
    }
    if (t.strikeColor != s.strikeColor)
        word("strikec", t.strikeColor);
    if (t.strokeWidth != s.strokeWidth) {
        if (t.strokeWidth) {
            word("outl");
            word("strokewidth", twips(*t.strokeWidth));
        } else {
            word("outl0");
            word("strokewidth0");
        }
    }
    if (t.strokeColor != s.strokeColor)
        word("strokec", t.strokeColor);
    if (t.baseline != s.baseline) {
        // \up0 is the usual way back to no offset; \dn0 stands for an explicit offset of 0.
        const int half = t.baseline ? scaled(*t.baseline, 2) : 0;
        if (!t.baseline)
            word("up", 0);
        else if (half > 0)
            word("up", half);
        else
            word("dn", -half);
    }
    s = t;
}

void Writer::writeEscapedChar(char16_t c, char16_t next)
{
    if (c >= 0x20 && c < 0x7f) {
        beforeText();
        if (c == u'\\' || c == u'{' || c == u'}')
            m_out += '\\';
        m_out += char(c);
    } else if (c == u'\t') {
        beforeText();
        m_out += '\t';
    } else if (c == u'\n') {
        m_out += "\\\n";
        m_needsSpace = false;
    } else if (c == u'\r' && next != u'\n') {
        // Every paragraph end is a paragraph in RTF; the word before it says which one it was.
        word(ParagraphEndWord, 1);
        m_out += "\\\n";
        m_needsSpace = false;
    } else if (c == 0x2029) {
        word(ParagraphEndWord, 3);
        m_out += "\\\n";
        m_needsSpace = false;
    } else {
        unicodeEscape(c);  // also the CR of CR LF: the line feed that follows ends the paragraph
    }
}

void Writer::writeText(qsizetype from, qsizetype to)
{
    const QString &text = m_text.string();
    for (qsizetype i = from; i < to; ++i)
        writeEscapedChar(text.at(i).unicode(), i + 1 < text.size() ? text.at(i + 1).unicode() : char16_t(0));
}

void Writer::writeAttachment(const Attachment &attachment)
{
    raw("{{\\NeXTGraphic ");
    const QByteArray name = safeAttachmentName(attachment.fileName).toUtf8();
    for (char ch : name) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b >= 0x80) {
            m_out += "\\'" + QByteArray::number(b, 16).rightJustified(2, '0');
        } else {
            if (ch == '\\' || ch == '{' || ch == '}')
                m_out += '\\';
            m_out += ch;
        }
    }
    // Spaced out as the other platform writes it.
    auto spaced = [this](const char *w, qint64 n) {
        m_out += '\\';
        m_out += w;
        m_out += QByteArray::number(n);
        m_out += ' ';
    };
    m_out += ' ';
    spaced("width", twips(attachment.bounds.width()));
    spaced("height", twips(attachment.bounds.height()));
    if (attachment.bounds.x() != 0)
        spaced(AttachmentXWord, twips(attachment.bounds.x()));
    if (attachment.bounds.y() != 0)
        spaced(AttachmentYWord, twips(attachment.bounds.y()));
    spaced("appleattachmentpadding", 0);
    spaced("appleembedtype", 0);
    raw("\\appleaqc\n}\xac}");
}

void Writer::writeRun(Range range, const Attributes &attributes)
{
    writeCharState(attributes);
    const QString &text = m_text.string();
    if (!attributes.attachment) {
        writeText(range.location, range.end());
        return;
    }
    // Each object character is one attachment; plain RTF leaves attachments out.
    for (qsizetype i = range.location; i < range.end(); ++i) {
        if (text.at(i) != AttachmentCharacter)
            writeText(i, i + 1);
        else if (m_options.includeAttachments)
            writeAttachment(*attributes.attachment);
    }
}

qsizetype Writer::beginParagraph(qsizetype position, size_t index)
{
    const ParagraphList &list = m_paragraphLists.at(index);
    const Attributes first = m_text.attributesAt(position);
    m_paragraphStyle = first.paragraphStyle;
    m_paragraphList = list;
    m_paragraphEnd = paragraphEndAfter(m_text.string(), position);
    if (!paragraphWritten())
        writeParagraphStyle(m_paragraphStyle, list);
    if (!list.standard)
        return position;
    // The marker text of a list item stays text; in \listtext, programs that draw the list's own
    // marker leave it out.
    writeCharState(first);
    raw("{\\listtext");
    m_out += '\t';
    writeText(position + 1, list.markerEnd);
    raw("}");
    return list.markerEnd;
}

void Writer::writeBody()
{
    const qsizetype length = m_text.length();
    qsizetype at = 0;
    size_t paragraph = 0;
    // Paragraph by paragraph, run by run inside.
    while (at < length) {
        if (at == m_paragraphEnd) {
            at = beginParagraph(at, paragraph++);
            continue;
        }
        Range run;
        const Attributes attributes = m_text.attributesAt(at, &run);
        if (!attributes.link) {
            const qsizetype end = std::min(run.end(), m_paragraphEnd);
            writeRun(Range{at, end - at}, attributes);
            at = end;
            continue;
        }
        // One field for the whole stretch of text the link covers, however many paragraphs that is:
        // its address is written once. The paragraphs it spans set their formatting inside its group.
        const Range linkRange = m_text.effectiveRange(AttributeKey::Link, at);
        openGroup();
        raw("\\field{\\*\\fldinst{HYPERLINK \"");
        // Field arguments escape quotes and backslashes with a backslash of their own.
        for (QChar c : *attributes.link) {
            if (c == u'"')
                raw("\\\\\"");
            else if (c == u'\\')
                raw("\\\\\\\\");
            else
                writeDestinationChar(c.unicode());
        }
        raw("\"}}");
        openGroup();
        raw("\\fldrslt ");
        while (at < linkRange.end()) {
            if (at == m_paragraphEnd) {
                at = beginParagraph(at, paragraph++);
                continue;
            }
            Range inner;
            const Attributes innerAttributes = m_text.attributesAt(at, &inner);
            const qsizetype end = std::min({inner.end(), linkRange.end(), m_paragraphEnd});
            writeRun(Range{at, end - at}, innerAttributes);
            at = end;
        }
        closeGroup();
        closeGroup();
        // The group took the formatting of a paragraph begun inside it along: the rest of that
        // paragraph sets it again, and so does the end of the text when the link reaches into its
        // last paragraph and no paragraph end follows (that paragraph takes the formatting in force
        // where the text ends).
        const bool openLastParagraph = at == length && at == m_paragraphEnd && !isParagraphTerminator(m_text.string().at(length - 1));
        if ((at < m_paragraphEnd || openLastParagraph) && !paragraphWritten())
            writeParagraphStyle(m_paragraphStyle, m_paragraphList);
    }
}

}  // namespace

QByteArray writeRtf(const AttributedString &text, const RtfWriteOptions &options)
{
    const ReadLimits &limits = options.limits;
    if (text.length() > limits.maximumTextLength)
        throw RichTextError(RichTextErrorCode::TooLarge, QStringLiteral("The note is too long to be stored: %1 characters, at most %2.")
                                                             .arg(text.length())
                                                             .arg(limits.maximumTextLength));
    QByteArray rtf = Writer(text, options).run();
    if (rtf.size() > limits.maximumInputBytes)
        throw RichTextError(RichTextErrorCode::TooLarge, QStringLiteral("The note is too large to be stored: its rich text takes %1 MB, at most %2 MB.")
                                                             .arg(rtf.size() >> 20)
                                                             .arg(limits.maximumInputBytes >> 20));
    // What reading the note back may hold grows with its bytes up to a ceiling. Below the ceiling
    // every byte has room for more than the densest formatting written here is charged when read (a
    // set of its own for every character); at the ceiling, a note of such formatting may need more
    // than any note may take. There the reader's own count decides, before the note is stored: a
    // note it would refuse is not written.
    if (limits.memoryFor(rtf.size()) / std::max<qsizetype>(limits.memoryPerInputByte, 1) < rtf.size()) {
        try {
            (void)readRtf(rtf, limits);
        } catch (const RichTextError &error) {
            if (error.errorCode() != RichTextErrorCode::LimitExceeded)
                throw;
            throw RichTextError(RichTextErrorCode::TooLarge,
                                QStringLiteral("The note's formatting is too large to be stored: reading it back would take more than %1 MB.")
                                    .arg(limits.memoryFor(rtf.size()) >> 20));
        }
    }
    return rtf;
}

}  // namespace Inkbay::RichText
