/*
 * Pins down how emoji data text becomes catalogue entries and how the bundled list is shared.
 * Small byte strings go through parse and come back as emoji, name and group in file order, while
 * load is tried on a path with no file. The bundled resource is hashed first and its parsed list
 * examined afterwards. Digest, entry count and first entry all describe the same data, so
 * replacing that file means updating them together.
 */
#include "Inkbay/MainWindow/Spaces/EmojiCatalog.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

using namespace Inkbay::MainWindow;

namespace {

QByteArray utf8(const char *text) { return QByteArray(text); }

// An empty expected list means that the text is accepted but yields no entry.
struct ParseCase {
    const char *what;
    QByteArray file;
    QList<EmojiCatalogEntry> expected;
};

}  // namespace

TEST(EmojiCatalog, ParsesTheFullyQualifiedLinesOfEachGroup)
{
    const QString grinning = QString::fromUtf8("\U0001F600");
    // The name is what follows one space after the version token: two spaces after E1.0 leave one
    // at the front of the name, and inner double spaces survive. The group comes from the latest
    // group line and is empty before the first. A line feed, a lone carriage return and U+2028
    // each end a line.
    const QList<ParseCase> cases = {
        {"a data line under its group",
         utf8("# group: Smileys & Emotion\n1F600 ; fully-qualified # \U0001F600 E1.0 grinning face\n"),
         {{grinning, "grinning face", "Smileys & Emotion"}}},
        {"a line before any group", utf8("1F600 ; fully-qualified # \U0001F600 E1.0 grinning face\n"),
         {{grinning, "grinning face", ""}}},
        {"components, minimally-qualified and unqualified lines are left out",
         utf8("# group: Component\n1F3FB ; component # \U0001F3FB E1.0 light skin tone\n"
              "# group: Smileys & Emotion\n263A ; unqualified # \u263A E0.6 smiling face\n"
              "1F636 200D 1F32B ; minimally-qualified # \U0001F636\u200D\U0001F32B E13.1 face in clouds\n"),
         {}},
        {"a subgroup line keeps the group",
         utf8("# group: Animals & Nature\n# subgroup: animal-mammal\n1F435 ; fully-qualified # \U0001F435 E0.6 monkey face\n"),
         {{QString::fromUtf8("\U0001F435"), "monkey face", "Animals & Nature"}}},
        {"a comment without a version token", utf8("1F600 ; fully-qualified # \U0001F600 grinning face\n"), {}},
        {"a comment too short", utf8("1F600 ; fully-qualified # \U0001F600 E1.0\n"), {}},
        {"no comment mark", utf8("1F600 ; fully-qualified \U0001F600 E1.0 grinning face\n"), {}},
        {"spaces inside and after the version", utf8("1F600 ; fully-qualified # \U0001F600 E1.0  grinning  face\n"),
         {{grinning, " grinning  face", ""}}},
        {"a group line keeps its trailing space", utf8("# group: Flags \n1F3C1 ; fully-qualified # \U0001F3C1 E0.6 chequered flag\n"),
         {{QString::fromUtf8("\U0001F3C1"), "chequered flag", "Flags "}}},
        {"carriage returns with line feeds", utf8("# group: Smileys & Emotion\r\n1F600 ; fully-qualified # \U0001F600 E1.0 grinning face\r\n"),
         {{grinning, "grinning face", "Smileys & Emotion"}}},
        {"lone carriage returns and a line separator",
         utf8("# group: Smileys & Emotion\r1F600 ; fully-qualified # \U0001F600 E1.0 grinning face\u2028"
              "1F603 ; fully-qualified # \U0001F603 E0.6 grinning face with big eyes"),
         {{grinning, "grinning face", "Smileys & Emotion"},
          {QString::fromUtf8("\U0001F603"), "grinning face with big eyes", "Smileys & Emotion"}}},
        {"bytes that are not UTF-8", utf8("# group: Flags\n1F3C1 ; fully-qualified # \xff\xfe E0.6 flag\n"), {}},
    };
    for (const ParseCase &c : cases)
        EXPECT_EQ(EmojiCatalog::parse(c.file), c.expected) << c.what;
}

TEST(EmojiCatalog, AMissingFileGivesNothing)
{
    // A fresh directory guarantees that the path names no file, whatever the machine holds.
    QTemporaryDir dir;
    EXPECT_TRUE(EmojiCatalog::load(dir.filePath(QStringLiteral("emoji-test-17.txt"))).isEmpty());
}

TEST(EmojiCatalog, TheShippedFileIsTheUnicodeDataAndIsParsedOnceForEveryThread)
{
    QFile file(EmojiCatalog::resourcePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The digest covers the raw bytes, so even a change of line endings in the resource fails
    // here.
    EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex(),
              QByteArray("1d8a944f88d7952f7ef7c5167fef3c67995bcae24543949710231b03a201acda"));

    // Each thread writes only its own slot, so the array needs no lock; the slots are read after
    // the joins.
    const QList<EmojiCatalogEntry> *seen[4] = {};
    std::thread threads[4];
    for (int i = 0; i < 4; ++i)
        threads[i] = std::thread([&seen, i] { seen[i] = &EmojiCatalog::entries(); });
    for (auto &t : threads)
        t.join();
    // Comparing addresses instead of contents proves that one list is shared, since two separate
    // parses could be equal.
    for (const auto *entries : seen)
        EXPECT_EQ(entries, &EmojiCatalog::entries());

    const auto &entries = EmojiCatalog::entries();
    EXPECT_EQ(entries.size(), 3944);
    EXPECT_EQ(entries.first(), (EmojiCatalogEntry{QString::fromUtf8("\U0001F600"), "grinning face", "Smileys & Emotion"}));
    // The assertion ends the test at the first bad entry, which avoids thousands of repeated
    // failures.
    for (const auto &entry : entries)
        ASSERT_NE(entry.group, QStringLiteral("Component"));
}
