#pragma once

// The document filling as it was before runs found their formats by the objects they share and
// pieces went to the document through one buffer: kept here unchanged so that tests can compare the
// documents both build from any text.

#include "Inkbay/RichText/DocumentBridge.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QMultiHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <bit>

namespace EditorTest::FillBefore {

using namespace Inkbay::RichText;
using DocumentBridge::charFormat;

// The bridge's own properties for paragraph ends and frame characters.
constexpr int TerminatorProperty = QTextFormat::UserProperty + 14;
constexpr int OriginalCharacterProperty = QTextFormat::UserProperty + 15;

inline bool isParagraphEnd(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2029);
}

inline bool isFrameCharacter(QChar c)
{
    return c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

inline QString resourceName(const Attachment &attachment)
{
    return QStringLiteral("inkbay-attachment:") + QString::fromLatin1(QUrl::toPercentEncoding(attachment.fileName));
}

// Gives the document a picture to draw for an image attachment. The size is checked before
// decoding, so a hostile image cannot make us allocate without limit.
inline void addAttachmentResource(QTextDocument &document, const Attachment &attachment)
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

inline size_t roughKey(const Attributes &a)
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
inline void knowHash(const Format &format)
{
    static const Format other = [] {
        Format f;
        f.setProperty(QTextFormat::FontWeight, 1);
        return f;
    }();
    (void)(format == other);
}

// The formats of one text's runs while it is inserted. A note repeats a handful of attribute sets
// over thousands of runs: each distinct set becomes a format once, and every run that has it
// hands the document that same format, which the document then finds without hashing it again.
class RunFormats {
public:
    explicit RunFormats(const AttributedString &text) : m_runs(text.runs()), m_formatOfRun(text.runs().size(), -1)
    {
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
            const size_t key = roughKey(a);
            for (auto it = m_byKey.constFind(key); it != m_byKey.constEnd() && it.key() == key; ++it) {
                if (m_formats.at(*it).first == a) {
                    index = *it;
                    break;
                }
            }
            if (index < 0) {
                index = m_formats.size();
                m_formats.append({a, charFormat(a)});
                knowHash(m_formats.constLast().second);
                m_byKey.insert(key, index);
                m_stored.append(false);
            }
        }
        return m_formats.at(index).second;
    }

    // Once the document holds a run's format, its own copy of it is handed back for the runs that
    // follow: the document recognises its own copy at once, where an equal format of ours would be
    // compared property by property.
    void keepStored(qsizetype run, const QTextCursor &cursor)
    {
        const qsizetype index = m_formatOfRun.at(run);
        if (index < 0 || m_stored.at(index))
            return;
        m_stored[index] = true;
        const QTextCharFormat stored = cursor.charFormat();
        if (stored == m_formats.at(index).second)
            m_formats[index].second = stored;
    }

    // Paragraph styles take turns (body, list item, quote, code): the few distinct ones are kept.
    const QTextBlockFormat &blockFormat(const std::optional<ParagraphStyle> &style)
    {
        for (qsizetype i = 0; i < m_blocks.size(); ++i) {
            if (m_blocks.at(i).first == style)
                return m_blocks.at(i).second;
        }
        if (m_blocks.size() >= maximumBlockFormats)
            m_blocks.removeFirst();
        m_blocks.append({style, DocumentBridge::blockFormat(style)});
        knowHash(m_blocks.constLast().second);
        return m_blocks.constLast().second;
    }

private:
    const QList<AttributedString::Run> &m_runs;
    QList<qsizetype> m_formatOfRun;
    QList<std::pair<Attributes, QTextCharFormat>> m_formats;
    QList<bool> m_stored;
    QMultiHash<size_t, qsizetype> m_byKey;
    static constexpr qsizetype maximumBlockFormats = 32;
    QList<std::pair<std::optional<ParagraphStyle>, QTextBlockFormat>> m_blocks;
    qsizetype m_hint = 0;
};


inline void insertText(QTextCursor &cursor, const AttributedString &text)
{
    cursor.beginEditBlock();
    if (cursor.hasSelection())
        cursor.removeSelectedText();
    QTextDocument *document = cursor.document();
    const QString &string = text.string();
    RunFormats formats(text);
    if (!string.isEmpty() && cursor.block().length() == 1)
        cursor.setBlockFormat(formats.blockFormat(formats.attributes(formats.runAt(0)).paragraphStyle));
    const QList<AttributedString::Run> &runs = text.runs();
    qsizetype at = 0;
    while (at <= string.size()) {
        qsizetype end = at;
        while (end < string.size() && !isParagraphEnd(string.at(end)))
            ++end;
        for (qsizetype run = at < end ? formats.runAt(at) : runs.size(); run < runs.size() && runs.at(run).range.location < end; ++run) {
            if (runs.at(run).attributes.attachment && document)
                addAttachmentResource(*document, *runs.at(run).attributes.attachment);
            const QTextCharFormat &format = formats.format(run);
            const qsizetype runEnd = std::min(runs.at(run).range.end(), end);
            qsizetype from = std::max(runs.at(run).range.location, at);
            for (qsizetype i = from; i <= runEnd; ++i) {
                if (i < runEnd && !isFrameCharacter(string.at(i)))
                    continue;
                if (i > from) {
                    cursor.insertText(string.mid(from, i - from), format);
                    formats.keepStored(run, cursor);
                }
                if (i < runEnd) {
                    QTextCharFormat stand = format;
                    stand.setProperty(OriginalCharacterProperty, int(string.at(i).unicode()));
                    cursor.insertText(QString(QChar(QChar::ReplacementCharacter)), stand);
                }
                from = i + 1;
            }
        }
        if (end >= string.size())
            break;
        const qsizetype terminatorLength = string.at(end) == u'\r' && end + 1 < string.size() && string.at(end + 1) == u'\n' ? 2 : 1;
        // The separator carries its own character attributes; the new block takes the style of
        // the paragraph that starts after it.
        const qsizetype separatorRun = formats.runAt(end);
        const qsizetype after = end + terminatorLength;
        const std::optional<ParagraphStyle> &next = formats.attributes(after < string.size() ? formats.runAt(after) : separatorRun).paragraphStyle;
        const QTextBlockFormat &block = formats.blockFormat(next);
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
    cursor.endEditBlock();
}

inline void setDocumentText(QTextDocument &document, const AttributedString &text)
{
    document.clear();
    QTextCursor cursor(&document);
    cursor.setBlockFormat(DocumentBridge::blockFormat(std::nullopt));
    insertText(cursor, text);
}

}  // namespace EditorTest::FillBefore
