#include "Inkbay/RichText/Rtf.h"
#include "Inkbay/RichText/RtfCommon.h"

#include <QHash>

#include <vector>

namespace Inkbay::RichText {

using namespace Rtf;

namespace {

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
    void writeParagraphStyle(const std::optional<ParagraphStyle> &style);
    void writeCharState(const Attributes &attributes);
    void writeText(QStringView text);
    void writeRun(Range range, const Attributes &attributes);
    void writeEscapedChar(char16_t c);
    // Outside body text a line feed would end a paragraph and a tab is not text: control
    // characters are written as \uN there.
    void writeDestinationChar(char16_t c)
    {
        if (c < 0x20)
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
    int listIndex(const QList<TextList> &chain) const;

    const AttributedString &m_text;
    RtfWriteOptions m_options;
    QByteArray m_out;
    bool m_needsSpace = false;
    CharState m_state;
    ParagraphState m_paragraph;
    std::vector<CharState> m_stack;
    std::vector<ParagraphState> m_paragraphStack;

    QList<QString> m_fonts;
    QHash<QString, int> m_fontIndex;
    QList<Color> m_colors;  // from index 2
    QList<QList<TextList>> m_lists;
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
        if (color && !m_colors.contains(*color)) {
            if (m_colors.size() >= 0x7fff0000)
                throw RichTextError(RichTextErrorCode::TooLarge, QStringLiteral("Too many colours to write."));
            m_colors.append(*color);
        }
    };
    for (const auto &run : m_text.runs()) {
        const Attributes &a = run.attributes;
        if (a.font) {
            const QString name = fontNameForFamily(a.font->family);
            if (!m_fontIndex.contains(name)) {
                m_fontIndex.insert(name, int(m_fonts.size()));
                m_fonts.append(name);
            }
        }
        addColor(a.foregroundColor);
        addColor(a.backgroundColor);
        addColor(a.underlineColor);
        addColor(a.strikethroughColor);
        addColor(a.strokeColor);
        if (a.paragraphStyle && !a.paragraphStyle->textLists.isEmpty()) {
            const QList<TextList> &chain = a.paragraphStyle->textLists;
            bool placed = false;
            for (auto &list : m_lists) {
                if (list.size() >= chain.size() && std::equal(chain.begin(), chain.end(), list.begin())) {
                    placed = true;
                    break;
                }
                if (list.size() < chain.size() && std::equal(list.begin(), list.end(), chain.begin())) {
                    list = chain;
                    placed = true;
                    break;
                }
            }
            if (!placed)
                m_lists.append(chain);
        }
    }
}

int Writer::listIndex(const QList<TextList> &chain) const
{
    for (qsizetype i = 0; i < m_lists.size(); ++i) {
        const auto &list = m_lists.at(i);
        if (list.size() >= chain.size() && std::equal(chain.begin(), chain.end(), list.begin()))
            return int(i) + 1;
    }
    return 0;
}

int Writer::colorIndex(const std::optional<Color> &color) const
{
    if (!color)
        return 0;
    return int(m_colors.indexOf(*color)) + 2;
}

int Writer::fontIndex(const std::optional<Font> &font) const
{
    if (!font)
        return -1;
    return m_fontIndex.value(fontNameForFamily(font->family));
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
        m_out += ' ';
        for (QChar c : m_fonts.at(i)) {
            if (c == u';')
                continue;  // would end the entry
            if (c.unicode() >= 0x80 || c.unicode() < 0x20 || c == u'\\' || c == u'{' || c == u'}') {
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
            QString levelText = marker.prefix;
            int numberPosition = -1;
            if (marker.nfc == 23) {
                levelText += marker.bullet;
            } else {
                numberPosition = int(levelText.size()) + 1;
                levelText += QChar(u'\x01');  // stands for \'00
            }
            levelText += marker.suffix;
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

void Writer::writeParagraphStyle(const std::optional<ParagraphStyle> &style)
{
    m_paragraph.written = true;
    m_paragraph.style = style;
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
        word("fi", twips(s.firstLineHeadIndent) - twips(s.headIndent));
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
    if (!s.textLists.isEmpty()) {
        rawChar('\n');
        word("ls", listIndex(s.textLists));
        word("ilvl", s.textLists.size() - 1);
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
        const int half = t.baseline ? scaled(*t.baseline, 2) : 0;
        if (half >= 0)
            word("up", half);
        else
            word("dn", -half);
    }
    s = t;
}

void Writer::writeEscapedChar(char16_t c)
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
    } else {
        unicodeEscape(c);
    }
}

void Writer::writeText(QStringView text)
{
    for (QChar c : text)
        writeEscapedChar(c.unicode());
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
        writeText(QStringView(text).mid(range.location, range.length));
        return;
    }
    // Each object character is one attachment; plain RTF leaves attachments out.
    for (qsizetype i = range.location; i < range.end(); ++i) {
        if (text.at(i) != AttachmentCharacter)
            writeEscapedChar(text.at(i).unicode());
        else if (m_options.includeAttachments)
            writeAttachment(*attributes.attachment);
    }
}

void Writer::writeBody()
{
    const QString &text = m_text.string();
    const qsizetype length = text.size();
    qsizetype position = 0;
    // Paragraph by paragraph (line feeds end paragraphs in RTF), run by run inside.
    while (position < length) {
        qsizetype paragraphEnd = text.indexOf(u'\n', position);
        paragraphEnd = paragraphEnd < 0 ? length : paragraphEnd + 1;
        const Attributes first = m_text.attributesAt(position);
        if (!m_paragraph.written || m_paragraph.style != first.paragraphStyle)
            writeParagraphStyle(first.paragraphStyle);

        qsizetype at = position;
        // The marker text of an imported list item stays text; wrapping it in \listtext keeps it
        // readable for programs that draw their own markers.
        if (first.paragraphStyle && !first.paragraphStyle->textLists.isEmpty() && text.at(at) == u'\t' && !first.attachment) {
            Range run;
            m_text.attributesAt(at, &run);
            const qsizetype closingTab = text.indexOf(u'\t', at + 1);
            if (closingTab > at && closingTab < std::min(paragraphEnd, run.end()) && closingTab - at <= 16) {
                writeCharState(first);
                raw("{\\listtext");
                m_out += '\t';
                writeText(QStringView(text).mid(at + 1, closingTab - at));
                raw("}");
                at = closingTab + 1;
            }
        }

        while (at < paragraphEnd) {
            Range run;
            const Attributes attributes = m_text.attributesAt(at, &run);
            if (attributes.link) {
                // A link field never spans a paragraph break, so that paragraph formatting is
                // never written inside its group.
                const Range linkRange = m_text.effectiveRange(AttributeKey::Link, at, Range{at, paragraphEnd - at});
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
                    Range inner;
                    const Attributes innerAttributes = m_text.attributesAt(at, &inner);
                    const qsizetype end = std::min(inner.end(), linkRange.end());
                    writeRun(Range{at, end - at}, innerAttributes);
                    at = end;
                }
                closeGroup();
                closeGroup();
                continue;
            }
            const qsizetype end = std::min(run.end(), paragraphEnd);
            writeRun(Range{at, end - at}, attributes);
            at = end;
        }
        position = paragraphEnd;
    }
}

}  // namespace

QByteArray writeRtf(const AttributedString &text, const RtfWriteOptions &options)
{
    return Writer(text, options).run();
}

}  // namespace Inkbay::RichText
