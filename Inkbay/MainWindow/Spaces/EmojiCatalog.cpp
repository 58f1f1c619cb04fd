#include "Inkbay/MainWindow/Spaces/EmojiCatalog.h"

#include <QFile>
#include <QStringDecoder>

namespace Inkbay::MainWindow::EmojiCatalog {

namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// Cuts at every line break (a CR LF pair counts once, which dropping empty lines already gives).
QList<QStringView> lines(QStringView text)
{
    QList<QStringView> result;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLineBreak(text[i])) {
            if (i > start)
                result.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    return result;
}

// Splits at spaces into at most three pieces, empty pieces dropped; the third is the rest of the text
// after the space that ended the second, kept as it is (inner and leading spaces stay).
QList<QStringView> threePieces(QStringView text)
{
    QList<QStringView> pieces;
    qsizetype position = 0;
    while (pieces.size() < 2 && position <= text.size()) {
        const qsizetype space = text.indexOf(QLatin1Char(' '), position);
        const qsizetype end = space < 0 ? text.size() : space;
        if (end > position)
            pieces.append(text.mid(position, end - position));
        if (space < 0)
            return pieces;
        position = space + 1;
    }
    if (pieces.size() == 2 && position < text.size())
        pieces.append(text.mid(position));
    return pieces;
}

}  // namespace

QString resourcePath() { return QStringLiteral(":/Inkbay/Emoji/emoji-test-17.txt"); }

QList<EmojiCatalogEntry> parse(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return {};

    static const QString groupPrefix = QStringLiteral("# group: ");
    static const QString fullyQualified = QStringLiteral("; fully-qualified");
    QList<EmojiCatalogEntry> entries;
    QString group;
    for (QStringView line : lines(text)) {
        if (line.startsWith(groupPrefix)) {
            group = line.mid(groupPrefix.size()).toString();
            continue;
        }
        if (!line.contains(fullyQualified))
            continue;
        const qsizetype comment = line.indexOf(QLatin1String("# "));
        if (comment < 0)
            continue;
        const QList<QStringView> pieces = threePieces(line.mid(comment + 2));
        if (pieces.size() != 3 || !pieces[1].startsWith(QLatin1Char('E')))
            continue;
        entries.append({pieces[0].toString(), pieces[2].toString(), group});
    }
    return entries;
}

QList<EmojiCatalogEntry> load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

const QList<EmojiCatalogEntry> &entries()
{
    static const QList<EmojiCatalogEntry> catalogue = load(resourcePath());
    return catalogue;
}

}  // namespace Inkbay::MainWindow::EmojiCatalog
