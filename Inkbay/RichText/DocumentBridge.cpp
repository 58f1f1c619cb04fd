#include "Inkbay/RichText/DocumentBridge.h"

#include "Inkbay/RichText/ParagraphEnds.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QImageReader>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <utility>
#include <optional>

namespace Inkbay::RichText::DocumentBridge {

namespace {

// Our own properties hold the exact values. Qt's native properties hold what Qt can draw; when an
// edit changes a native property, the native value wins over the stored one.
enum Property {
    FontProperty = QTextFormat::UserProperty,
    ForegroundProperty,
    BackgroundProperty,
    KernProperty,
    UnderlineProperty,
    UnderlineColorProperty,
    StrikethroughProperty,
    StrikethroughColorProperty,
    StrokeWidthProperty,
    StrokeColorProperty,
    BaselineProperty,
    LinkProperty,
    AttachmentProperty,
    ParagraphProperty,
    // Qt turns every paragraph end into a block and keeps none of them. On the character format
    // of a block's separator: which end it was (absent: a line feed); for CR LF whose two
    // characters differ in format, a list of the end and the format of the line feed.
    TerminatorProperty,
    // Qt also takes U+FDD0 and U+FDD1 for frame boundaries; they stand in the document as
    // U+FFFD characters carrying the original in this property.
    OriginalCharacterProperty,
    FirstDisplayProperty = QTextFormat::UserProperty + 16,
    // On a block whose paragraph style leaves its direction to its text: the direction its text gives
    // by Qt's own rule, kept with the block as its layout direction, so that laying the block out does
    // not search its text for it again (Qt does that for every block after an edit, at every key).
    // Never read as a style of the paragraph. Far above the display keys, which count up from the one
    // before.
    DerivedDirectionProperty = QTextFormat::UserProperty + 0x7000,
};
static_assert(OriginalCharacterProperty < FirstDisplayProperty, "our own properties must stay below the display keys");

bool isFrameCharacter(QChar c)
{
    return c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

struct Registry {
    QMutex mutex;
    QHash<QString, int> byKey;
    QHash<int, QString> byProperty;
};

Registry &registry()
{
    static Registry r;
    return r;
}

QString systemFamily()
{
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QString systemMonospacedFamily()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

// ---- native projections ----------------------------------------------------------------------

// The host's families for the system names, looked up once per text filled: asking the font
// database costs more than the rest of a format.
class HostFamilies {
public:
    const QString &of(const QString &family)
    {
        if (family == Font::SystemFamily)
            return resolved(m_system, systemFamily);
        if (family == Font::SystemMonospacedFamily)
            return resolved(m_monospaced, systemMonospacedFamily);
        return family;
    }

private:
    static const QString &resolved(std::optional<QString> &slot, QString (*lookUp)())
    {
        if (!slot)
            slot = lookUp();
        return *slot;
    }
    std::optional<QString> m_system;
    std::optional<QString> m_monospaced;
};

QString hostFamily(const QString &family)
{
    HostFamilies families;
    return families.of(family);
}

void applyFont(QTextCharFormat &f, const Font &font, HostFamilies &families)
{
    f.setFontFamilies(QStringList{families.of(font.family)});
    f.setFontPointSize(font.pointSize);
    f.setFontWeight(font.weight);
    f.setFontItalic(font.italic);
}

QTextCharFormat::UnderlineStyle qtUnderline(int style)
{
    switch (style & 0x0f00) {
    case LineStyle::PatternDot: return QTextCharFormat::DotLine;
    case LineStyle::PatternDash: return QTextCharFormat::DashUnderline;
    case LineStyle::PatternDashDot: return QTextCharFormat::DashDotLine;
    case LineStyle::PatternDashDotDot: return QTextCharFormat::DashDotDotLine;
    default: return QTextCharFormat::SingleUnderline;
    }
}

void applyKern(QTextCharFormat &f, double kern)
{
    f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    f.setFontLetterSpacing(kern);
    f.setFontKerning(kern != 0);
}

void applyParagraph(QTextBlockFormat &f, const ParagraphStyle &s)
{
    Qt::Alignment alignment = Qt::AlignLeading;
    switch (s.alignment) {
    case TextAlignment::Natural: alignment = Qt::AlignLeading; break;
    case TextAlignment::Left: alignment = Qt::AlignLeft | Qt::AlignAbsolute; break;
    case TextAlignment::Right: alignment = Qt::AlignRight | Qt::AlignAbsolute; break;
    case TextAlignment::Center: alignment = Qt::AlignHCenter; break;
    case TextAlignment::Justified: alignment = Qt::AlignJustify; break;
    }
    // Only what differs from Qt's own defaults (no alignment is the leading edge, no margin is 0):
    // layout reads every property of every block after an edit, and each one set makes that slower.
    if (alignment != Qt::AlignLeading)
        f.setAlignment(alignment);
    auto setIfNonZero = [&f](void (QTextBlockFormat::*set)(qreal), double value) {
        if (value != 0)
            (f.*set)(value);
    };
    setIfNonZero(&QTextBlockFormat::setLeftMargin, s.headIndent);
    setIfNonZero(&QTextBlockFormat::setTextIndent, s.firstLineHeadIndent - s.headIndent);
    setIfNonZero(&QTextBlockFormat::setRightMargin, s.tailIndent <= 0 ? -s.tailIndent : 0);
    setIfNonZero(&QTextBlockFormat::setTopMargin, s.paragraphSpacingBefore);
    setIfNonZero(&QTextBlockFormat::setBottomMargin, s.paragraphSpacing);
    if (s.lineHeightMultiple > 0)
        f.setLineHeight(s.lineHeightMultiple * 100, QTextBlockFormat::ProportionalHeight);
    else if (s.minimumLineHeight > 0 && s.minimumLineHeight == s.maximumLineHeight)
        f.setLineHeight(s.minimumLineHeight, QTextBlockFormat::FixedHeight);
    else if (s.minimumLineHeight > 0)
        f.setLineHeight(s.minimumLineHeight, QTextBlockFormat::MinimumHeight);
    else if (s.lineSpacing != 0)
        f.setLineHeight(s.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    QList<QTextOption::Tab> tabs;
    for (const TabStop &stop : s.tabStops) {
        QTextOption::TabType type = QTextOption::LeftTab;
        switch (stop.kind) {
        case TabStop::Kind::Left: type = QTextOption::LeftTab; break;
        case TabStop::Kind::Right: type = QTextOption::RightTab; break;
        case TabStop::Kind::Center: type = QTextOption::CenterTab; break;
        case TabStop::Kind::Decimal: type = QTextOption::DelimiterTab; break;
        }
        tabs.append(QTextOption::Tab(stop.location, type, stop.kind == TabStop::Kind::Decimal ? QChar(u'.') : QChar()));
    }
    if (!tabs.isEmpty())
        f.setTabPositions(tabs);
    if (s.baseWritingDirection != WritingDirection::Natural)
        f.setLayoutDirection(s.baseWritingDirection == WritingDirection::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
}

// The native properties a stored value projects onto; equal natives mean "not edited since".
template <typename Format>
bool nativeMatches(const Format &actual, const Format &projected, std::initializer_list<int> properties)
{
    for (int p : properties) {
        if (actual.property(p) != projected.property(p))
            return false;
    }
    return true;
}

const std::initializer_list<int> fontProperties = {QTextFormat::FontFamilies, QTextFormat::FontPointSize, QTextFormat::FontWeight,
                                                   QTextFormat::FontItalic};
const std::initializer_list<int> kernProperties = {QTextFormat::FontLetterSpacingType, QTextFormat::FontLetterSpacing,
                                                   QTextFormat::FontKerning};
const std::initializer_list<int> blockProperties = {QTextFormat::BlockAlignment,   QTextFormat::BlockLeftMargin,
                                                    QTextFormat::BlockRightMargin, QTextFormat::TextIndent,
                                                    QTextFormat::BlockTopMargin,   QTextFormat::BlockBottomMargin,
                                                    QTextFormat::LineHeight,       QTextFormat::LineHeightType,
                                                    QTextFormat::TabPositions,     QTextFormat::LayoutDirection};

std::optional<Color> nativeBrushColor(const QTextFormat &f, int property)
{
    if (!f.hasProperty(property))
        return std::nullopt;
    const QBrush brush = f.brushProperty(property);
    if (brush.style() == Qt::NoBrush)
        return std::nullopt;
    return Color::fromQColor(brush.color());
}

template <typename T>
std::optional<T> stored(const QTextFormat &f, int property)
{
    if (!f.hasProperty(property))
        return std::nullopt;
    const QVariant v = f.property(property);
    if (!v.canConvert<T>())
        return std::nullopt;
    return v.value<T>();
}

QString resourceName(const Attachment &attachment)
{
    return QStringLiteral("inkbay-attachment:") + QString::fromLatin1(QUrl::toPercentEncoding(attachment.fileName));
}

// Gives the document a picture to draw for an image attachment. The size is checked before
// decoding, so a hostile image cannot make us allocate without limit.
void addAttachmentResource(QTextDocument &document, const Attachment &attachment)
{
    if (attachment.contents.isEmpty())
        return;
    const QUrl url(resourceName(attachment));
    if (document.resource(QTextDocument::ImageResource, url).isValid())
        return;
    QBuffer buffer;
    buffer.setData(attachment.contents);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > 64LL * 1024 * 1024)
        return;
    QImage image;
    if (reader.read(&image))
        document.addResource(QTextDocument::ImageResource, url, image);
}

}  // namespace

int displayKeyProperty(const QString &key)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.byKey.constFind(key);
    if (it != r.byKey.constEnd())
        return *it;
    const int property = FirstDisplayProperty + int(r.byKey.size());
    r.byKey.insert(key, property);
    r.byProperty.insert(property, key);
    return property;
}

QString displayKeyForProperty(int property)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    return r.byProperty.value(property);
}

namespace {
QHash<QString, int> &attachmentObjectTypes()
{
    static QHash<QString, int> types;
    return types;
}

int attachmentObjectType(const Attributes &a)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    for (auto it = attachmentObjectTypes().constBegin(); it != attachmentObjectTypes().constEnd(); ++it)
        if (a.display.contains(it.key()))
            return it.value();
    return 0;
}
}  // namespace

void registerAttachmentObjectType(const QString &displayKey, int objectType)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    attachmentObjectTypes().insert(displayKey, objectType);
}

QFont qFont(const Font &font)
{
    QFont result;
    if (font.family == Font::SystemFamily)
        result = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    else if (font.family == Font::SystemMonospacedFamily)
        result = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    else
        result.setFamilies(QStringList{font.family});
    if (font.pointSize > 0)
        result.setPointSizeF(font.pointSize);
    result.setWeight(QFont::Weight(std::clamp(font.weight, 1, 1000)));
    result.setItalic(font.italic);
    return result;
}

namespace {
QTextCharFormat charFormat(const Attributes &a, HostFamilies &families)
{
    QTextCharFormat f;
    if (a.attachment) {
        QTextImageFormat image;
        image.setName(resourceName(*a.attachment));
        if (a.attachment->bounds.width() > 0)
            image.setWidth(a.attachment->bounds.width());
        if (a.attachment->bounds.height() > 0)
            image.setHeight(a.attachment->bounds.height());
        image.setProperty(AttachmentProperty, QVariant::fromValue(*a.attachment));
        f = image;
        if (const int type = attachmentObjectType(a); type != 0)
            f.setObjectType(type);
    }
    if (a.font) {
        applyFont(f, *a.font, families);
        f.setProperty(FontProperty, QVariant::fromValue(*a.font));
    }
    if (a.foregroundColor) {
        f.setForeground(a.foregroundColor->toQColor());
        f.setProperty(ForegroundProperty, QVariant::fromValue(*a.foregroundColor));
    }
    if (a.backgroundColor) {
        f.setBackground(a.backgroundColor->toQColor());
        f.setProperty(BackgroundProperty, QVariant::fromValue(*a.backgroundColor));
    }
    if (a.kern) {
        applyKern(f, *a.kern);
        f.setProperty(KernProperty, *a.kern);
    }
    if (a.underlineStyle != LineStyle::None) {
        f.setUnderlineStyle(qtUnderline(a.underlineStyle));
        f.setProperty(UnderlineProperty, a.underlineStyle);
    }
    if (a.underlineColor) {
        f.setUnderlineColor(a.underlineColor->toQColor());
        f.setProperty(UnderlineColorProperty, QVariant::fromValue(*a.underlineColor));
    }
    if (a.strikethroughStyle != LineStyle::None) {
        f.setFontStrikeOut(true);
        f.setProperty(StrikethroughProperty, a.strikethroughStyle);
    }
    if (a.strikethroughColor)
        f.setProperty(StrikethroughColorProperty, QVariant::fromValue(*a.strikethroughColor));
    if (a.strokeWidth) {
        QPen pen(a.strokeColor ? a.strokeColor->toQColor() : QColor(Qt::black));
        pen.setWidthF(std::abs(*a.strokeWidth) / 100.0 * (a.font ? a.font->pointSize : 12));
        f.setTextOutline(pen);
        f.setProperty(StrokeWidthProperty, *a.strokeWidth);
    }
    if (a.strokeColor)
        f.setProperty(StrokeColorProperty, QVariant::fromValue(*a.strokeColor));
    if (a.baselineOffset)
        f.setProperty(BaselineProperty, *a.baselineOffset);
    if (a.link) {
        f.setAnchor(true);
        f.setAnchorHref(*a.link);
        // The address is the anchor's alone: a format is hashed and compared whole, and an address
        // may be long. The mark tells an empty one made here from an anchor without one.
        if (a.link->isEmpty())
            f.setProperty(LinkProperty, true);
    }
    for (auto it = a.display.constBegin(); it != a.display.constEnd(); ++it)
        f.setProperty(displayKeyProperty(it.key()), it.value());
    return f;
}
}  // namespace

QTextCharFormat charFormat(const Attributes &a)
{
    HostFamilies families;
    return charFormat(a, families);
}

QTextBlockFormat blockFormat(const std::optional<ParagraphStyle> &style)
{
    QTextBlockFormat f;
    if (style) {
        applyParagraph(f, *style);
        f.setProperty(ParagraphProperty, QVariant::fromValue(*style));
    }
    return f;
}

namespace {
// The direction Qt gives a block left to its text: that of its first strongly directed character,
// else left to right. `from` starts the paragraph in `string`; it ends at a paragraph end.
Qt::LayoutDirection directionOfParagraph(const QString &string, qsizetype from)
{
    for (qsizetype i = std::max<qsizetype>(from, 0); i < string.size(); ++i) {
        char32_t c = string.at(i).unicode();
        if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator)
            break;
        if (QChar::isHighSurrogate(c) && i + 1 < string.size() && string.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), string.at(++i).unicode());
        switch (QChar::direction(c)) {
        case QChar::DirL:
            return Qt::LeftToRight;
        case QChar::DirR:
        case QChar::DirAL:
            return Qt::RightToLeft;
        default:
            break;
        }
    }
    return Qt::LeftToRight;
}

bool hasDerivedDirection(const QTextBlockFormat &f)
{
    return f.hasProperty(DerivedDirectionProperty) && f.intProperty(DerivedDirectionProperty) == int(f.layoutDirection());
}

// `f` with the direction of its paragraph's text, unless its style sets one of its own.
QTextBlockFormat withDerivedDirection(QTextBlockFormat f, Qt::LayoutDirection direction)
{
    if (f.hasProperty(QTextFormat::LayoutDirection) && !hasDerivedDirection(f))
        return f;
    f.setLayoutDirection(direction);
    f.setProperty(DerivedDirectionProperty, int(direction));
    return f;
}
}  // namespace

void settleDirections(QTextDocument &document, int from, int to)
{
    QTextBlock block = document.findBlock(std::max(from, 0));
    const QTextBlock last = document.findBlock(std::max(to, from));
    for (; block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        const QTextBlockFormat settled = withDerivedDirection(format, directionOfParagraph(block.text(), 0));
        if (settled != format)
            QTextCursor(block).setBlockFormat(settled);
        if (block == last)
            break;
    }
}

std::optional<ParagraphStyle> paragraphStyle(const QTextBlockFormat &f)
{
    if (hasDerivedDirection(f)) {
        QTextBlockFormat own = f;
        own.clearProperty(QTextFormat::LayoutDirection);
        own.clearProperty(DerivedDirectionProperty);
        return paragraphStyle(own);
    }
    if (auto s = stored<ParagraphStyle>(f, ParagraphProperty)) {
        QTextBlockFormat projected;
        applyParagraph(projected, *s);
        if (nativeMatches(f, projected, blockProperties))
            return s;
    }
    bool any = false;
    for (int p : blockProperties)
        any = any || f.hasProperty(p);
    if (!any)
        return std::nullopt;
    // Edited in Qt, or from a document we did not make: what Qt knows.
    ParagraphStyle s;
    const Qt::Alignment alignment = f.alignment() & Qt::AlignHorizontal_Mask;
    if (alignment & Qt::AlignHCenter)
        s.alignment = TextAlignment::Center;
    else if (alignment & Qt::AlignJustify)
        s.alignment = TextAlignment::Justified;
    else if ((alignment & Qt::AlignRight) && (alignment & Qt::AlignAbsolute))
        s.alignment = TextAlignment::Right;
    else if ((alignment & Qt::AlignLeft) && (alignment & Qt::AlignAbsolute))
        s.alignment = TextAlignment::Left;
    else if (alignment & Qt::AlignTrailing)
        s.alignment = TextAlignment::Right;
    s.headIndent = f.leftMargin();
    s.firstLineHeadIndent = f.leftMargin() + f.textIndent();
    s.tailIndent = f.rightMargin() != 0 ? -f.rightMargin() : 0;
    s.paragraphSpacingBefore = f.topMargin();
    s.paragraphSpacing = f.bottomMargin();
    switch (f.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
        if (f.lineHeight() != 100 && f.lineHeight() > 0)
            s.lineHeightMultiple = f.lineHeight() / 100;
        break;
    case QTextBlockFormat::FixedHeight: s.minimumLineHeight = s.maximumLineHeight = f.lineHeight(); break;
    case QTextBlockFormat::MinimumHeight: s.minimumLineHeight = f.lineHeight(); break;
    case QTextBlockFormat::LineDistanceHeight: s.lineSpacing = f.lineHeight(); break;
    default: break;
    }
    for (const QTextOption::Tab &tab : f.tabPositions()) {
        TabStop::Kind kind = TabStop::Kind::Left;
        switch (tab.type) {
        case QTextOption::RightTab: kind = TabStop::Kind::Right; break;
        case QTextOption::CenterTab: kind = TabStop::Kind::Center; break;
        case QTextOption::DelimiterTab: kind = TabStop::Kind::Decimal; break;
        default: break;
        }
        s.tabStops.append(TabStop{tab.position, kind});
    }
    if (f.hasProperty(QTextFormat::LayoutDirection))
        s.baseWritingDirection = f.layoutDirection() == Qt::RightToLeft ? WritingDirection::RightToLeft : WritingDirection::LeftToRight;
    if (auto saved = stored<ParagraphStyle>(f, ParagraphProperty))
        s.textLists = saved->textLists;  // Qt keeps no list structure of ours
    return s;
}

Attributes attributes(const QTextCharFormat &f, const QTextBlockFormat &block)
{
    Attributes a;
    // Font
    if (auto font = stored<Font>(f, FontProperty)) {
        QTextCharFormat projected;
        HostFamilies families;
        applyFont(projected, *font, families);
        if (nativeMatches(f, projected, fontProperties))
            a.font = font;
    }
    if (!a.font && (f.hasProperty(QTextFormat::FontFamilies) || f.hasProperty(QTextFormat::FontPointSize)
                    || f.hasProperty(QTextFormat::FontWeight) || f.hasProperty(QTextFormat::FontItalic))) {
        Font font;
        const QStringList families = f.fontFamilies().toStringList();
        const QString family = families.isEmpty() ? QString() : families.constFirst();
        if (auto saved = stored<Font>(f, FontProperty); saved && hostFamily(saved->family) == family)
            font.family = saved->family;  // the family survived the edit
        else if (family.isEmpty() || family == systemFamily())
            font.family = Font::SystemFamily;
        else if (family == systemMonospacedFamily())
            font.family = Font::SystemMonospacedFamily;
        else
            font.family = family;
        font.pointSize = f.fontPointSize() > 0 ? f.fontPointSize() : 12;
        font.weight = f.hasProperty(QTextFormat::FontWeight) ? f.fontWeight() : int(Font::Regular);
        font.italic = f.fontItalic();
        a.font = font;
    }
    // Colours
    auto color = [&](int storedProperty, int nativeProperty) -> std::optional<Color> {
        const std::optional<Color> native = nativeBrushColor(f, nativeProperty);
        if (auto s = stored<Color>(f, storedProperty); s && native && native->toQColor() == s->toQColor())
            return s;
        return native;
    };
    a.foregroundColor = color(ForegroundProperty, QTextFormat::ForegroundBrush);
    a.backgroundColor = color(BackgroundProperty, QTextFormat::BackgroundBrush);
    // Kern
    if (auto kern = stored<double>(f, KernProperty)) {
        QTextCharFormat projected;
        applyKern(projected, *kern);
        if (nativeMatches(f, projected, kernProperties))
            a.kern = kern;
    }
    if (!a.kern && f.hasProperty(QTextFormat::FontLetterSpacing) && f.fontLetterSpacingType() == QFont::AbsoluteSpacing)
        a.kern = f.fontLetterSpacing();
    // Lines
    if (f.underlineStyle() != QTextCharFormat::NoUnderline) {
        const auto s = stored<int>(f, UnderlineProperty);
        a.underlineStyle = s && qtUnderline(*s) == f.underlineStyle() ? *s : int(LineStyle::Single);
        if (f.underlineStyle() != QTextCharFormat::SingleUnderline && !(s && qtUnderline(*s) == f.underlineStyle())) {
            switch (f.underlineStyle()) {
            case QTextCharFormat::DotLine: a.underlineStyle = LineStyle::Single | LineStyle::PatternDot; break;
            case QTextCharFormat::DashUnderline: a.underlineStyle = LineStyle::Single | LineStyle::PatternDash; break;
            case QTextCharFormat::DashDotLine: a.underlineStyle = LineStyle::Single | LineStyle::PatternDashDot; break;
            case QTextCharFormat::DashDotDotLine: a.underlineStyle = LineStyle::Single | LineStyle::PatternDashDotDot; break;
            default: break;
            }
        }
    }
    if (f.hasProperty(QTextFormat::TextUnderlineColor)) {
        const QColor native = f.underlineColor();
        const auto s = stored<Color>(f, UnderlineColorProperty);
        a.underlineColor = s && s->toQColor() == native ? *s : Color::fromQColor(native);
    }
    if (f.fontStrikeOut()) {
        const auto s = stored<int>(f, StrikethroughProperty);
        a.strikethroughStyle = s ? *s : int(LineStyle::Single);
    }
    a.strikethroughColor = stored<Color>(f, StrikethroughColorProperty);
    if (f.hasProperty(QTextFormat::TextOutline) && f.textOutline().style() != Qt::NoPen) {
        const auto s = stored<double>(f, StrokeWidthProperty);
        a.strokeWidth = s ? *s : 3.0;
    }
    a.strokeColor = stored<Color>(f, StrokeColorProperty);
    a.baselineOffset = stored<double>(f, BaselineProperty);
    // Link
    if (f.isAnchor()) {
        // An empty destination is a link only when we made it one.
        const QString href = f.anchorHref();
        if (!href.isEmpty())
            a.link = href;
        else if (f.hasProperty(LinkProperty))
            a.link = QString();
    }
    a.attachment = stored<Attachment>(f, AttachmentProperty);
    // Display-only keys: the few names ever registered are looked for, which is cheaper than
    // listing every property the format has.
    const QHash<int, QString> keys = [] {
        Registry &r = registry();
        QMutexLocker lock(&r.mutex);
        return r.byProperty;
    }();
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it) {
        if (f.hasProperty(it.key()))
            a.display.insert(it.value(), f.property(it.key()));
    }
    a.paragraphStyle = paragraphStyle(block);
    return a;
}

namespace {

// Rough identity of a set of attributes: equal attributes always give equal keys, so a key only
// picks the few sets worth comparing in full. It is taken for every run of a text, so it is mixed
// by hand, and names that repeat on most runs (font families, display keys) count by their length
// and a letter or two; a link or a file name, which tells sets apart, counts in full.
class RoughKey {
public:
    size_t value() const { return m_value; }
    RoughKey &operator<<(size_t part)
    {
        m_value = (m_value ^ part) * 0x100000001b3ULL;
        return *this;
    }
    // Equal numbers give equal keys (0 and -0 among them).
    RoughKey &operator<<(double number) { return *this << (number == 0 ? size_t(0) : std::bit_cast<size_t>(number)); }
    RoughKey &operator<<(int number) { return *this << size_t(number); }
    RoughKey &operator<<(bool flag) { return *this << size_t(flag); }
    RoughKey &shape(const QString &s)
    {
        return s.isEmpty() ? *this << size_t(0) : *this << size_t(s.size()) << size_t(s.front().unicode()) << size_t(s.at(s.size() / 2).unicode());
    }
    RoughKey &operator<<(const Color &c) { return *this << c.red << c.green << c.blue << c.alpha; }

private:
    size_t m_value = 0;
};

size_t roughKey(const Attributes &a)
{
    RoughKey key;
    key << size_t(a.display.size());
    if (a.font)
        key.shape(a.font->family) << a.font->pointSize << a.font->weight << a.font->italic;
    if (a.foregroundColor)
        key << *a.foregroundColor;
    if (a.backgroundColor)
        key << *a.backgroundColor;
    if (a.link)
        key << qHash(*a.link);
    if (a.attachment)
        key << qHash(a.attachment->fileName) << size_t(a.attachment->contents.size());
    if (a.paragraphStyle)
        key << a.paragraphStyle->headIndent << a.paragraphStyle->firstLineHeadIndent << a.paragraphStyle->paragraphSpacing
            << a.paragraphStyle->paragraphSpacingBefore << size_t(a.paragraphStyle->textLists.size());
    for (auto it = a.display.constBegin(); it != a.display.constEnd(); ++it) {
        key.shape(it.key());
        // Values that number or name things (list numbers, markers) tell sets apart cheaply.
        const QVariant &value = it.value();
        const int type = value.typeId();
        key << type;
        if (type == QMetaType::Bool)
            key << *static_cast<const bool *>(value.constData());
        else if (type == QMetaType::Int)
            key << *static_cast<const int *>(value.constData());
        else if (type == QMetaType::QString)
            key.shape(*static_cast<const QString *>(value.constData()));
    }
    key << a.underlineStyle << a.strikethroughStyle << a.kern.has_value() << a.baselineOffset.has_value();
    return key.value();
}

// Qt's document copies the format of every insertion and looks it up among its own by its hash,
// which a format works out once and keeps. A copy of a format whose hash is already known keeps it
// too: the document then finds it without reading every property of it again. Comparing with any
// other format of the same kind has the format work out its hash.
template <typename Format>
void knowHash(const Format &format)
{
    static const Format other = [] {
        Format f;
        f.setProperty(QTextFormat::FontWeight, 1);
        return f;
    }();
    (void)(format == other);
}

// Which values a set of attributes holds, by the objects that hold them. Copies of attributes share
// their heavy parts (fonts, colours, paragraph styles, display lists), and a note's runs are mostly
// copies of a few sets: two runs whose parts are the same objects hold equal attributes, which this
// tells without reading a value. Equal values held apart have different parts; those sets are
// compared in full.
class SharedParts {
public:
    explicit SharedParts(const Attributes &a)
        : m_parts{object(a.font),
                  object(a.foregroundColor),
                  object(a.backgroundColor),
                  object(a.underlineColor),
                  object(a.strikethroughColor),
                  object(a.strokeColor),
                  object(a.paragraphStyle),
                  object(a.attachment),
                  a.display.isEmpty() ? nullptr : &a.display.constBegin().value(),
                  a.link ? a.link->constData() : nullptr},
          m_sizes{a.display.size(), a.link ? a.link->size() : -1},
          m_styles{a.underlineStyle, a.strikethroughStyle},
          m_numbers{a.kern, a.strokeWidth, a.baselineOffset}
    {
    }

    // Numbers compare by value, as the attributes do (so a set holding NaN never matches here).
    friend bool operator==(const SharedParts &, const SharedParts &) = default;
    friend size_t qHash(const SharedParts &p, size_t seed = 0)
    {
        for (const void *part : p.m_parts)
            seed = (seed ^ quintptr(part)) * 0x100000001b3ULL;
        return seed ^ size_t(p.m_sizes[0]) ^ (size_t(p.m_styles[0]) << 8) ^ size_t(p.m_numbers[0].has_value());
    }

private:
    template <typename Shared>
    static const void *object(const Shared &shared)
    {
        return shared ? &*std::as_const(shared) : nullptr;
    }

    std::array<const void *, 10> m_parts;
    std::array<qsizetype, 2> m_sizes;
    std::array<int, 2> m_styles;
    std::array<std::optional<double>, 3> m_numbers;
};
// Every member of Attributes has its place in SharedParts: a member added there must be added here
// (and to this list, which has the members of Attributes in their order).
struct AttributesMembers {
    SharedOptional<Font> font;
    SharedOptional<Color> foregroundColor, backgroundColor;
    std::optional<double> kern;
    int underlineStyle;
    SharedOptional<Color> underlineColor;
    int strikethroughStyle;
    SharedOptional<Color> strikethroughColor;
    std::optional<double> strokeWidth;
    SharedOptional<Color> strokeColor;
    std::optional<double> baselineOffset;
    SharedOptional<QString> link;
    SharedOptional<ParagraphStyle> paragraphStyle;
    SharedOptional<Attachment> attachment;
    DisplayAttributes display;
};
static_assert(sizeof(Attributes) == sizeof(AttributesMembers), "SharedParts must know every member of Attributes");

// The formats of one text's runs while it is inserted. A note repeats a handful of attribute sets
// over thousands of runs: each distinct set becomes a format once, and every run that has it
// hands the document that same format, which the document then finds without hashing it again.
class RunFormats {
public:
    explicit RunFormats(const AttributedString &text) : m_runs(text.runs()), m_formatOfRun(text.runs().size(), -1)
    {
        // Room for the first stretch at once: growing it on the way would hash every entry again.
        m_byParts.reserve(std::min<qsizetype>(m_runs.size(), 4096));
    }

    // The run that holds the index; indexes are asked for mostly in text order.
    qsizetype runAt(qsizetype index)
    {
        if (m_hint >= m_runs.size() || m_runs.at(m_hint).range.location > index)
            m_hint = 0;
        while (m_hint + 1 < m_runs.size() && m_runs.at(m_hint).range.end() <= index)
            ++m_hint;
        return m_hint;
    }

    const Attributes &attributes(qsizetype run) const { return m_runs.at(run).attributes; }

    const QTextCharFormat &format(qsizetype run)
    {
        qsizetype &index = m_formatOfRun[run];
        if (index < 0) {
            const Attributes &a = m_runs.at(run).attributes;
            if (partsWorthLooking()) {
                const SharedParts parts(a);
                ++m_partsLooks;
                const auto known = m_byParts.constFind(parts);
                if (known != m_byParts.constEnd()) {
                    ++m_partsFound;
                    index = *known;
                } else {
                    index = indexOfEqual(a);
                    m_byParts.insert(parts, index);
                }
            } else {
                index = indexOfEqual(a);
            }
        }
        return m_formats.at(index).format;
    }

    // Once the document holds a run's format, its own copy of it is handed back for the runs that
    // follow: the document recognises its own copy at once, where an equal format of ours would be
    // compared property by property.
    void keepStored(qsizetype run, const QTextCursor &cursor)
    {
        const qsizetype index = m_formatOfRun.at(run);
        if (index < 0 || m_formats.at(index).stored)
            return;
        Known &known = m_formats[index];
        known.stored = true;
        const QTextCharFormat stored = cursor.charFormat();
        if (stored == known.format)
            known.format = stored;
    }

    // Paragraph styles take turns (body, list item, quote, code): the few distinct ones are kept.
    // Runs of one paragraph kind share one style object, which compares equal at a glance.
    // With the direction of the paragraph's text where the style leaves it to the text.
    const QTextBlockFormat &blockFormat(const SharedOptional<ParagraphStyle> &style, Qt::LayoutDirection direction)
    {
        for (qsizetype i = 0; i < m_blocks.size(); ++i) {
            if (m_blocks.at(i).style == style && m_blocks.at(i).direction == direction)
                return m_blocks.at(i).format;
        }
        if (m_blocks.size() >= maximumBlockFormats)
            m_blocks.removeFirst();
        m_blocks.append({style, direction, withDerivedDirection(DocumentBridge::blockFormat(style.toOptional()), direction)});
        knowHash(m_blocks.constLast().format);
        return m_blocks.constLast().format;
    }

private:
    // A text read from a file holds parts of its own on nearly every run, so that its runs hardly
    // ever meet parts seen before: once a first stretch of it shows that, the rest goes by value.
    bool partsWorthLooking() const { return m_partsLooks < 256 || m_partsFound * 8 >= m_partsLooks; }

    // The format of a set met for the first time under these parts: an equal set met before under
    // other parts gives its format, or the set becomes a new one.
    qsizetype indexOfEqual(const Attributes &a)
    {
        const size_t key = roughKey(a);
        for (auto it = m_byKey.constFind(key); it != m_byKey.constEnd() && it.key() == key; ++it) {
            if (m_formats.at(*it).attributes == a)
                return *it;
        }
        const qsizetype index = m_formats.size();
        m_formats.append(Known{a, a.link ? linkFormat(a) : charFormat(a, m_families), false});
        knowHash(m_formats.constLast().format);
        m_byKey.insert(key, index);
        return index;
    }

    // A note's links mostly differ from each other in their addresses alone (and in the display
    // values that carry them). Such a set's format is the format of the first link of its shape,
    // with those values put in place of that link's: each property keeps its place, so the format
    // equals one built afresh, at a fraction of the cost.
    QTextCharFormat linkFormat(const Attributes &a)
    {
        Attributes shape = a;
        // An empty address carries a mark of its own: it is a shape of its own.
        shape.link = a.link->isEmpty() ? QString() : QStringLiteral("/");
        for (auto it = a.display.constBegin(); it != a.display.constEnd(); ++it) {
            if (it.value().typeId() == QMetaType::QString)
                shape.display.insert(it.key(), QString());
        }
        const size_t key = roughKey(shape);
        for (auto it = m_linkShapes.constFind(key); it != m_linkShapes.constEnd() && it.key() == key; ++it) {
            if (m_shapes.at(*it).first == shape) {
                QTextCharFormat format = m_formats.at(m_shapes.at(*it).second).format;
                format.setAnchorHref(*a.link);
                for (auto entry = a.display.constBegin(); entry != a.display.constEnd(); ++entry) {
                    if (entry.value().typeId() == QMetaType::QString)
                        format.setProperty(displayKeyProperty(entry.key()), entry.value());
                }
                return format;
            }
        }
        m_linkShapes.insert(key, m_shapes.size());
        m_shapes.append({std::move(shape), m_formats.size()});
        return charFormat(a, m_families);
    }

    struct Known {
        Attributes attributes;
        QTextCharFormat format;
        bool stored = false;  // `format` is the document's own copy
    };
    const QList<AttributedString::Run> &m_runs;
    QList<qsizetype> m_formatOfRun;
    QList<Known> m_formats;
    QMultiHash<size_t, qsizetype> m_byKey;
    QHash<SharedParts, qsizetype> m_byParts;
    // The shapes of the links met (their sets with the address and the display texts left blank)
    // and the format each was first built for.
    QList<std::pair<Attributes, qsizetype>> m_shapes;
    QMultiHash<size_t, qsizetype> m_linkShapes;
    qsizetype m_partsLooks = 0;
    qsizetype m_partsFound = 0;
    HostFamilies m_families;
    static constexpr qsizetype maximumBlockFormats = 32;
    struct BlockFormat {
        SharedOptional<ParagraphStyle> style;
        Qt::LayoutDirection direction;
        QTextBlockFormat format;
    };
    QList<BlockFormat> m_blocks;
    qsizetype m_hint = 0;
};

// Where the next frame character is. Most texts hold none: the string's own search finds that out
// instead of a look at every character.
class FrameScan {
public:
    explicit FrameScan(const QString &string) : m_string(string), m_nextFrame(nextFrameFrom(0)) {}

    // The first frame character at or after `from` (the string's length when there is none).
    qsizetype frameCharacter(qsizetype from)
    {
        if (m_nextFrame < from)
            m_nextFrame = nextFrameFrom(from);
        return m_nextFrame;
    }

private:
    qsizetype nextFrameFrom(qsizetype from) const
    {
        const qsizetype first = m_string.indexOf(QChar(0xFDD0), from);
        const qsizetype second = m_string.indexOf(QChar(0xFDD1), from);
        const qsizetype none = m_string.size();
        return std::min(first < 0 ? none : first, second < 0 ? none : second);
    }

    const QString &m_string;
    qsizetype m_nextFrame;
};

}  // namespace

void insertText(QTextCursor &cursor, const AttributedString &text)
{
    cursor.beginEditBlock();
    if (cursor.hasSelection())
        cursor.removeSelectedText();
    QTextDocument *document = cursor.document();
    const QString &string = text.string();
    RunFormats formats(text);
    const ParagraphEnds ends(string);
    FrameScan frames(string);
    const int start = cursor.position();
    // Text after the cursor stays in its paragraph: when what is inserted ends a paragraph there, the
    // block that goes on holding that text keeps its format, and a paragraph inserted whole before it
    // at its start takes its own.
    const bool textFollows = !cursor.atBlockEnd();
    const QTextBlockFormat following = cursor.blockFormat();
    const bool endsParagraph = ends.next(0) < string.size();
    if (!string.isEmpty() && (cursor.block().length() == 1 || (endsParagraph && cursor.atBlockStart())))
        cursor.setBlockFormat(formats.blockFormat(formats.attributes(formats.runAt(0)).paragraphStyle, directionOfParagraph(string, 0)));
    const QList<AttributedString::Run> &runs = text.runs();
    // The document copies what it is given: one buffer carries every piece to it.
    QString piece;
    const auto insertPiece = [&](qsizetype from, qsizetype length, const QTextCharFormat &format) {
        piece.resize(length);
        std::copy_n(string.constData() + from, length, piece.data());
        cursor.insertText(piece, format);
    };
    qsizetype at = 0;
    while (at <= string.size()) {
        const qsizetype end = ends.next(at);
        for (qsizetype run = at < end ? formats.runAt(at) : runs.size(); run < runs.size() && runs.at(run).range.location < end; ++run) {
            if (runs.at(run).attributes->attachment && document)
                addAttachmentResource(*document, *runs.at(run).attributes->attachment);
            const QTextCharFormat &format = formats.format(run);
            const qsizetype runEnd = std::min(runs.at(run).range.end(), end);
            qsizetype from = std::max(runs.at(run).range.location, at);
            while (from <= runEnd) {
                const qsizetype frame = std::min(frames.frameCharacter(from), runEnd);
                if (frame > from) {
                    insertPiece(from, frame - from, format);
                    formats.keepStored(run, cursor);
                }
                if (frame < runEnd) {
                    QTextCharFormat stand = format;
                    stand.setProperty(OriginalCharacterProperty, int(string.at(frame).unicode()));
                    cursor.insertText(QString(QChar(QChar::ReplacementCharacter)), stand);
                }
                from = frame + 1;
            }
        }
        if (end >= string.size())
            break;
        const qsizetype terminatorLength = ends.terminatorLength(end);
        // The separator carries its own character attributes; the new block takes the style of
        // the paragraph that starts after it.
        const qsizetype separatorRun = formats.runAt(end);
        const qsizetype after = end + terminatorLength;
        const SharedOptional<ParagraphStyle> &next = formats.attributes(after < string.size() ? formats.runAt(after) : separatorRun).paragraphStyle;
        const QTextBlockFormat &block =
            after >= string.size() && textFollows ? following : formats.blockFormat(next, directionOfParagraph(string, after));
        if (string.at(end) == u'\n') {
            cursor.insertBlock(block, formats.format(separatorRun));
        } else {
            QTextCharFormat separatorFormat = formats.format(separatorRun);
            separatorFormat.setProperty(TerminatorProperty, string.mid(end, terminatorLength));
            if (terminatorLength == 2) {
                const qsizetype lineFeedRun = formats.runAt(end + 1);
                if (!(formats.attributes(lineFeedRun) == formats.attributes(separatorRun)))
                    separatorFormat.setProperty(TerminatorProperty,
                                                QVariantList{string.mid(end, 2), QVariant::fromValue(QTextFormat(formats.format(lineFeedRun)))});
            }
            cursor.insertBlock(block, separatorFormat);
        }
        at = after;
    }
    // The paragraphs the text went into at either end have text of their own as well.
    if (document) {
        settleDirections(*document, start, start);
        settleDirections(*document, cursor.position(), cursor.position());
    }
    cursor.endEditBlock();
}

void keepParagraphEnd(QTextCharFormat &format, const QTextCharFormat &separator)
{
    const QVariant stored = separator.property(TerminatorProperty);
    if (!stored.isValid())
        return;
    format.setProperty(TerminatorProperty, stored.typeId() == QMetaType::QVariantList ? stored.toList().value(0).toString() : stored.toString());
}

namespace {
// The document whose root frame's margins are being set: only ever touched on the thread that
// shows the document, and set only for the length of the call.
thread_local const QTextDocument *g_settingFrame = nullptr;
}  // namespace

void setFrameMargins(QTextDocument &document, double horizontal, double vertical)
{
    QTextFrameFormat format = document.rootFrame()->frameFormat();
    if (format.leftMargin() == horizontal && format.rightMargin() == horizontal && format.topMargin() == vertical
        && format.bottomMargin() == vertical)
        return;
    format.setLeftMargin(horizontal);
    format.setRightMargin(horizontal);
    format.setTopMargin(vertical);
    format.setBottomMargin(vertical);
    const QTextDocument *outer = std::exchange(g_settingFrame, &document);
    document.rootFrame()->setFrameFormat(format);
    g_settingFrame = outer;
}

bool isReportingFrameChange(const QTextDocument &document)
{
    return g_settingFrame == &document;
}

namespace {
// The document emptied, its one block in the plain paragraph format, and a cursor in it.
QTextCursor emptied(QTextDocument &document)
{
    document.clear();
    QTextCursor cursor(&document);
    cursor.setBlockFormat(blockFormat(std::nullopt));
    return cursor;
}
}  // namespace

void setDocumentText(QTextDocument &document, const AttributedString &text)
{
    QTextCursor cursor = emptied(document);
    insertText(cursor, text);
}

qsizetype pieceEnd(const QString &string, qsizetype from, qsizetype atLeast)
{
    from = std::clamp<qsizetype>(from, 0, string.size());
    // A piece ends after a line feed or a paragraph separator, never inside a CR LF pair: the next
    // piece then starts a paragraph of its own, with its own style.
    qsizetype end = std::min<qsizetype>(from + std::max<qsizetype>(atLeast, 1), string.size());
    while (end < string.size() && string.at(end - 1) != u'\n' && string.at(end - 1) != QChar(0x2029))
        ++end;
    return end;
}

qsizetype appendParagraphs(QTextDocument &document, const AttributedString &text, qsizetype from, qsizetype atLeast)
{
    const QString &string = text.string();
    from = std::clamp<qsizetype>(from, 0, string.size());
    const qsizetype end = pieceEnd(string, from, atLeast);
    QTextCursor cursor = from == 0 ? emptied(document) : QTextCursor(&document);
    cursor.movePosition(QTextCursor::End);
    if (from == 0 && end == string.size())
        insertText(cursor, text);
    else
        insertText(cursor, text.substring(Range{from, end - from}));
    return end;
}

namespace {
// The characters of `block` at document positions [from, to), without its terminator.
void appendCharacters(AttributedString &result, const QTextBlock &block, int from, int to, std::optional<LastRead> *last = nullptr)
{
    const QTextBlockFormat format = block.blockFormat();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const int start = std::max(fragment.position(), from);
        const int end = std::min(fragment.position() + fragment.length(), to);
        if (fragment.position() >= to)
            break;
        if (start >= end)
            continue;
        const QTextCharFormat charFormat = fragment.charFormat();
        QString fragmentText = fragment.text();
        if (start > fragment.position() || end < fragment.position() + fragment.length())
            fragmentText = fragmentText.mid(start - fragment.position(), end - start);
        if (const auto original = stored<int>(charFormat, OriginalCharacterProperty); original && isFrameCharacter(QChar(char16_t(*original))))
            fragmentText.replace(QChar(QChar::ReplacementCharacter), QChar(char16_t(*original)));
        if (!last) {
            result.append(fragmentText, attributes(charFormat, format));
            continue;
        }
        if (!*last || (*last)->charFormat != charFormat || (*last)->blockFormat != format)
            *last = LastRead{charFormat, format, attributes(charFormat, format)};
        result.append(fragmentText, (*last)->attributes);
    }
}

// One paragraph and its terminator, as the document holds them.
void appendBlock(AttributedString &result, const QTextBlock &block)
{
    appendCharacters(result, block, block.position(), std::numeric_limits<int>::max());
    const QTextBlockFormat format = block.blockFormat();
    const QTextBlock next = block.next();
    if (!next.isValid())
        return;
    const QTextCharFormat separator = next.charFormat();
    const QVariant stored = separator.property(TerminatorProperty);
    const QVariantList pair = stored.typeId() == QMetaType::QVariantList ? stored.toList() : QVariantList{};
    const QVariant lineFeed = pair.size() == 2 ? pair.at(1) : QVariant();
    QString terminator = pair.size() == 2 ? pair.at(0).toString() : separator.stringProperty(TerminatorProperty);
    if (terminator != QLatin1String("\r") && terminator != QLatin1String("\r\n") && terminator != QString(QChar(0x2029)))
        terminator = QStringLiteral("\n");
    if (terminator.size() == 2 && lineFeed.canConvert<QTextFormat>()) {
        result.append(QStringLiteral("\r"), attributes(separator, format));
        result.append(QStringLiteral("\n"), attributes(lineFeed.value<QTextFormat>().toCharFormat(), format));
    } else {
        result.append(terminator, attributes(separator, format));
    }
}
}  // namespace

AttributedString attributedString(const QTextDocument &document)
{
    AttributedString result;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        appendBlock(result, block);
    return result;
}

AttributedString charactersInParagraph(const QTextDocument &document, int from, int to, std::optional<LastRead> *last)
{
    const QTextBlock block = document.findBlock(std::max(from, 0));
    if (!block.isValid() || to <= from || to > block.position() + block.length() - 1)
        return {};
    AttributedString characters;
    appendCharacters(characters, block, from, to, last);
    return characters;
}

AttributedString attributedString(const QTextDocument &document, int from, int to)
{
    // Only the paragraphs that hold the range are read.
    QTextBlock block = document.findBlock(std::max(from, 0));
    if (!block.isValid() || to <= from)
        return {};
    const int start = block.position();
    AttributedString paragraphs;
    for (; block.isValid() && block.position() < to; block = block.next())
        appendBlock(paragraphs, block);
    // The range counts document positions; the paragraphs may have CR LF ends of two characters.
    const LineEndPairs pairs(paragraphs.string());
    const qsizetype first = pairs.textPosition(from - start);
    return paragraphs.substring(Range{first, pairs.textPosition(to - start) - first});
}

}  // namespace Inkbay::RichText::DocumentBridge
