#include "Inkbay/RichText/Rtf.h"
#include "Inkbay/RichText/RtfCommon.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>

#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Inkbay::RichText {

using namespace Rtf;

QString lastUtf8Bytes(const QString &text, qsizetype maximumBytes)
{
    // Whole characters from the end (the extension stays), never half a surrogate pair.
    qsizetype bytes = 0;
    qsizetype start = text.size();
    while (start > 0) {
        qsizetype width = 1;
        char32_t c = text.at(start - 1).unicode();
        if (QChar::isLowSurrogate(c) && start > 1 && text.at(start - 2).isHighSurrogate())
            width = 2, c = 0x10000;
        const qsizetype size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes + size > maximumBytes)
            break;
        bytes += size;
        start -= width;
    }
    return text.mid(start);
}

QString safeAttachmentName(const QString &name)
{
    // Only the last component of anything that looks like a path, without control characters,
    // and no longer than a file name may be on this system.
    QString last = name;
    const qsizetype slash = std::max(last.lastIndexOf(u'/'), last.lastIndexOf(u'\\'));
    if (slash >= 0)
        last = last.mid(slash + 1);
    QString clean;
    clean.reserve(last.size());
    for (QChar c : last) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            continue;
        clean += c;
    }
    // A lone surrogate has no UTF-8 form and would change on the way to a file name.
    QString whole;
    whole.reserve(clean.size());
    for (qsizetype i = 0; i < clean.size(); ++i) {
        const QChar c = clean.at(i);
        if (c.isHighSurrogate() && i + 1 < clean.size() && clean.at(i + 1).isLowSurrogate()) {
            whole += c;
            whole += clean.at(++i);
        } else if (!c.isSurrogate()) {
            whole += c;
        }
    }
    clean = lastUtf8Bytes(whole, MaximumFileNameBytes).trimmed();
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String(".."))
        return QStringLiteral("Attachment");
    return clean;
}

namespace {

// Caps on names and links from outside. The writer writes whatever these leave in full, so text
// read once reads back the same.
constexpr qsizetype MaximumFontName = 256;

// What the reader holds is charged by the blocks the C library hands out for it: the request and a
// header word, rounded up to 16 bytes.
constexpr qsizetype heapBlock(qsizetype bytes)
{
    return std::max<qsizetype>(32, (bytes + 8 + 15) & ~qsizetype(15));
}
// A value behind a SharedOptional: its reference count and the value, in a block of its own.
template <typename T>
constexpr qsizetype sharedValueCost()
{
    return heapBlock(qsizetype(sizeof(T)) + 8);
}
// The payload of a QString or QList: its header and the elements.
constexpr qsizetype arrayCost(qsizetype elements, qsizetype elementSize)
{
    return elements > 0 ? heapBlock(16 + elements * elementSize) : 0;
}

enum class Dest {
    Normal,
    FontTable,
    ColorTable,
    ExpandedColorTable,
    ListTable,
    ListOverrideTable,
    FieldInstruction,
    Graphic,
    LevelMarker,
    LevelText,
    Ignore,  // collects nothing, but its control words still count (levelnumbers and the like)
};

enum class Word {
    Unknown,
    // destinations
    Rtf, CocoaRtf, FontTbl, ColorTbl, ExpandedColorTbl, ListTable, ListOverrideTable, List, ListLevel, ListOverride,
    LevelMarker, LevelText, LevelNumbers, ListName, Field, FldInst, FldRslt, NeXTGraphic, ListText, SkipDestination,
    // document
    Ansi, Mac, Pc, Pca, AnsiCpg, Deff, Uc, U, Bin,
    // tables
    F, FCharset, Red, Green, Blue, CsSRGB, CsGenericRGB, CsGray, CsP3, CsCMYK, C, CName, ListId, Ls, LevelNfc,
    LevelNfcN, LevelStartAt, LevelPrepend,
    // characters
    Plain, Fs, FsMilli, B, I, Cf, Cb, Highlight, Chcbpat, Expnd, Expndtw, Kerning, Ul, Uldb, Ulth, Uld, Uldash,
    Uldashd, Uldashdd, Ulw, Ulwave, Ulnone, Ulstyle, Ulc, Strike, Striked, Strikestyle, Strikec, Outl, Strokewidth,
    Strokec, Up, Dn, FontWeight, Hidden,
    // paragraphs
    Pard, Tx, Tb, Tqr, Tqc, Tqdec, Li, Lin, Fi, Ri, Rin, Sb, Sa, Sl, SlMult, SlMinimum, SlMaximum, SlLeading,
    PardefTab, Ql, Qc, Qr, Qj, QNatural, PardirNatural, RtlPar, LtrPar, Ilvl, TailIndent,
    // special characters
    Par, Line, Tab, Cell, Row, Page, Sect, EmDash, EnDash, Bullet, LQuote, RQuote, LDblQuote, RDblQuote, EmSpace,
    EnSpace, QmSpace, Zwj, Zwnj,
    // attachments
    Width, Height, AttachX, AttachY,
    // our own
    ParagraphEnd, ExactFontName, TextList, TextListLevel,
};

const std::unordered_map<std::string_view, Word> &words()
{
    static const std::unordered_map<std::string_view, Word> table = {
        {"rtf", Word::Rtf}, {"cocoartf", Word::CocoaRtf}, {"fonttbl", Word::FontTbl}, {"colortbl", Word::ColorTbl},
        {"expandedcolortbl", Word::ExpandedColorTbl}, {"listtable", Word::ListTable},
        {"listoverridetable", Word::ListOverrideTable}, {"list", Word::List}, {"listlevel", Word::ListLevel},
        {"listoverride", Word::ListOverride}, {"levelmarker", Word::LevelMarker}, {"leveltext", Word::LevelText},
        {"levelnumbers", Word::LevelNumbers}, {"listname", Word::ListName}, {"field", Word::Field},
        {"fldinst", Word::FldInst}, {"fldrslt", Word::FldRslt}, {"NeXTGraphic", Word::NeXTGraphic},
        {"listtext", Word::ListText}, {"pntext", Word::ListText},
        {"info", Word::SkipDestination}, {"stylesheet", Word::SkipDestination}, {"pict", Word::SkipDestination},
        {"header", Word::SkipDestination}, {"footer", Word::SkipDestination}, {"headerl", Word::SkipDestination},
        {"headerr", Word::SkipDestination}, {"headerf", Word::SkipDestination}, {"footerl", Word::SkipDestination},
        {"footerr", Word::SkipDestination}, {"footerf", Word::SkipDestination}, {"footnote", Word::SkipDestination},
        {"object", Word::SkipDestination}, {"filetbl", Word::SkipDestination}, {"revtbl", Word::SkipDestination},
        {"xe", Word::SkipDestination}, {"tc", Word::SkipDestination}, {"txe", Word::SkipDestination},
        {"rxe", Word::SkipDestination}, {"pn", Word::SkipDestination}, {"pntxta", Word::SkipDestination},
        {"pntxtb", Word::SkipDestination}, {"shp", Word::SkipDestination}, {"shppict", Word::SkipDestination},
        {"nonshppict", Word::SkipDestination}, {"annotation", Word::SkipDestination}, {"atnid", Word::SkipDestination},
        {"atnauthor", Word::SkipDestination}, {"themedata", Word::SkipDestination},
        {"colorschememapping", Word::SkipDestination}, {"latentstyles", Word::SkipDestination},
        {"datastore", Word::SkipDestination}, {"xmlnstbl", Word::SkipDestination}, {"pgdsctbl", Word::SkipDestination},
        {"generator", Word::SkipDestination}, {"userprops", Word::SkipDestination}, {"docvar", Word::SkipDestination},
        {"bkmkstart", Word::SkipDestination}, {"bkmkend", Word::SkipDestination}, {"template", Word::SkipDestination},
        {"ansi", Word::Ansi}, {"mac", Word::Mac}, {"pc", Word::Pc}, {"pca", Word::Pca}, {"ansicpg", Word::AnsiCpg},
        {"deff", Word::Deff}, {"uc", Word::Uc}, {"u", Word::U}, {"bin", Word::Bin},
        {"f", Word::F}, {"fcharset", Word::FCharset}, {"red", Word::Red}, {"green", Word::Green}, {"blue", Word::Blue},
        {"cssrgb", Word::CsSRGB}, {"csgenericrgb", Word::CsGenericRGB}, {"csgray", Word::CsGray},
        {"cspthree", Word::CsP3}, {"cscmyk", Word::CsCMYK}, {"c", Word::C}, {"cname", Word::CName},
        {"listid", Word::ListId}, {"ls", Word::Ls}, {"levelnfc", Word::LevelNfc}, {"levelnfcn", Word::LevelNfcN},
        {"levelstartat", Word::LevelStartAt}, {"levelprepend", Word::LevelPrepend},
        {"plain", Word::Plain}, {"fs", Word::Fs}, {"fsmilli", Word::FsMilli}, {"b", Word::B}, {"i", Word::I},
        {"cf", Word::Cf}, {"cb", Word::Cb}, {"highlight", Word::Highlight}, {"chcbpat", Word::Chcbpat},
        {"expnd", Word::Expnd}, {"expndtw", Word::Expndtw}, {"kerning", Word::Kerning}, {"ul", Word::Ul},
        {"uldb", Word::Uldb}, {"ulth", Word::Ulth}, {"uld", Word::Uld}, {"uldash", Word::Uldash},
        {"uldashd", Word::Uldashd}, {"uldashdd", Word::Uldashdd}, {"ulw", Word::Ulw}, {"ulwave", Word::Ulwave},
        {"ulnone", Word::Ulnone}, {"ulstyle", Word::Ulstyle}, {"ulc", Word::Ulc}, {"strike", Word::Strike},
        {"striked", Word::Striked}, {"strikestyle", Word::Strikestyle}, {"strikec", Word::Strikec},
        {"outl", Word::Outl}, {"strokewidth", Word::Strokewidth}, {"strokec", Word::Strokec}, {"up", Word::Up},
        {"dn", Word::Dn}, {WeightWord, Word::FontWeight}, {"v", Word::Hidden},
        {"pard", Word::Pard}, {"tx", Word::Tx}, {"tb", Word::Tb}, {"tqr", Word::Tqr}, {"tqc", Word::Tqc},
        {"tqdec", Word::Tqdec}, {"li", Word::Li}, {"lin", Word::Lin}, {"fi", Word::Fi}, {"ri", Word::Ri},
        {"rin", Word::Rin}, {"sb", Word::Sb}, {"sa", Word::Sa}, {"sl", Word::Sl}, {"slmult", Word::SlMult},
        {"slminimum", Word::SlMinimum}, {"slmaximum", Word::SlMaximum}, {"slleading", Word::SlLeading},
        {"pardeftab", Word::PardefTab}, {"ql", Word::Ql}, {"qc", Word::Qc}, {"qr", Word::Qr}, {"qj", Word::Qj},
        {"qnatural", Word::QNatural}, {"pardirnatural", Word::PardirNatural}, {"rtlpar", Word::RtlPar},
        {"ltrpar", Word::LtrPar}, {"ilvl", Word::Ilvl}, {TailIndentWord, Word::TailIndent},
        {"par", Word::Par}, {"line", Word::Line}, {"tab", Word::Tab}, {"cell", Word::Cell}, {"nestcell", Word::Cell},
        {"row", Word::Row}, {"nestrow", Word::Row}, {"page", Word::Page}, {"sect", Word::Sect},
        {"emdash", Word::EmDash}, {"endash", Word::EnDash}, {"bullet", Word::Bullet}, {"lquote", Word::LQuote},
        {"rquote", Word::RQuote}, {"ldblquote", Word::LDblQuote}, {"rdblquote", Word::RDblQuote},
        {"emspace", Word::EmSpace}, {"enspace", Word::EnSpace}, {"qmspace", Word::QmSpace}, {"zwj", Word::Zwj},
        {"zwnj", Word::Zwnj}, {"width", Word::Width}, {"height", Word::Height}, {AttachmentXWord, Word::AttachX},
        {AttachmentYWord, Word::AttachY}, {ParagraphEndWord, Word::ParagraphEnd}, {ExactFontNameWord, Word::ExactFontName},
        {TextListWord, Word::TextList}, {TextListLevelWord, Word::TextListLevel},
    };
    return table;
}

// The tab stops a group sees, as a chain back to the first: a group that adds one links a node to the
// chain it inherited instead of copying it, so a file that sets many tab stops and then opens many
// groups costs each group one node. The nodes live as long as the reader.
struct TabNode {
    TabStop stop;
    const TabNode *previous = nullptr;
    qsizetype count = 0;  // stops in the chain up to and including this one
};

struct ParagraphProps {
    bool explicitStyle = false;
    ParagraphStyle style;  // everything but the tab stops
    const TabNode *tabs = nullptr;
    int li = 0, fi = 0, ri = 0;
    std::optional<int> tail;
    int sl = 0;
    bool slMult = false;
    bool hasMinimum = false, hasMaximum = false;
    TabStop::Kind pendingTab = TabStop::Kind::Left;
    int ls = 0;
    int ilvl = 0;
};

struct CharProps {
    bool hasFont = false;
    int font = -1;
    int halfPoints = 24;
    std::optional<int> milli;
    bool bold = false;
    std::optional<int> weight;
    bool italic = false;
    int foreground = 0;
    int background = 0;  // colour index; 0 none
    std::optional<int> expnd, expndtw;
    bool kerningOff = false;
    int underline = LineStyle::None;
    int underlineColor = 0;
    int strike = LineStyle::None;
    int strikeColor = 0;
    bool outline = false;
    int strokeWidth = 0;
    int strokeColor = 0;
    std::optional<int> baselineHalfPoints;  // \up0 is "none", \dn0 an explicit offset of 0
    bool hidden = false;
    bool operator==(const CharProps &) const = default;
};

size_t hashOf(const std::optional<int> &value, size_t seed)
{
    return qHashMulti(seed, value.has_value(), value.value_or(0));
}

// The formatting in force and the link it is in (by identity: the runs of one field share its copy)
// name one attribute set.
struct FormattingKey {
    CharProps chars;
    const void *link = nullptr;
    bool operator==(const FormattingKey &) const = default;
};

struct FormattingHash {
    size_t operator()(const FormattingKey &key) const
    {
        const CharProps &c = key.chars;
        size_t seed = qHashMulti(0, key.link, c.hasFont, c.font, c.halfPoints, c.bold, c.italic, c.foreground, c.background, c.kerningOff,
                                 c.underline, c.underlineColor, c.strike, c.strikeColor, c.outline, c.strokeWidth, c.strokeColor, c.hidden);
        for (const std::optional<int> *value : {&c.milli, &c.weight, &c.expnd, &c.expndtw, &c.baselineHalfPoints})
            seed = hashOf(*value, seed);
        return seed;
    }
};

// A set and the paragraph style given to it, both by identity.
struct StyledKey {
    const void *set = nullptr;
    const void *style = nullptr;
    bool operator==(const StyledKey &) const = default;
};

struct StyledHash {
    size_t operator()(const StyledKey &key) const { return qHashMulti(0, key.set, key.style); }
};

size_t hashOf(const QList<TabStop> &stops)
{
    size_t seed = 0;
    for (const TabStop &stop : stops)
        seed = qHashMulti(seed, stop.location + 0.0, int(stop.kind));
    return seed;
}

// `tabs` is hashOf(s.tabStops), made once for each list of tab stops. The levels of a list are one
// shared list for every paragraph of one level, and told apart by where they are: a hostile file's
// paragraphs of thousands of levels are never walked again to be compared.
size_t hashOf(const ParagraphStyle &s, size_t tabs)
{
    // + 0.0 turns -0.0 into 0.0, which compares equal to it.
    return qHashMulti(tabs, int(s.alignment), int(s.baseWritingDirection), s.firstLineHeadIndent + 0.0, s.headIndent + 0.0,
                      s.tailIndent + 0.0, s.paragraphSpacingBefore + 0.0, s.paragraphSpacing + 0.0, s.lineSpacing + 0.0,
                      s.lineHeightMultiple + 0.0, s.minimumLineHeight + 0.0, s.maximumLineHeight + 0.0, s.defaultTabInterval + 0.0,
                      s.tabStops.size(), s.textLists.size(), static_cast<const void *>(s.textLists.constData()));
}

// What an entry of an std::unordered_map costs: its node, and its share of the bucket array.
template <typename Key, typename Value>
constexpr qsizetype mapEntryCost()
{
    return std::max<qsizetype>(32, (qsizetype(sizeof(Key) + sizeof(Value) + 16) + 8 + 15) & ~qsizetype(15)) + 16;
}

struct State {
    Dest dest = Dest::Normal;
    CharProps chars;
    ParagraphProps paragraph;
    int uc = 1;
    int field = -1;                 // index into fields for a \field group and its children
    SharedOptional<QString> link;   // inside a hyperlink's result (the field's one copy)
    bool suppressText = false;      // after an attachment: its placeholder is not text
    int graphic = -1;               // index into graphics for the \NeXTGraphic group
    int list = -1, level = -1;      // list table parsing
    bool listText = false;          // inside {\listtext}: an imported list item's marker
    bool starred = false;           // \* seen at the start of this group
    bool firstToken = true;         // no control word seen yet in this group
};

struct FontEntry {
    QString name;
    int charset = 0;
    bool exact = false;
};

// Symbol and Wingdings fonts (\fcharset2) draw list bullets from their own code points; these are
// the ones word processors use for bullets.
std::optional<char16_t> symbolFontCharacter(unsigned char code)
{
    switch (code) {
    case 0xB7: return char16_t(0x2022);  // Symbol: bullet
    case 0xA7: return char16_t(0x25AA);  // Wingdings: small square
    case 0x6C: return char16_t(0x25CF);  // Wingdings: black circle
    case 0x6E: return char16_t(0x25A0);  // Wingdings: black square
    case 0x76: return char16_t(0x2756);  // Wingdings: diamond minus white X
    case 0xD8: return char16_t(0x27A2);  // Wingdings: arrowhead
    case 0xFC: return char16_t(0x2713);  // Wingdings: check mark
    default: return std::nullopt;
    }
}

struct ColorEntry {
    bool set = false;
    int red = 0, green = 0, blue = 0;
};

struct ExpandedEntry {
    Color::Space space = Color::Space::SRGB;
    bool hasSpace = false;
    QList<int> components;
    QString name;
    bool naming = false;
};

struct LevelDef {
    int nfc = 23;
    int startAt = 1;
    bool prepend = false;
    QString marker;
    bool hasMarker = false;  // a \levelmarker group was given, also when it is empty
    QString text;  // \leveltext characters, the length character included
};

struct ListDef {
    int id = 0;
    QList<LevelDef> levels;
};

struct Graphic {
    QByteArray nameBytes;
    QString nameText;
    bool nameClosed = false;
    int width = 0, height = 0, x = 0, y = 0;
};

struct Field {
    QString instruction;
    // What the instruction names, read once at the field's first result: every later result of the
    // field (a file may give many) and every run of them share it, and later instructions are not read.
    std::optional<SharedOptional<QString>> link;
    // The field has given its address to a stretch of text already: the field's own instruction
    // pays for writing the address once, every further stretch of it costs writing it again.
    bool stretched = false;
};

int codePageForCharset(int charset)
{
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;
    }
}

std::atomic<int> convertersOpened{0};

class Decoders {
public:
    QString decode(const QByteArray &bytes, int codePage)
    {
        if (codePage == 65001)
            return QString::fromUtf8(bytes);
        // ASCII reads the same in every code page named below.
        if (std::all_of(bytes.cbegin(), bytes.cend(), [](char b) { return static_cast<unsigned char>(b) < 0x80; }))
            return QString::fromLatin1(bytes);
        auto it = m_decoders.find(codePage);
        if (it == m_decoders.end()) {
            QByteArray name;
            switch (codePage) {
            case 932: name = "Shift_JIS"; break;
            case 936: name = "GBK"; break;
            case 949: name = "EUC-KR"; break;
            case 950: name = "Big5"; break;
            case 10000: name = "macintosh"; break;
            case 437: case 850: case 852: case 866: name = "IBM" + QByteArray::number(codePage); break;
            default: name = "windows-" + QByteArray::number(codePage); break;
            }
            auto decoder = std::make_unique<QStringDecoder>(name.constData(), QStringDecoder::Flag::Stateless);
            convertersOpened.fetch_add(1, std::memory_order_relaxed);
            it = m_decoders.emplace(codePage, std::move(decoder)).first;
        }
        if (!it->second->isValid()) {
            // A code page we cannot decode: ASCII is ASCII everywhere, the rest is unknown and
            // must not be guessed.
            QString text(bytes.size(), Qt::Uninitialized);
            for (qsizetype i = 0; i < bytes.size(); ++i) {
                const auto b = static_cast<unsigned char>(bytes.at(i));
                text[i] = b < 0x80 ? QChar(b) : QChar(QChar::ReplacementCharacter);
            }
            return text;
        }
        return it->second->decode(bytes);
    }

private:
    std::map<int, std::unique_ptr<QStringDecoder>> m_decoders;
};

class Reader {
public:
    Reader(const QByteArray &input, const ReadLimits &limits)
        // What is charged item by item may take all but a sixteenth of the memory this input may
        // cost; the rest is for the reader's own working state and the allocator's overhead.
        : m_in(input), m_limits(limits), m_memoryBound(limits.memoryFor(input.size()) / 16 * 15)
    {
    }
    AttributedString run();

private:
    [[noreturn]] void fail(RichTextErrorCode code, const QString &why) const { throw RichTextError(code, why); }
    void openGroup();
    void closeGroup();
    void skipGroup();
    void controlWord(std::string_view name, bool hasParameter, int parameter);
    void controlSymbol(char symbol);
    void textByte(unsigned char b, bool escaped);
    void textChar(char16_t c);
    void flushBytes();
    void finishFontEntry();
    void endParagraph();
    void flushPending();
    void finishDocument();
    void appendText(char16_t c);
    void endParagraphWith(QStringView terminator);
    // The text and runs built so far and every value made for them, against what this input may
    // cost. The text and the runs are counted as far as they are filled: the room a long list keeps
    // for growing is address space that holds no memory until it is written. Values are charged
    // when they are made.
    void checkMemory() const
    {
        const qsizetype characters = m_result.length() + m_pendingText.size();
        const qsizetype runs = m_result.runs().size();
        if (characters * qsizetype(sizeof(QChar)) + runs * qsizetype(sizeof(AttributedString::Run)) + m_valueMemory > m_memoryBound)
            fail(RichTextErrorCode::LimitExceeded, QStringLiteral("The RTF needs more memory than a text of its size may take."));
    }
    void charge(qsizetype bytes)
    {
        m_valueMemory += bytes;
        checkMemory();
    }
    // Tab stops and list levels are written once and hold for every paragraph until changed: a
    // paragraph's own list of them is made from a few bytes. The writer writes each list it needs
    // at least once, in more bytes than the list takes, so lists made again and again for the
    // paragraphs of a hostile file may take only half of what the text may (and of a small file, most
    // of the least any file may take, for the deep lists a short note may hold).
    void chargeExpansion(qsizetype bytes)
    {
        expand(bytes);
        charge(bytes);
    }
    // What the text will cost to write again beyond what it holds: a link's address is written once
    // for every stretch of text it covers (however many paragraphs that takes), and a file gives each
    // field its address once, however many results follow it. Those stretches share the lists' part,
    // so that a few bytes may not make a note that is stored in gigabytes; nothing is held for them.
    void expand(qsizetype bytes)
    {
        m_expansionMemory += bytes;
        if (m_expansionMemory > std::min(m_memoryBound, std::max(m_memoryBound / 2, m_limits.minimumMemory / 4 * 3)))
            fail(RichTextErrorCode::LimitExceeded, QStringLiteral("The RTF needs more memory than a text of its size may take."));
    }
    // List markers and level texts are as long as their writer made them, paid for as they grow.
    void addToLevel(QString &levelString, QChar c)
    {
        levelString += c;
        charge(qsizetype(sizeof(QChar)));
    }
    const FontEntry *currentFontEntry() const;
    // The attributes of the current formatting. Formatting that switches back and forth (bold on,
    // bold off) gives the same few values again and again: they are made once and shared, and so
    // are the sets that hold them, which the runs of the text then hold as they are.
    Shared<Attributes> currentAttributes();
    Attributes makeAttributes();
    void forgetAttributes() { m_attributeMemo.clear(); }
    // Every set made for the formatting in force, however many a text cycles through: each is made
    // and paid for once, and every run of it holds that one.
    std::unordered_map<FormattingKey, Shared<Attributes>, FormattingHash> m_attributeMemo;
    // The sets of the runs of a paragraph, given the paragraph's style: a set and a style make one
    // set, for every paragraph of that style. The set before is held too, so that its address names it.
    struct Styled {
        Shared<Attributes> before;
        Shared<Attributes> after;
    };
    std::unordered_map<StyledKey, Styled, StyledHash> m_styledMemo;
    void giveParagraphStyle(Range range, const SharedOptional<ParagraphStyle> &style);
    std::optional<Color> color(int index) const;
    std::optional<ParagraphStyle> paragraphStyle(const ParagraphProps &props);
    QList<TabStop> tabStops(const TabNode *tabs);
    TextList levelList(qsizetype listIndex, int level);
    // One shared value for every run of a paragraph, and for every later paragraph of the same style.
    SharedOptional<ParagraphStyle> sharedStyle(ParagraphStyle &&style);
    void finishGraphic(const State &graphicState);
    int codePage() const;
    void setDestination(Dest dest) { m_state.dest = dest; }
    void charsChanged() { ++m_charVersion; }
    std::optional<QString> linkFromInstruction(const QString &instruction);
    void checkEntries(qsizetype count) const
    {
        if (count > m_limits.maximumEntries)
            fail(RichTextErrorCode::LimitExceeded, QStringLiteral("The RTF has too many table entries."));
    }

    const QByteArray &m_in;
    ReadLimits m_limits;
    qsizetype m_pos = 0;
    State m_state;
    std::vector<State> m_stack;
    bool m_done = false;
    int m_skip = 0;  // fallback characters still to skip after \uN

    int m_documentCodePage = 1252;
    int m_defaultFont = -1;
    bool m_cocoa = false;
    QHash<int, FontEntry> m_fonts;
    QHash<int, FontFace> m_faces;
    int m_currentFont = -1;
    QByteArray m_fontNameBytes;
    QString m_fontNameText;
    QList<ColorEntry> m_colors;
    ColorEntry m_pendingColor;
    QList<ExpandedEntry> m_expanded;
    ExpandedEntry m_pendingExpanded;
    QList<ListDef> m_lists;
    QHash<int, qsizetype> m_listById;  // list id -> index in m_lists (the first list of that id)
    QHash<int, int> m_overrides;  // \ls number -> list id
    std::map<std::pair<qsizetype, int>, QList<TextList>> m_textLists;  // (list, level) -> its levels
    std::map<std::pair<qsizetype, int>, TextList> m_levelLists;       // (list, level) -> that level alone
    std::map<qsizetype, QList<TextList>> m_deepestLevels;             // list -> its levels made so far
    std::deque<TabNode> m_tabNodes;
    const TabNode *m_lastTabNode = nullptr;  // the chain last made into a list, and that list
    QList<TabStop> m_lastTabStops;
    size_t m_lastTabHash = 0;  // hashOf(m_lastTabStops)
    std::unordered_multimap<size_t, SharedOptional<ParagraphStyle>> m_styleMemo;  // by hashOf
    qsizetype m_memoryBound = 0;
    qsizetype m_valueMemory = 0;  // values made for the text (shared attribute values, styles, tables)
    qsizetype m_expansionMemory = 0;  // the paragraphs' own lists of tab stops and list levels, and link stretches
    int m_overrideListId = 0;
    std::vector<Graphic> m_graphics;
    std::vector<Field> m_fields;  // the fields open at this point, innermost last
    Decoders m_decoders;
    int m_paragraphEnd = 0;       // the terminator the next \par writes (ParagraphEndWord)

    // Body text.
    QByteArray m_bytes;       // raw or \'hh bytes waiting for their code page
    QString m_pendingText;    // characters with m_pendingAttributes
    Shared<Attributes> m_pendingAttributes;
    SharedOptional<QString> m_linkStretch;  // the link of the last character
    QHash<QString, SharedOptional<QString>> m_links;  // every address a field named, held once
    quint64 m_charVersion = 1;
    quint64 m_pendingVersion = 0;
    bool m_hasPending = false;
    qsizetype m_paragraphStart = 0;  // where the paragraph being read starts in m_result
    AttributedString m_result;
};

AttributedString Reader::run()
{
    if (m_in.size() > m_limits.maximumInputBytes)
        fail(RichTextErrorCode::LimitExceeded, QStringLiteral("The RTF is too large."));
    qsizetype start = 0;
    while (start < m_in.size() && (m_in.at(start) == ' ' || m_in.at(start) == '\r' || m_in.at(start) == '\n' || m_in.at(start) == '\t'))
        ++start;
    if (!QByteArrayView(m_in).sliced(start).startsWith("{\\rtf"))
        fail(RichTextErrorCode::MalformedRtf, QStringLiteral("The data is not RTF (it does not start with {\\rtf)."));
    m_pos = start;
    const char *data = m_in.constData();
    const qsizetype size = m_in.size();
    while (m_pos < size && !m_done) {
        const char ch = data[m_pos];
        switch (ch) {
        case '{':
            ++m_pos;
            flushBytes();
            openGroup();
            break;
        case '}':
            ++m_pos;
            flushBytes();
            closeGroup();
            break;
        case '\\': {
            ++m_pos;
            if (m_pos >= size)
                fail(RichTextErrorCode::MalformedRtf, QStringLiteral("The RTF ends inside a control word."));
            const char next = data[m_pos];
            if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) {
                const qsizetype nameStart = m_pos;
                while (m_pos < size && m_pos - nameStart < 64
                       && ((data[m_pos] >= 'a' && data[m_pos] <= 'z') || (data[m_pos] >= 'A' && data[m_pos] <= 'Z')))
                    ++m_pos;
                const std::string_view name(data + nameStart, size_t(m_pos - nameStart));
                bool hasParameter = false;
                bool negative = false;
                qint64 value = 0;
                if (m_pos < size && data[m_pos] == '-' && m_pos + 1 < size && data[m_pos + 1] >= '0' && data[m_pos + 1] <= '9') {
                    negative = true;
                    ++m_pos;
                }
                int digits = 0;
                while (m_pos < size && data[m_pos] >= '0' && data[m_pos] <= '9') {
                    if (digits < 12)
                        value = value * 10 + (data[m_pos] - '0');
                    ++digits;
                    ++m_pos;
                    hasParameter = true;
                }
                if (m_pos < size && data[m_pos] == ' ')
                    ++m_pos;
                value = std::clamp<qint64>(negative ? -value : value, -2000000000, 2000000000);
                flushBytes();
                controlWord(name, hasParameter, int(value));
            } else {
                ++m_pos;
                if (next == '\'') {
                    if (m_pos + 2 > size)
                        fail(RichTextErrorCode::MalformedRtf, QStringLiteral("The RTF ends inside a \\' escape."));
                    auto hex = [](char h) {
                        return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
                    };
                    const int high = hex(data[m_pos]), low = hex(data[m_pos + 1]);
                    if (high < 0 || low < 0)
                        fail(RichTextErrorCode::MalformedRtf, QStringLiteral("The RTF has a \\' escape without two hexadecimal digits."));
                    m_pos += 2;
                    textByte(static_cast<unsigned char>(high * 16 + low), true);
                } else {
                    flushBytes();
                    controlSymbol(next);
                }
            }
            break;
        }
        case '\r':
        case '\n':
            ++m_pos;
            break;
        default: {
            ++m_pos;
            textByte(static_cast<unsigned char>(ch), false);
            break;
        }
        }
    }
    if (!m_done)
        fail(RichTextErrorCode::MalformedRtf, QStringLiteral("The RTF ends before its last group is closed."));
    finishDocument();
    return std::move(m_result);
}

void Reader::openGroup()
{
    if (int(m_stack.size()) >= m_limits.maximumGroupDepth)
        fail(RichTextErrorCode::LimitExceeded, QStringLiteral("The RTF nests groups too deeply."));
    m_stack.push_back(m_state);
    m_state.starred = false;
    m_state.firstToken = true;
    m_skip = 0;
}

void Reader::closeGroup()
{
    if (m_stack.empty())
        return;
    if (m_stack.size() == 1) {
        // The last paragraph ends with the document, with the formatting in force inside it.
        flushBytes();
        finishDocument();
    }
    const State closing = m_state;
    m_state = m_stack.back();
    m_stack.pop_back();
    if (m_stack.empty())
        m_done = true;  // the document group is closed; anything after it is not RTF
    m_skip = 0;
    if (m_state.chars != closing.chars || m_state.link != closing.link)
        charsChanged();
    if (closing.field != m_state.field && closing.field >= 0 && size_t(closing.field) + 1 == m_fields.size())
        m_fields.pop_back();  // the field's group is closed: its instruction is no longer needed
    switch (closing.dest) {
    case Dest::FontTable:
        // Entries written as groups ({\f1\fnil Name;}) end without a ';' sometimes.
        if (!m_fontNameBytes.isEmpty() || !m_fontNameText.isEmpty())
            finishFontEntry();
        break;
    case Dest::Graphic:
        if (m_state.dest != Dest::Graphic)
            finishGraphic(closing);
        break;
    default:
        break;
    }
}

void Reader::skipGroup()
{
    // Skips to the end of the current group without interpreting it.
    const char *data = m_in.constData();
    const qsizetype size = m_in.size();
    int depth = 1;
    while (m_pos < size) {
        const char ch = data[m_pos++];
        if (ch == '\\') {
            if (m_pos >= size)
                break;
            const char next = data[m_pos];
            if (next == 'b' && m_pos + 2 < size && data[m_pos + 1] == 'i' && data[m_pos + 2] == 'n') {
                qsizetype q = m_pos + 3;
                qint64 n = 0;
                int digits = 0;
                while (q < size && data[q] >= '0' && data[q] <= '9' && digits < 12) {
                    n = n * 10 + (data[q] - '0');
                    ++q;
                    ++digits;
                }
                if (digits > 0) {
                    if (q < size && data[q] == ' ')
                        ++q;
                    if (n > size - q)
                        fail(RichTextErrorCode::MalformedRtf, QStringLiteral("A \\bin run reaches past the end of the RTF."));
                    m_pos = q + n;
                    continue;
                }
            }
            ++m_pos;  // escaped character, or the first letter of a control word
        } else if (ch == '{') {
            ++depth;
        } else if (ch == '}') {
            if (--depth == 0) {
                m_pos -= 1;  // let the main loop close the group normally
                m_state.dest = Dest::Ignore;
                return;
            }
        }
    }
    fail(RichTextErrorCode::MalformedRtf, QStringLiteral("The RTF ends before its last group is closed."));
}

int Reader::codePage() const
{
    if (m_state.chars.font >= 0) {
        const auto it = m_fonts.constFind(m_state.chars.font);
        if (it != m_fonts.constEnd()) {
            const int cp = codePageForCharset(it->charset);
            if (cp)
                return cp;
        }
    }
    return m_documentCodePage;
}

void Reader::finishFontEntry()
{
    if (m_currentFont >= 0) {
        FontEntry &entry = m_fonts[m_currentFont];
        int cp = codePageForCharset(entry.charset);
        if (!cp)
            cp = m_documentCodePage;
        entry.name = (m_fontNameText + m_decoders.decode(m_fontNameBytes, cp)).left(MaximumFontName).trimmed();
        charge(arrayCost(entry.name.size(), sizeof(QChar)));
        m_faces.remove(m_currentFont);
    }
    m_fontNameBytes.clear();
    m_fontNameText.clear();
    m_currentFont = -1;
}

void Reader::flushBytes()
{
    if (m_bytes.isEmpty())
        return;
    const QByteArray bytes = std::exchange(m_bytes, {});
    if (const FontEntry *font = currentFontEntry(); font && font->charset == 2 && m_state.dest == Dest::Normal) {
        // A symbol font has no code page: its bytes are its own characters.
        for (char b : bytes) {
            const auto mapped = symbolFontCharacter(static_cast<unsigned char>(b));
            textChar(mapped ? *mapped : char16_t(0xF000 + static_cast<unsigned char>(b)));
        }
        return;
    }
    const QString text = m_decoders.decode(bytes, codePage());
    for (QChar c : text)
        textChar(c.unicode());
}

void Reader::textByte(unsigned char b, bool escaped)
{
    if (m_skip > 0) {
        --m_skip;
        return;
    }
    m_state.firstToken = false;
    switch (m_state.dest) {
    case Dest::Normal:
    case Dest::FieldInstruction:
        // Text in the document's code page; bytes wait until the sequence ends, since one
        // character may take several.
        if (m_state.suppressText && m_state.dest == Dest::Normal)
            return;
        if (b < 0x80 && !escaped) {
            flushBytes();
            textChar(b);
        } else {
            m_bytes += char(b);
        }
        return;
    case Dest::FontTable:
        if (b == ';' && !escaped) {
            finishFontEntry();
        } else if (m_fontNameBytes.size() + m_fontNameText.size() < MaximumFontName) {
            m_fontNameBytes += char(b);
        }
        return;
    case Dest::ColorTable:
        if (b == ';') {
            m_colors.append(std::exchange(m_pendingColor, {}));
            checkEntries(m_colors.size());
            charge(qsizetype(sizeof(ColorEntry)));
        }
        return;
    case Dest::ExpandedColorTable:
        if (b == ';') {
            const ExpandedEntry &entry = m_expanded.emplace_back(std::exchange(m_pendingExpanded, {}));
            checkEntries(m_expanded.size());
            charge(qsizetype(sizeof(ExpandedEntry)) + arrayCost(entry.components.size(), sizeof(int))
                   + arrayCost(entry.name.size(), sizeof(QChar)));
        } else if (m_pendingExpanded.naming && b > ' ' && b < 0x7f && b != '\\' && b != '{' && b != '}'
                   && m_pendingExpanded.name.size() < 256) {
            // Catalog names are plain identifiers ("labelColor"); anything else is dropped.
            m_pendingExpanded.name += QChar(b);
        }
        return;
    case Dest::Graphic:
        if (m_state.graphic >= 0) {
            Graphic &g = m_graphics[size_t(m_state.graphic)];
            if (!g.nameClosed && g.nameBytes.size() < 4096) {
                g.nameBytes += char(b);
                charge(1);
            }
        }
        return;
    case Dest::LevelMarker:
        if (m_state.list >= 0 && m_state.level >= 0) {
            addToLevel(m_lists[m_state.list].levels[m_state.level].marker, QChar(b));
        }
        return;
    case Dest::LevelText:
        if (m_state.list >= 0 && m_state.level >= 0) {
            QString &text = m_lists[m_state.list].levels[m_state.level].text;
            if (b == ';' && !escaped)
                return;
            addToLevel(text, QChar(b));
        }
        return;
    default:
        return;
    }
}

const FontEntry *Reader::currentFontEntry() const
{
    const int index = m_state.chars.font >= 0 ? m_state.chars.font : m_defaultFont;
    const auto it = m_fonts.constFind(index);
    return it == m_fonts.constEnd() ? nullptr : &*it;
}

void Reader::appendText(char16_t c)
{
    if (m_pendingVersion != m_charVersion) {
        Shared<Attributes> attributes = currentAttributes();
        if (m_hasPending && !(attributes == m_pendingAttributes))
            flushPending();
        m_pendingAttributes = std::move(attributes);
        m_pendingVersion = m_charVersion;
    }
    m_hasPending = true;
    // Read through a const set: the set stays the one the memo and the runs of its formatting share.
    const SharedOptional<QString> &link = std::as_const(m_pendingAttributes)->link;
    if (link ? !(link == m_linkStretch) : m_linkStretch.has_value()) {
        Field *const field = m_state.field >= 0 && size_t(m_state.field) < m_fields.size() ? &m_fields[size_t(m_state.field)] : nullptr;
        if (link && field && !field->stretched)
            field->stretched = true;  // written once, as the file holds it
        else if (link)
            expand(arrayCost(link->size(), sizeof(QChar)));
        m_linkStretch = link;
    }
    if (m_pendingText.size() + m_result.length() >= m_limits.maximumTextLength)
        fail(RichTextErrorCode::LimitExceeded, QStringLiteral("The RTF's text is too long."));
    m_pendingText += QChar(c);
}

void Reader::endParagraphWith(QStringView terminator)
{
    for (QChar c : terminator)
        appendText(c.unicode());
    endParagraph();
}

void Reader::textChar(char16_t c)
{
    switch (m_state.dest) {
    case Dest::Normal:
        if (m_state.suppressText || (m_state.chars.hidden && c != u'\n'))
            return;  // hidden text (\v) is not part of what a reader sees
        if (c >= 0xF000 && c <= 0xF0FF) {
            // Symbol fonts' own code points, as word processors write them for list bullets
            // (in a marker often without naming the font).
            if (const FontEntry *font = currentFontEntry(); m_state.listText || (font && font->charset == 2)) {
                if (const auto mapped = symbolFontCharacter(static_cast<unsigned char>(c & 0xff)))
                    c = *mapped;
            }
        }
        m_paragraphEnd = 0;
        if (c == u'\n')
            endParagraphWith(u"\n");
        else
            appendText(c);
        return;
    case Dest::FontTable:
        m_fontNameText += m_decoders.decode(std::exchange(m_fontNameBytes, {}), m_documentCodePage);
        if (m_fontNameText.size() < MaximumFontName)
            m_fontNameText += QChar(c);
        return;
    case Dest::Graphic:
        if (m_state.graphic >= 0) {
            Graphic &g = m_graphics[size_t(m_state.graphic)];
            if (!g.nameClosed && g.nameBytes.size() < 4096)
                g.nameBytes += QString(QChar(c)).toUtf8();
        }
        return;
    case Dest::LevelMarker:
    case Dest::LevelText:
        if (c < 0x80) {
            textByte(static_cast<unsigned char>(c), true);
        } else if (m_state.list >= 0 && m_state.level >= 0) {
            LevelDef &level = m_lists[m_state.list].levels[m_state.level];
            addToLevel(m_state.dest == Dest::LevelMarker ? level.marker : level.text, QChar(c));
        }
        return;
    case Dest::FieldInstruction:
        if (m_state.field >= 0 && m_fields[size_t(m_state.field)].instruction.size() < m_limits.maximumTextLength)
            m_fields[size_t(m_state.field)].instruction += QChar(c);
        return;
    default:
        return;
    }
}

void Reader::flushPending()
{
    if (!m_hasPending)
        return;
    m_result.append(m_pendingText, m_pendingAttributes);
    checkMemory();  // the text is in both places for a moment
    m_pendingAttributes = Shared<Attributes>();
    m_pendingVersion = 0;
    m_pendingText.clear();
    m_hasPending = false;
    if (m_result.length() > m_limits.maximumTextLength)
        fail(RichTextErrorCode::LimitExceeded, QStringLiteral("The RTF's text is too long."));
}

void Reader::endParagraph()
{
    flushPending();
    // The paragraph's runs are in the result already; its style is set on them there, so that a
    // long paragraph is never copied from one text to another.
    qsizetype start = std::exchange(m_paragraphStart, m_result.length());
    if (start == m_result.length())
        return;
    std::optional<ParagraphStyle> style = paragraphStyle(m_state.paragraph);
    // A line feed right after a paragraph that ended with CR makes CR LF, one end: it belongs to
    // that paragraph and takes its style.
    const QString &text = m_result.string();
    if (text.at(start) == u'\n' && start > 0 && text.at(start - 1) == u'\r') {
        const SharedOptional<ParagraphStyle> previous = m_result.attributesAt(start - 1).paragraphStyle;
        giveParagraphStyle(Range{start, 1}, previous);
        ++start;
    }
    if (style && start < m_result.length())
        giveParagraphStyle(Range{start, m_result.length() - start}, sharedStyle(std::move(*style)));
}

void Reader::giveParagraphStyle(Range range, const SharedOptional<ParagraphStyle> &style)
{
    m_result.replaceAttributeSets(range, [&](const Shared<Attributes> &before) -> Shared<Attributes> {
        if (std::as_const(before)->paragraphStyle.identity() == style.identity())
            return before;
        const StyledKey key{before.identity(), style.identity()};
        if (const auto known = m_styledMemo.find(key); known != m_styledMemo.end())
            return known->second.after;
        Attributes styled = *before;
        styled.paragraphStyle = style;
        const Shared<Attributes> after(std::move(styled));
        charge(sharedValueCost<Attributes>() + mapEntryCost<StyledKey, Styled>());
        m_styledMemo.emplace(key, Styled{before, after});
        return after;
    });
}

SharedOptional<ParagraphStyle> Reader::sharedStyle(ParagraphStyle &&style)
{
    const size_t tabs = style.tabStops.isEmpty() ? 0
        : style.tabStops.constData() == m_lastTabStops.constData() ? m_lastTabHash
                                                                   : hashOf(style.tabStops);
    const size_t hash = hashOf(style, tabs);
    for (auto [at, end] = m_styleMemo.equal_range(hash); at != end; ++at) {
        if (*std::as_const(at->second) == style)
            return at->second;
    }
    SharedOptional<ParagraphStyle> made(std::move(style));
    charge(sharedValueCost<ParagraphStyle>() + mapEntryCost<size_t, SharedOptional<ParagraphStyle>>());
    m_styleMemo.emplace(hash, made);
    return made;
}

QList<TabStop> Reader::tabStops(const TabNode *tabs)
{
    if (!tabs)
        return {};
    if (tabs == m_lastTabNode)
        return m_lastTabStops;  // paragraphs under the same chain share one list
    // A new chain is paid for as it is made. What it has in common with the last one is copied
    // from that one's list; only the nodes where they part are walked.
    chargeExpansion(arrayCost(tabs->count, sizeof(TabStop)));
    const TabNode *mine = tabs;
    const TabNode *theirs = m_lastTabNode;
    while (mine && theirs && mine->count != theirs->count) {
        if (mine->count > theirs->count)
            mine = mine->previous;
        else
            theirs = theirs->previous;
    }
    while (mine && theirs && mine != theirs) {
        mine = mine->previous;
        theirs = theirs->previous;
    }
    const TabNode *common = mine && mine == theirs ? mine : nullptr;
    QList<TabStop> stops(tabs->count);
    if (common)
        std::copy_n(m_lastTabStops.constData(), common->count, stops.data());
    for (const TabNode *node = tabs; node != common; node = node->previous)
        stops[node->count - 1] = node->stop;
    m_lastTabNode = tabs;
    m_lastTabStops = std::move(stops);
    m_lastTabHash = hashOf(m_lastTabStops);
    return m_lastTabStops;
}

void Reader::finishDocument()
{
    flushBytes();
    endParagraph();
}

std::optional<Color> Reader::color(int index) const
{
    if (index <= 0)
        return std::nullopt;
    if (index < m_expanded.size()) {
        const ExpandedEntry &e = m_expanded.at(index);
        if (e.hasSpace) {
            auto component = [&](qsizetype i, double fallback) {
                return i < e.components.size() ? e.components.at(i) / 100000.0 : fallback;
            };
            Color c;
            c.space = e.space;
            if (e.space == Color::Space::Gray) {
                c.red = c.green = c.blue = component(0, 0);
                c.alpha = component(1, 1);
            } else {
                c.red = component(0, 0);
                c.green = component(1, 0);
                c.blue = component(2, 0);
                c.alpha = component(3, 1);
            }
            c.catalogName = e.name;
            return c;
        }
    }
    if (index < m_colors.size() && m_colors.at(index).set) {
        const ColorEntry &e = m_colors.at(index);
        // On the grid of the expanded table that the writer adds, so that the colour writes back
        // as it was read.
        auto component = [](int value) { return double(std::lround(value / 255.0 * 100000)) / 100000; };
        return Color::srgb(component(e.red), component(e.green), component(e.blue));
    }
    return std::nullopt;
}

Shared<Attributes> Reader::currentAttributes()
{
    FormattingKey key{m_state.chars, m_state.link.identity()};
    if (const auto known = m_attributeMemo.find(key); known != m_attributeMemo.end())
        return known->second;
    Shared<Attributes> made = makeAttributes();  // holds the link, so that its address keeps naming it
    charge(sharedValueCost<Attributes>() + mapEntryCost<FormattingKey, Shared<Attributes>>());
    m_attributeMemo.emplace(std::move(key), made);
    return made;
}

Attributes Reader::makeAttributes()
{
    const CharProps &s = m_state.chars;
    Attributes a;
    if (s.hasFont) {
        const int index = s.font >= 0 ? s.font : m_defaultFont;
        auto cached = m_faces.constFind(index);
        if (cached == m_faces.constEnd()) {
            const auto it = m_fonts.constFind(index);
            const QString name = it != m_fonts.constEnd() && !it->name.isEmpty() ? it->name : QStringLiteral("Helvetica");
            cached = m_faces.insert(index, it != m_fonts.constEnd() && it->exact ? FontFace{name} : faceFromFontName(name));
            charge(heapBlock(qsizetype(sizeof(FontFace)) + 16) + arrayCost(cached->family.size(), sizeof(QChar)));
        }
        const FontFace &face = *cached;
        Font font;
        font.family = face.family;
        font.pointSize = s.milli ? *s.milli / 1000.0 : s.halfPoints / 2.0;
        if (s.weight) {
            font.weight = *s.weight;
        } else {
            font.weight = face.weight;
            if (s.bold && font.weight < Font::Semibold)
                font.weight = Font::Bold;
        }
        font.italic = s.italic || face.italic;
        a.font = font;
    }
    a.foregroundColor = color(s.foreground);
    if (!(s.background == 1 && m_cocoa))  // that writer ends highlights with its reserved white
        a.backgroundColor = color(s.background);
    if (s.expndtw && *s.expndtw != 0)
        a.kern = *s.expndtw / 20.0;
    else if (!s.expndtw && s.expnd && *s.expnd != 0)
        a.kern = double(std::clamp<qint64>(qint64(*s.expnd) * 5, -2000000000, 2000000000)) / 20.0;
    else if (s.kerningOff)
        a.kern = 0.0;
    a.underlineStyle = s.underline;
    a.underlineColor = color(s.underlineColor);
    a.strikethroughStyle = s.strike;
    a.strikethroughColor = color(s.strikeColor);
    if (s.outline)
        a.strokeWidth = s.strokeWidth / 20.0;
    a.strokeColor = color(s.strokeColor);
    if (s.baselineHalfPoints)
        a.baselineOffset = *s.baselineHalfPoints / 2.0;
    a.link = m_state.link;
    // Each value set here is a block of its own (the names in it are shared with the tables).
    qsizetype made = a.font ? sharedValueCost<Font>() : 0;
    for (const SharedOptional<Color> *c : {&a.foregroundColor, &a.backgroundColor, &a.underlineColor, &a.strikethroughColor, &a.strokeColor})
        made += *c ? sharedValueCost<Color>() : 0;
    charge(made);
    return a;
}

std::optional<ParagraphStyle> Reader::paragraphStyle(const ParagraphProps &p)
{
    if (!p.explicitStyle)
        return std::nullopt;
    ParagraphStyle style = p.style;
    style.tabStops = tabStops(p.tabs);
    style.headIndent = p.li / 20.0;
    // Clamped together so that the first-line indent, and its distance from the head indent,
    // both fit the words that write them again.
    style.firstLineHeadIndent = double(std::clamp<qint64>(qint64(p.li) + p.fi, -2000000000, 2000000000)) / 20.0;
    style.tailIndent = p.tail ? *p.tail / 20.0 : (p.ri != 0 ? -p.ri / 20.0 : 0.0);
    if (p.slMult && p.sl != 0) {
        style.lineHeightMultiple = p.sl / 240.0;
    } else if (!p.slMult && p.sl > 0 && !p.hasMinimum) {
        style.minimumLineHeight = p.sl / 20.0;
    } else if (!p.slMult && p.sl < 0 && !p.hasMinimum && !p.hasMaximum) {
        style.minimumLineHeight = style.maximumLineHeight = -qint64(p.sl) / 20.0;
    }
    if (p.ls != 0) {
        const auto listId = m_overrides.constFind(p.ls);
        const auto index = m_listById.constFind(listId != m_overrides.constEnd() ? *listId : p.ls);
        const ListDef *list = index != m_listById.constEnd() ? &m_lists.at(*index) : nullptr;
        // Levels beyond those the list defines (other programs name up to nine) get a disc.
        const int depth = list ? std::clamp(p.ilvl, 0, std::max<int>(8, int(list->levels.size()) - 1)) : 0;
        // A level without a marker (outline numbering of headings) is no list at all.
        if (list && depth < list->levels.size() && list->levels.at(depth).nfc == 255 && list->levels.at(depth).marker.isEmpty())
            list = nullptr;
        if (list) {
            // Every paragraph of one level shares the levels it is in.
            const auto key = std::pair{*index, depth};
            if (const auto known = m_textLists.find(key); known != m_textLists.end()) {
                style.textLists = known->second;
                return style;
            }
            // Paid for once per level of a list and once per depth a paragraph names.
            chargeExpansion(arrayCost(depth + 1, sizeof(TextList)) + heapBlock(64));
            QList<TextList> &levels = m_deepestLevels[*index];
            while (levels.size() <= depth)
                levels.append(levelList(*index, int(levels.size())));
            // A list of its own, so that the next deeper level extends `levels` without copying it.
            style.textLists = levels.first(depth + 1);
            m_textLists.emplace(key, style.textLists);
        }
    }
    return style;
}

TextList Reader::levelList(qsizetype listIndex, int k)
{
    const auto key = std::pair{listIndex, k};
    if (const auto known = m_levelLists.find(key); known != m_levelLists.end())
        return known->second;
    const ListDef *list = &m_lists.at(listIndex);
    TextList textList;
    if (k < list->levels.size()) {
        const LevelDef &level = list->levels.at(k);
        textList.startingItemNumber = level.startAt;
        textList.prependEnclosingMarker = level.prepend;
        if (!level.marker.isEmpty() || level.hasMarker) {
            textList.markerFormat = level.marker;
        } else {
            // Marker from the standard level text: length character, then text
            // with placeholders (\'00...\'08) for level numbers.
            const QString text = level.text.mid(1);
            qsizetype firstPlaceholder = -1, lastPlaceholder = -1;
            QChar bullet;
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text.at(i).unicode() < 9) {
                    if (firstPlaceholder < 0)
                        firstPlaceholder = i;
                    lastPlaceholder = i;
                } else if (bullet.isNull()) {
                    bullet = text.at(i);
                }
            }
            const QString prefix = firstPlaceholder >= 0 ? text.left(firstPlaceholder) : QString();
            const QString suffix = lastPlaceholder >= 0 ? text.mid(lastPlaceholder + 1) : QString();
            textList.markerFormat = markerFormat(level.nfc, bullet, prefix, suffix);
        }
    } else {
        textList.markerFormat = QStringLiteral("{disc}");
    }
    // Its entry here and its place among the deepest levels made of its list.
    charge(heapBlock(64) + 2 * qsizetype(sizeof(TextList)) + arrayCost(textList.markerFormat.size(), sizeof(QChar)));
    m_levelLists.emplace(key, textList);
    return textList;
}

void Reader::finishGraphic(const State &graphicState)
{
    if (graphicState.graphic < 0)
        return;
    const Graphic &g = m_graphics[size_t(graphicState.graphic)];
    QByteArray nameBytes = g.nameBytes;
    if (nameBytes.endsWith(' '))
        nameBytes.chop(1);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = utf8.decode(nameBytes);
    if (utf8.hasError())
        name = m_decoders.decode(nameBytes, 1252);
    Attachment attachment;
    attachment.fileName = safeAttachmentName(name);
    attachment.bounds = QRectF(g.x / 20.0, g.y / 20.0, g.width / 20.0, g.height / 20.0);
    if (m_state.dest == Dest::Normal && !m_state.suppressText) {
        // The outer group holds one placeholder character; the attachment stands for all of it.
        Attributes attributes = currentAttributes();
        charge(sharedValueCost<Attachment>() + sharedValueCost<Attributes>() + arrayCost(attachment.fileName.size(), sizeof(QChar)));
        attributes.attachment = attachment;
        flushPending();
        m_result.append(QString(QChar(AttachmentCharacter)), attributes);
        checkMemory();
        m_state.suppressText = true;
    }
}

std::optional<QString> Reader::linkFromInstruction(const QString &instruction)
{
    const QString text = instruction.trimmed();
    if (!text.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive))
        return std::nullopt;
    QStringView rest = QStringView(text).mid(9).trimmed();
    const qsizetype quote = rest.indexOf(u'"');
    if (quote >= 0) {
        QString link;
        for (qsizetype i = quote + 1; i < rest.size(); ++i) {
            const QChar c = rest.at(i);
            if (c == u'"')
                break;
            if (c == u'\\' && i + 1 < rest.size())
                link += rest.at(++i);
            else
                link += c;
        }
        return link;
    }
    const qsizetype space = rest.indexOf(u' ');
    const QString link = (space < 0 ? rest : rest.left(space)).toString();
    if (link.isEmpty())
        return std::nullopt;  // a bare HYPERLINK names nothing
    return link;
}

void Reader::controlSymbol(char symbol)
{
    switch (symbol) {
    case '\\':
    case '{':
    case '}':
        textByte(static_cast<unsigned char>(symbol), true);
        return;
    case '\n':
    case '\r':
        controlWord("par", false, 0);
        return;
    case '~':
        if (m_skip > 0) { --m_skip; return; }
        textChar(0x00A0);
        return;
    case '_':
        if (m_skip > 0) { --m_skip; return; }
        textChar(0x2011);
        return;
    case '*':
        m_state.starred = true;
        return;
    case '\t':
        textChar(u'\t');
        return;
    default:
        if (m_skip > 0)
            --m_skip;
        return;  // \-, \|, \: and the like carry no text
    }
}

void Reader::controlWord(std::string_view name, bool hasParameter, int n)
{
    const auto &table = words();
    const auto found = table.find(name);
    const Word w = found == table.end() ? Word::Unknown : found->second;
    const bool first = m_state.firstToken;
    m_state.firstToken = false;
    if (m_state.dest == Dest::Graphic && m_state.graphic >= 0 && w != Word::U)
        m_graphics[size_t(m_state.graphic)].nameClosed = true;
    if (m_skip > 0 && w != Word::U && w != Word::Par) {
        --m_skip;
        return;
    }
    CharProps &c = m_state.chars;
    ParagraphProps &p = m_state.paragraph;
    const bool on = !hasParameter || n != 0;

    auto destination = [&](Dest dest) {
        m_state.dest = dest;
        // A table may change what the formatting words name; a field's instruction, a picture or a
        // list level's text does not, and the sets made so far (a field for every run of a few links)
        // stay shared.
        if (dest == Dest::FontTable || dest == Dest::ColorTable || dest == Dest::ExpandedColorTable || dest == Dest::ListTable
            || dest == Dest::ListOverrideTable)
            forgetAttributes();
    };

    switch (w) {
    case Word::Unknown:
        // An unknown destination marked ignorable is skipped as a whole.
        if (m_state.starred && first)
            skipGroup();
        return;
    case Word::SkipDestination:
        skipGroup();
        return;
    case Word::Rtf: return;
    case Word::CocoaRtf: m_cocoa = true; forgetAttributes(); return;
    case Word::FontTbl: destination(Dest::FontTable); return;
    case Word::ColorTbl: destination(Dest::ColorTable); return;
    case Word::ExpandedColorTbl: destination(Dest::ExpandedColorTable); return;
    case Word::ListTable: destination(Dest::ListTable); return;
    case Word::ListOverrideTable: destination(Dest::ListOverrideTable); return;
    case Word::List:
        if (m_state.dest == Dest::ListTable) {
            m_lists.append(ListDef{});
            checkEntries(m_lists.size());
            charge(qsizetype(sizeof(ListDef)));
            m_state.list = int(m_lists.size()) - 1;
            m_state.level = -1;
        }
        return;
    case Word::ListLevel:
        if (m_state.dest == Dest::ListTable && m_state.list >= 0) {
            auto &levels = m_lists[m_state.list].levels;
            levels.append(LevelDef{});
            checkEntries(levels.size());
            charge(qsizetype(sizeof(LevelDef)));
            m_state.level = int(levels.size()) - 1;
        }
        return;
    case Word::ListOverride:
        m_overrideListId = 0;
        return;
    case Word::LevelMarker:
        if (m_state.dest == Dest::ListTable) {
            destination(Dest::LevelMarker);
            if (m_state.list >= 0 && m_state.level >= 0)
                m_lists[m_state.list].levels[m_state.level].hasMarker = true;
        }
        else
            skipGroup();
        return;
    case Word::LevelText:
        if (m_state.dest == Dest::ListTable)
            destination(Dest::LevelText);
        else
            skipGroup();
        return;
    case Word::LevelNumbers:
    case Word::ListName:
        skipGroup();
        return;
    case Word::Field:
        // A second \field in the same group replaces the first instead of piling up records.
        if (m_state.field < 0 || m_state.field + 1 != int(m_fields.size()) || m_stack.empty() || m_stack.back().field == m_state.field)
            m_fields.push_back(Field{});
        else
            m_fields.back() = Field{};
        m_state.field = int(m_fields.size()) - 1;
        return;
    case Word::FldInst:
        if (m_state.field >= 0 && !m_fields[size_t(m_state.field)].link)
            destination(Dest::FieldInstruction);
        else
            skipGroup();
        return;
    case Word::FldRslt:
        if (m_state.field >= 0) {
            Field &field = m_fields[size_t(m_state.field)];
            if (!field.link) {
                field.link = linkFromInstruction(field.instruction);
                // Files that give a field to every paragraph of a link, or go back and forth between a
                // few links, name the same addresses again and again: each is held, and paid for, once,
                // so that the runs of one address share their sets too.
                if (*field.link) {
                    const auto known = m_links.constFind(**field.link);
                    if (known != m_links.cend()) {
                        field.link = *known;
                    } else {
                        charge(sharedValueCost<QString>() + arrayCost((*field.link)->size(), sizeof(QChar))
                               + mapEntryCost<QString, SharedOptional<QString>>());
                        m_links.insert(**field.link, *field.link);
                    }
                }
                field.instruction = QString();
            }
            if (*field.link) {
                m_state.link = *field.link;
                charsChanged();
            }
        }
        m_state.dest = Dest::Normal;
        return;
    case Word::NeXTGraphic:
        // An attachment is a group of its own, never the document group itself.
        if (m_state.dest == Dest::Normal && m_stack.size() > 1) {
            if (m_graphics.size() >= size_t(m_limits.maximumEntries))
                fail(RichTextErrorCode::LimitExceeded, QStringLiteral("The RTF has too many attachments."));
            m_graphics.push_back(Graphic{});
            charge(qsizetype(sizeof(Graphic)));
            m_state.graphic = int(m_graphics.size()) - 1;
            destination(Dest::Graphic);
        }
        return;
    case Word::ListText:
        m_state.listText = true;
        return;  // the marker of an imported list item is real text
    case Word::Ansi: m_documentCodePage = 1252; return;
    case Word::Mac: m_documentCodePage = 10000; return;
    case Word::Pc: m_documentCodePage = 437; return;
    case Word::Pca: m_documentCodePage = 850; return;
    case Word::AnsiCpg:
        if (n > 0 && n < 100000)
            m_documentCodePage = n;
        return;
    case Word::Deff: m_defaultFont = n; forgetAttributes(); return;
    case Word::Uc: m_state.uc = std::clamp(n, 0, 16); return;
    case Word::U: {
        // Signed or unsigned 16-bit units; anything else names no character.
        if (n < -32768 || n > 65535)
            fail(RichTextErrorCode::MalformedRtf, QStringLiteral("The RTF has a \\u value outside 16 bits (%1).").arg(n));
        const char16_t unit = char16_t(n < 0 ? n + 65536 : n);
        if (m_skip > 0)
            m_skip = 0;
        textChar(unit);
        m_skip = m_state.uc;
        return;
    }
    case Word::Bin: {
        if (n < 0 || n > m_in.size() - m_pos)
            fail(RichTextErrorCode::MalformedRtf, QStringLiteral("A \\bin run reaches past the end of the RTF."));
        m_pos += n;  // binary data belongs to pictures and objects we do not show
        return;
    }
    case Word::F:
        if (m_state.dest == Dest::FontTable) {
            m_currentFont = n;
            if (!m_fonts.contains(n)) {
                m_fonts.insert(n, FontEntry{});
                checkEntries(m_fonts.size());
                charge(heapBlock(qsizetype(sizeof(FontEntry)) + 16));
            }
            m_fontNameBytes.clear();
            m_fontNameText.clear();
        } else {
            c.font = n;
            c.hasFont = true;
            charsChanged();
        }
        return;
    case Word::FCharset:
        if (m_state.dest == Dest::FontTable && m_currentFont >= 0)
            m_fonts[m_currentFont].charset = n;
        return;
    case Word::ExactFontName:
        if (m_state.dest == Dest::FontTable && m_currentFont >= 0)
            m_fonts[m_currentFont].exact = on;
        return;
    case Word::Red: m_pendingColor.red = std::clamp(n, 0, 255); m_pendingColor.set = true; return;
    case Word::Green: m_pendingColor.green = std::clamp(n, 0, 255); m_pendingColor.set = true; return;
    case Word::Blue: m_pendingColor.blue = std::clamp(n, 0, 255); m_pendingColor.set = true; return;
    case Word::CsSRGB: m_pendingExpanded.space = Color::Space::SRGB; m_pendingExpanded.hasSpace = true; return;
    case Word::CsGenericRGB: m_pendingExpanded.space = Color::Space::GenericRGB; m_pendingExpanded.hasSpace = true; return;
    case Word::CsGray: m_pendingExpanded.space = Color::Space::Gray; m_pendingExpanded.hasSpace = true; return;
    case Word::CsP3: m_pendingExpanded.space = Color::Space::DisplayP3; m_pendingExpanded.hasSpace = true; return;
    case Word::CsCMYK: m_pendingExpanded.hasSpace = false; return;  // falls back to the plain table
    case Word::C:
        if (m_state.dest == Dest::ExpandedColorTable && m_pendingExpanded.components.size() < 8)
            m_pendingExpanded.components.append(n);
        return;
    case Word::CName:
        m_pendingExpanded.naming = true;
        return;
    case Word::ListId:
        if (m_state.dest == Dest::ListTable && m_state.list >= 0) {
            m_lists[m_state.list].id = n;
            if (!m_listById.contains(n)) {
                m_listById.insert(n, m_state.list);
                charge(heapBlock(24));
            }
        }
        else if (m_state.dest == Dest::ListOverrideTable)
            m_overrideListId = n;
        return;
    case Word::Ls:
        if (m_state.dest == Dest::ListOverrideTable) {
            m_overrides.insert(n, m_overrideListId);
            checkEntries(m_overrides.size());
            charge(heapBlock(24));
        } else {
            p.ls = n;
            p.explicitStyle = true;
        }
        return;
    case Word::TextList:
        p.ls = n;
        p.explicitStyle = true;
        return;
    case Word::TextListLevel:
        p.ilvl = n;
        return;
    case Word::LevelNfc:
    case Word::LevelNfcN:
        if (m_state.list >= 0 && m_state.level >= 0)
            m_lists[m_state.list].levels[m_state.level].nfc = n;
        return;
    case Word::LevelStartAt:
        if (m_state.list >= 0 && m_state.level >= 0)
            m_lists[m_state.list].levels[m_state.level].startAt = n;
        return;
    case Word::LevelPrepend:
        if (m_state.list >= 0 && m_state.level >= 0)
            m_lists[m_state.list].levels[m_state.level].prepend = on;
        return;
    default:
        break;
    }

    if (m_state.dest == Dest::Graphic && m_state.graphic >= 0) {
        Graphic &g = m_graphics[size_t(m_state.graphic)];
        switch (w) {
        case Word::Width: g.width = std::max(n, 0); return;
        case Word::Height: g.height = std::max(n, 0); return;
        case Word::AttachX: g.x = n; return;
        case Word::AttachY: g.y = n; return;
        default: return;
        }
    }

    switch (w) {
    // characters
    case Word::Plain:
        c = CharProps{};
        charsChanged();
        return;
    case Word::Fs: c.halfPoints = std::clamp(n, 1, 20000); c.milli.reset(); c.hasFont = true; break;
    case Word::FsMilli: c.milli = std::clamp(n, 1, 10000000); break;
    // Bold or italic text with no font word (word processors leave the font to their style
    // sheet) still is bold or italic: it gets the default font.
    case Word::B: c.bold = on; c.weight.reset(); c.hasFont = c.hasFont || on; break;
    case Word::FontWeight: c.weight = std::clamp(n, 1, 1000); break;
    case Word::I: c.italic = on; c.hasFont = c.hasFont || on; break;
    case Word::Cf: c.foreground = n; break;
    case Word::Cb:
    case Word::Highlight:
    case Word::Chcbpat: c.background = n; break;
    case Word::Expnd: c.expnd = n; break;
    case Word::Expndtw: c.expndtw = n; break;
    case Word::Kerning: c.kerningOff = hasParameter && n == 0; break;
    case Word::Ul: c.underline = on ? LineStyle::Single : LineStyle::None; break;
    case Word::Uldb: c.underline = on ? LineStyle::Double : LineStyle::None; break;
    case Word::Ulth: c.underline = on ? LineStyle::Thick : LineStyle::None; break;
    case Word::Uld: c.underline = on ? LineStyle::Single | LineStyle::PatternDot : LineStyle::None; break;
    case Word::Uldash: c.underline = on ? LineStyle::Single | LineStyle::PatternDash : LineStyle::None; break;
    case Word::Uldashd: c.underline = on ? LineStyle::Single | LineStyle::PatternDashDot : LineStyle::None; break;
    case Word::Uldashdd: c.underline = on ? LineStyle::Single | LineStyle::PatternDashDotDot : LineStyle::None; break;
    case Word::Ulw: c.underline = on ? LineStyle::Single | LineStyle::ByWord : LineStyle::None; break;
    case Word::Ulwave: c.underline = on ? LineStyle::Single : LineStyle::None; break;
    case Word::Ulnone: c.underline = LineStyle::None; break;
    case Word::Ulstyle: c.underline = std::max(n, 0); break;
    case Word::Ulc: c.underlineColor = n; break;
    case Word::Strike: c.strike = on ? LineStyle::Single : LineStyle::None; break;
    case Word::Striked: c.strike = on ? LineStyle::Double : LineStyle::None; break;
    case Word::Strikestyle: c.strike = std::max(n, 0); break;
    case Word::Strikec: c.strikeColor = n; break;
    case Word::Outl: c.outline = on; break;
    case Word::Strokewidth: c.strokeWidth = n; break;
    case Word::Strokec: c.strokeColor = n; break;
    case Word::Up:
        if (n != 0)
            c.baselineHalfPoints = n;
        else
            c.baselineHalfPoints.reset();
        break;
    case Word::Dn: c.baselineHalfPoints = -n; break;
    case Word::Hidden: c.hidden = on; break;
    // paragraphs
    case Word::Pard: p = ParagraphProps{}; return;
    case Word::Tx:
    case Word::Tb:
        m_tabNodes.push_back(TabNode{TabStop{n / 20.0, p.pendingTab}, p.tabs, p.tabs ? p.tabs->count + 1 : 1});
        p.tabs = &m_tabNodes.back();
        charge(qsizetype(sizeof(TabNode)));
        p.pendingTab = TabStop::Kind::Left;
        p.explicitStyle = true;
        return;
    case Word::Tqr: p.pendingTab = TabStop::Kind::Right; return;
    case Word::Tqc: p.pendingTab = TabStop::Kind::Center; return;
    case Word::Tqdec: p.pendingTab = TabStop::Kind::Decimal; return;
    case Word::Li: case Word::Lin: p.li = n; p.explicitStyle = true; return;
    case Word::Fi: p.fi = n; p.explicitStyle = true; return;
    case Word::Ri: case Word::Rin: p.ri = n; p.explicitStyle = true; return;
    case Word::TailIndent: p.tail = n; p.explicitStyle = true; return;
    case Word::Sb: p.style.paragraphSpacingBefore = n / 20.0; p.explicitStyle = true; return;
    case Word::Sa: p.style.paragraphSpacing = n / 20.0; p.explicitStyle = true; return;
    case Word::Sl: p.sl = n; p.explicitStyle = true; return;
    case Word::SlMult: p.slMult = on; return;
    case Word::SlMinimum: p.style.minimumLineHeight = n / 20.0; p.hasMinimum = true; p.explicitStyle = true; return;
    case Word::SlMaximum: p.style.maximumLineHeight = n / 20.0; p.hasMaximum = true; p.explicitStyle = true; return;
    case Word::SlLeading: p.style.lineSpacing = n / 20.0; p.explicitStyle = true; return;
    case Word::PardefTab: p.style.defaultTabInterval = n / 20.0; p.explicitStyle = true; return;
    case Word::Ql: p.style.alignment = TextAlignment::Left; p.explicitStyle = true; return;
    case Word::Qc: p.style.alignment = TextAlignment::Center; p.explicitStyle = true; return;
    case Word::Qr: p.style.alignment = TextAlignment::Right; p.explicitStyle = true; return;
    case Word::Qj: p.style.alignment = TextAlignment::Justified; p.explicitStyle = true; return;
    case Word::QNatural: p.style.alignment = TextAlignment::Natural; return;
    case Word::PardirNatural: p.style.baseWritingDirection = WritingDirection::Natural; return;
    case Word::RtlPar: p.style.baseWritingDirection = WritingDirection::RightToLeft; p.explicitStyle = true; return;
    case Word::LtrPar: p.style.baseWritingDirection = WritingDirection::LeftToRight; p.explicitStyle = true; return;
    case Word::Ilvl: p.ilvl = n; return;
    // characters standing for text
    case Word::Par: case Word::Row: case Word::Page: case Word::Sect:
        if (m_state.dest == Dest::Normal && !m_state.suppressText) {
            m_skip = 0;
            switch (std::exchange(m_paragraphEnd, 0)) {
            case 1: endParagraphWith(u"\r"); break;
            case 2: endParagraphWith(u"\r\n"); break;
            case 3: endParagraphWith(u"\u2029"); break;
            default: endParagraphWith(u"\n"); break;
            }
        }
        return;
    case Word::ParagraphEnd:
        m_paragraphEnd = std::clamp(n, 0, 3);
        return;
    case Word::Line: textChar(0x2028); return;
    case Word::Tab: case Word::Cell: textChar(u'\t'); return;
    case Word::EmDash: textChar(0x2014); return;
    case Word::EnDash: textChar(0x2013); return;
    case Word::Bullet: textChar(0x2022); return;
    case Word::LQuote: textChar(0x2018); return;
    case Word::RQuote: textChar(0x2019); return;
    case Word::LDblQuote: textChar(0x201C); return;
    case Word::RDblQuote: textChar(0x201D); return;
    case Word::EmSpace: textChar(0x2003); return;
    case Word::EnSpace: textChar(0x2002); return;
    case Word::QmSpace: textChar(0x2005); return;
    case Word::Zwj: textChar(0x200D); return;
    case Word::Zwnj: textChar(0x200C); return;
    default:
        return;
    }
    charsChanged();
}

}  // namespace

AttributedString readRtf(const QByteArray &rtf, const ReadLimits &limits)
{
    return Reader(rtf, limits).run();
}

int codePageConvertersOpened()
{
    return convertersOpened.load(std::memory_order_relaxed);
}

}  // namespace Inkbay::RichText
