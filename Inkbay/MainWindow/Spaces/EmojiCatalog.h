#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Inkbay::MainWindow {

// One fully-qualified emoji of the Unicode emoji test data, with its short name and its group.
struct EmojiCatalogEntry {
    QString emoji;
    QString name;
    QString group;

    QString id() const { return emoji; }
    friend bool operator==(const EmojiCatalogEntry &, const EmojiCatalogEntry &) = default;
};

// Every emoji the icon picker offers beyond its curated table, in the order of the data file.
namespace EmojiCatalog {
// The shipped data file (a Qt resource of the design library).
QString resourcePath();
// The shipped file, read and parsed once on first use; any thread may ask, later calls wait for the
// one parse. A missing or non-UTF-8 file gives an empty catalogue that stays empty for the run.
const QList<EmojiCatalogEntry> &entries();

// The parse itself, for the shipped file and for fixtures: bytes that are not UTF-8 give nothing.
QList<EmojiCatalogEntry> parse(const QByteArray &bytes);
// Reads and parses a file; a missing or unreadable one gives nothing.
QList<EmojiCatalogEntry> load(const QString &path);
}  // namespace EmojiCatalog

}  // namespace Inkbay::MainWindow
