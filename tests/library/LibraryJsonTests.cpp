/*
 * Checks how libraries, notes and manifests are turned into JSON and back, and that starter notes
 * and list markers are handled as expected. The first tests go through the whole-library form,
 * where one bad value refuses the entire library. The record tests concern two readers of the same
 * bytes: a direct one, which may decline, and one through a JSON document, which settles what was
 * declined. They compare both with each other and with decode, which must give the document's
 * result or fail as it does. Rows that the direct reader should decline are as important as those
 * it should take.
 */
#include "Inkbay/Library/LibraryRecords.h"
#include "Inkbay/Library/NoteRecordReader.h"
#include "Inkbay/Library/LibraryTypes.h"
#include "Inkbay/Library/StarterNotes.h"
#include "Inkbay/Platform/Identifiers.h"
#include "Inkbay/Platform/Json.h"
#include "Inkbay/Platform/JsonText.h"
#include "Inkbay/Library/NoteBlockPatterns.h"
#include "TableRows.h"

#include <QJsonDocument>

#include <cmath>
#include <optional>

#include <gtest/gtest.h>

using namespace Inkbay;

namespace {
const char *const noteID = "6F1C2A9E-0B3D-4C5E-8F7A-1B2C3D4E5F60";
// Made of digits only, so comparing it with written text does not depend on the letter case in
// which ids are written.
const char *const spaceID = "11111111-2222-4333-8444-555555555555";

// Two steps can fail here: parsing the bytes, and reading the library's fields from the parsed
// object.
Library decode(const QByteArray &json) { return Library::fromJson(Json::parseObject(json)); }
QJsonObject reencode(const QByteArray &json) { return decode(json).toJson(); }
}  // namespace

TEST(LibraryJson, MinimalLibraryDecodesWithDefaults)
{
    const Library lib = decode(R"({"version":3,"spaces":[]})");
    EXPECT_EQ(lib.version, 3);
    EXPECT_TRUE(lib.spaces.isEmpty());
    EXPECT_FALSE(lib.selectedSpace.has_value());
    EXPECT_TRUE(lib.trashedNotes.isEmpty());
    EXPECT_TRUE(lib.trashedSpaces.isEmpty());
    const QJsonObject out = lib.toJson();
    // A missing selection is left out of the output, not written as null, whereas the empty trash
    // lists are written although the input lacked them.
    EXPECT_FALSE(out.contains(QStringLiteral("selectedSpace")));
    EXPECT_TRUE(out.value(QStringLiteral("trashedNotes")).isArray());
    EXPECT_TRUE(out.value(QStringLiteral("trashedSpaces")).isArray());
}

TEST(LibraryJson, AbsentOptionalKeysTakeDefaultsAndWriteBack)
{
    // The one id fills every place, since only the presence of keys matters here. The two trashed
    // spaces differ in "isArchived": absent in the first, false in the second.
    const QByteArray json = QStringLiteral(R"({"version":3,"selectedSpace":"%1","spaces":[{"id":"%1","name":"Work"}],
        "trashedSpaces":[{"id":"%1","name":"Old","sourceIndex":2,"deletedAt":5.5},
                         {"id":"%1","name":"Arch","sourceIndex":0,"deletedAt":6,"isArchived":false}]})")
                                .arg(QLatin1String(spaceID)).toUtf8();
    const Library lib = decode(json);
    ASSERT_EQ(lib.spaces.size(), 1);
    const Space &space = lib.spaces[0];
    EXPECT_FALSE(space.icon.has_value());
    EXPECT_TRUE(space.notes.isEmpty());
    EXPECT_TRUE(space.groups.isEmpty());
    EXPECT_FALSE(space.isArchived);

    const QJsonObject out = lib.toJson();
    const QJsonObject spaceOut = out[QStringLiteral("spaces")].toArray()[0].toObject();
    EXPECT_FALSE(spaceOut.contains(QStringLiteral("icon")));
    EXPECT_EQ(spaceOut[QStringLiteral("notes")], QJsonArray());
    EXPECT_EQ(spaceOut[QStringLiteral("groups")], QJsonArray());
    // An ordinary space writes its default, unlike a trashed one, where absent and false are kept
    // apart.
    EXPECT_EQ(spaceOut[QStringLiteral("isArchived")], false);
    EXPECT_EQ(out[QStringLiteral("selectedSpace")].toString(), QLatin1String(spaceID));

    // A trashed space keeps "isArchived" only when it was present.
    const QJsonArray trashed = out[QStringLiteral("trashedSpaces")].toArray();
    EXPECT_FALSE(trashed[0].toObject().contains(QStringLiteral("isArchived")));
    EXPECT_EQ(trashed[1].toObject()[QStringLiteral("isArchived")], false);
}

TEST(LibraryJson, NoteFieldsRoundTrip)
{
    // The first note has a null rich text, which must read as none. The second carries the
    // deferred fields, which describe the state in memory and must be ignored when read from JSON.
    const QByteArray json = QStringLiteral(R"({"version":3,"spaces":[{"id":"%2","name":"S","notes":[
        {"id":"%1","text":"hello","richText":null,"updatedAt":799000000.123},
        {"id":"%2","text":"x","richText":"e1xydGYxfQ==","imageOriginals":{"abc":"AAE="},"updatedAt":1,
         "deferredRichTextByteCount":9,"deferredImageIDs":["abc"],
         "appearance":{"fontStyle":"didot"}}]}]})")
                                .arg(QLatin1String(noteID), QLatin1String(spaceID)).toUtf8();
    const Library lib = decode(json);
    const Note &plain = lib.spaces[0].notes[0];
    EXPECT_EQ(plain.id, QUuid::fromString(QLatin1String(noteID)));
    EXPECT_FALSE(plain.richText.has_value());
    EXPECT_TRUE(plain.imageOriginals.isEmpty());
    EXPECT_EQ(plain.appearance, NoteAppearance());
    // Compared exactly, not within a tolerance: a time that changed by a rounding error would make
    // an untouched note look edited.
    EXPECT_EQ(plain.updatedAt.seconds, 799000000.123);

    const Note &rich = lib.spaces[0].notes[1];
    EXPECT_EQ(rich.richText, QByteArray("{\\rtf1}"));
    // The length is given because the first byte is zero; without it the literal would end there
    // and compare as empty.
    EXPECT_EQ(rich.imageOriginals.value(QStringLiteral("abc")), QByteArray("\0\1", 2));
    EXPECT_FALSE(rich.hasDeferredContent());  // never read from files
    NoteAppearance didot;
    didot.fontStyle = NoteFontStyle::didot;
    EXPECT_EQ(rich.appearance, didot);

    const QJsonObject noteOut = lib.toJson()[QStringLiteral("spaces")].toArray()[0].toObject()[QStringLiteral("notes")]
                                    .toArray()[1].toObject();
    EXPECT_EQ(noteOut[QStringLiteral("id")].toString(), QLatin1String(spaceID));
    EXPECT_EQ(noteOut[QStringLiteral("richText")].toString(), QStringLiteral("e1xydGYxfQ=="));
    EXPECT_EQ(noteOut[QStringLiteral("imageOriginals")].toObject()[QStringLiteral("abc")].toString(), QStringLiteral("AAE="));
    EXPECT_FALSE(noteOut.contains(QStringLiteral("deferredRichTextByteCount")));
    // One appearance key was read, but nine are written: the output spells out the defaults as
    // well.
    EXPECT_EQ(noteOut[QStringLiteral("appearance")].toObject().size(), 9);
    // Written, read and written again, the library must not change; a field lost by either
    // direction would show here.
    EXPECT_EQ(Library::fromJson(lib.toJson()).toJson(), lib.toJson());
}

TEST(LibraryJson, OneBadValueFailsTheWholeLibrary)
{
    struct Case { const char *what; const char *note; };
    // Each row has one fault in an otherwise complete note. The id gets an extra character, "abc"
    // is not a whole number of Base64 groups, and "*" is no Base64 character. Skipping a bad note
    // instead of throwing would lose it at the next save.
    const Case cases[] = {
        {"missing updatedAt", R"({"id":"%1","text":"a"})"},
        {"missing text", R"({"id":"%1","updatedAt":1})"},
        {"text of wrong type", R"({"id":"%1","text":5,"updatedAt":1})"},
        {"malformed id", R"({"id":"%1x","text":"a","updatedAt":1})"},
        {"bad Base64", R"({"id":"%1","text":"a","richText":"abc","updatedAt":1})"},
        {"bad image Base64", R"({"id":"%1","text":"a","imageOriginals":{"k":"*"},"updatedAt":1})"},
        {"unknown font style", R"({"id":"%1","text":"a","updatedAt":1,"appearance":{"fontStyle":"comic"}})"},
        {"appearance number of wrong type", R"({"id":"%1","text":"a","updatedAt":1,"appearance":{"lineHeight":"2"}})"},
    };
    for (const Case &c : cases) {
        // The id goes into the note first, then the finished note goes into the library text.
        const QString note = QString::fromLatin1(c.note).arg(QLatin1String(noteID));
        const QByteArray json = QStringLiteral(R"({"version":3,"spaces":[{"id":"%1","name":"S","notes":[%2]}]})")
                                    .arg(QLatin1String(spaceID), note).toUtf8();
        EXPECT_THROW(decode(json), JsonDecodeError) << c.what;
    }
    // An unknown icon kind fails its space, and so the library.
    EXPECT_THROW(decode(QStringLiteral(R"({"version":3,"spaces":[{"id":"%1","name":"S","icon":{"kind":"image","value":"x"}}]})")
                            .arg(QLatin1String(spaceID)).toUtf8()),
                 JsonDecodeError);
    // Version and spaces have no defaults: without either key the library is refused.
    EXPECT_THROW(decode(R"({"spaces":[]})"), JsonDecodeError);
    EXPECT_THROW(decode(R"({"version":3})"), JsonDecodeError);
}

TEST(LibraryJson, VersionPassesThroughUnchanged)
{
    // Reading neither refuses nor raises a version other than 3, so code that looks at it later
    // sees the number that was stored.
    EXPECT_EQ(reencode(R"({"version":7,"spaces":[]})")[QStringLiteral("version")].toInteger(), 7);
    EXPECT_EQ(reencode(R"({"version":1,"spaces":[]})")[QStringLiteral("version")].toInteger(), 1);
}

TEST(LibraryJson, GroupsAndTrashedNotesRoundTrip)
{
    Library lib = Library::makeDefault(QUuid::fromString(QLatin1String(spaceID)));
    Note note = Note::make(QUuid::fromString(QLatin1String(noteID)), Timestamp{42.25});
    // The group refers to the note by id alone; the note itself is in the trash. The reader must
    // keep such an id and not drop it for lack of a note in the space.
    lib.spaces[0].groups.append(NoteGroup{QUuid::fromString(QLatin1String(spaceID)), QStringLiteral("G"), {note.id}, true});
    lib.trashedNotes.append(TrashedNote{note, lib.spaces[0].id, QStringLiteral("Your space"), 3, Timestamp{50}});
    // Goes through actual bytes, so the writer and parser of the text are tested along with the
    // conversion to objects.
    const Library back = Library::fromJson(Json::parseObject(Json::write(lib.toJson())));
    EXPECT_EQ(back.toJson(), lib.toJson());
    EXPECT_EQ(back.spaces[0].groups[0].noteIDs, QList<QUuid>{note.id});
    EXPECT_TRUE(back.spaces[0].groups[0].isCollapsed);
    EXPECT_EQ(back.trashedNotes[0].sourceNoteIndex, 3);
    EXPECT_EQ(back.spaces[0].icon, (SpaceIcon{SpaceIcon::Kind::emoji, QStringLiteral("🚀")}));
}

TEST(StarterNotes, TwoNotesWithFixedIdsNewestFirst)
{
    // A fixed clock makes the times exact: the first note gets 1000 and the second 999, so sorting
    // by time keeps their order.
    const auto clock = [] { return Timestamp{1000}; };
    const Library a = StarterNotes::library(clock);
    const Library b = StarterNotes::library(clock);
    ASSERT_EQ(a.spaces.size(), 1);
    // Two libraries made alike have different space ids, but their notes keep fixed ones. The
    // checks below look at one note in each library.
    EXPECT_NE(a.spaces[0].id, b.spaces[0].id);
    EXPECT_EQ(a.selectedSpace, a.spaces[0].id);
    ASSERT_EQ(a.spaces[0].notes.size(), 2);
    EXPECT_EQ(a.spaces[0].notes[0].id, StarterNotes::introID());
    EXPECT_EQ(b.spaces[0].notes[1].id, QUuid::fromString(QStringLiteral("AC7D61D0-8085-4FD2-BA3F-6E03B942E003")));
    EXPECT_EQ(a.spaces[0].notes[0].updatedAt, Timestamp{1000});
    EXPECT_EQ(a.spaces[0].notes[1].updatedAt, Timestamp{999});
    EXPECT_TRUE(a.spaces[0].notes[0].text.startsWith(QStringLiteral("Start here\n\nWrite a thought")));
    EXPECT_EQ(a.spaces[0].notes[0].text.count(QLatin1Char('\n')), 6);
    EXPECT_EQ(a.spaces[0].notes[1].text.count(QLatin1Char('\n')), 8);
    EXPECT_FALSE(a.spaces[0].notes[1].text.endsWith(QLatin1Char('\n')));
    // The shortcut lines name keys as the menus and settings do.
    EXPECT_EQ(a.spaces[0].notes[1].text,
              QStringLiteral("Shortcuts worth remembering\n\n"
                             "Alt+S  Show or hide Quillnest\n"
                             "Ctrl+N  New note\n"
                             "Ctrl+F  Search all spaces\n"
                             "Esc  Back to the list\n"
                             "Ctrl+Alt+← / Ctrl+Alt+→  Switch spaces\n\n"
                             "Shortcuts can be changed in Settings → Keyboard. Double-press Ctrl is off by default."));
    EXPECT_FALSE(a.spaces[0].notes[0].richText.has_value());
}

TEST(NoteBlockPatterns, MeaningfulText)
{
    struct Case { const char *text; bool meaningful; };
    // Lines that hold nothing but a bullet, a box, a slash or number markers count as empty, even
    // "2.3.", which is two markers in a row. A digit without its dot, two slashes, or a character
    // straight after the bullet is text.
    const Case cases[] = {
        {"", false}, {"\n", false}, {"• \n☐ \n/\n1.", false}, {"☑\n  \n2.3.", false},
        {"1. a", true}, {"  x", true}, {"3", true}, {"1.2", true}, {"//", true}, {"•x", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NoteBlockPatterns::hasMeaningfulText(QString::fromUtf8(c.text)), c.meaningful) << c.text;
}

// Note records are written directly; what they hold must be exactly the JSON value of their fields,
// whatever the text holds.
TEST(LibraryRecords, NoteRecordsAreTheJsonOfTheirFields)
{
    const QString texts[] = {
        QString(), QStringLiteral("plain"), QStringLiteral("quote \" backslash \\ slash /"),
        QStringLiteral("line\nbreak\r\ttab\b\f"), QString(QChar(0)) + QStringLiteral("nul") + QChar(0x1F) + QChar(0x7F),
        QStringLiteral("café ß 日本 \U0001F600 \u2028"),
    };
    // Includes a fraction with no exact binary form, a value large enough for an exponent and the
    // smallest positive double, so shortened number output would show as a difference.
    const double numbers[] = {0, 1, -0.5, 0.1, 15.25, 700000000.123456789, 1e21, 5e-324};
    int round = 0;
    for (const QString &text : texts) {
        for (double number : numbers) {
            LibraryRecords::NoteRecord record;
            record.id = QUuid::createUuid();
            record.text = text;
            record.updatedAt = Timestamp{number};
            record.appearance.lineHeight = number;
            // Raised once per record, over 6 texts and 8 numbers: font sizes run from 12 to 59, so
            // no two records in a row have the same appearance. A remembered appearance could
            // otherwise hide a mistake.
            record.appearance.fontSize = 12 + round++;
            record.appearance.fontStyle = NoteFontStyle::mono;
            // Uses the count after its increase above, so the flag alternates, starting with true.
            record.appearance.usesRurerTypography = round % 2;
            // The text is part of a key as well, since keys need the same escaping as values.
            record.imageAssets = {{text + QStringLiteral("id"), QStringLiteral("ab")}, {QStringLiteral("B"), QStringLiteral("cd")}};
            QJsonObject assets;
            for (auto it = record.imageAssets.cbegin(); it != record.imageAssets.cend(); ++it)
                assets.insert(it.key(), it.value());
            // What the generic writer makes of the same fields, read back.
            const QJsonObject fields{{QStringLiteral("id"), uuidText(record.id)},
                                       {QStringLiteral("text"), text},
                                       {QStringLiteral("updatedAt"), number},
                                       {QStringLiteral("appearance"), record.appearance.toJson()},
                                       {QStringLiteral("imageAssets"), assets}};
            // Sent through text and back, so that both sides of the comparison are parsed values
            // and differences in spacing or number style do not count.
            const QJsonObject expected = QJsonDocument::fromJson(QJsonDocument(fields).toJson()).object();
            QJsonParseError error;
            const QJsonDocument written = QJsonDocument::fromJson(record.encode(), &error);
            ASSERT_EQ(error.error, QJsonParseError::NoError) << record.encode().toStdString();
            EXPECT_EQ(written.object(), expected) << record.encode().toStdString();
            const LibraryRecords::NoteRecord back = LibraryRecords::NoteRecord::decode(record.encode());
            EXPECT_EQ(back.text, text);
            EXPECT_EQ(back.updatedAt, record.updatedAt);
            EXPECT_EQ(back.appearance, record.appearance);
            EXPECT_EQ(back.imageAssets, record.imageAssets);
        }
    }
    // JSON has no way to write infinity, so encoding must throw and not produce a record that
    // cannot be read again.
    const LibraryRecords::NoteRecord broken{QUuid::createUuid(), QString(), Timestamp{qInf()}, {}, {}};
    EXPECT_THROW(broken.encode(), JsonEncodeError);
}

namespace {
// Field by field, with the sign of zero: the two readers must agree on every bit a note keeps.
void expectSameRecord(const LibraryRecords::NoteRecord &a, const LibraryRecords::NoteRecord &b, const QByteArray &json)
{
    // Zero and minus zero compare as equal, so the sign is checked separately. Letter spacing is
    // compared again below for the same reason, beyond the equality of the appearance.
    const auto same = [](double x, double y) { return x == y && std::signbit(x) == std::signbit(y); };
    EXPECT_EQ(a.id, b.id) << json.toStdString();
    EXPECT_EQ(a.text, b.text) << json.toStdString();
    EXPECT_TRUE(same(a.updatedAt.seconds, b.updatedAt.seconds)) << json.toStdString();
    EXPECT_EQ(a.appearance, b.appearance) << json.toStdString();
    EXPECT_TRUE(same(a.appearance.letterSpacing, b.appearance.letterSpacing)) << json.toStdString();
    EXPECT_EQ(a.imageAssets, b.imageAssets) << json.toStdString();
}
}  // namespace

namespace {
// Bytes to decode, and whether the direct reader takes them (or leaves them to the JSON document).
struct DirectCase {
    QByteArray json;
    // False means only that the direct reader declines. The document may still accept the bytes,
    // so a false row is not necessarily bad JSON.
    bool direct;
};
}  // namespace

// Loading reads each record straight from its bytes and leaves anything unusual to the JSON document:
// whatever the direct reader accepts, the document reads the same; what it declines still loads or
// fails exactly as before.
TEST(LibraryRecords, DirectReaderAgreesWithTheDocumentOrDeclines)
{
    const QByteArray id = "\"6F1C2A9E-0B3D-4C5E-8F7A-1B2C3D4E5F60\"";
    // Each part is inserted as raw JSON, so a row can hold malformed values that a proper writer
    // would not produce. The text argument brings its own quotes.
    const auto record = [&](const QByteArray &text, const QByteArray &updatedAt = "1",
                            const QByteArray &appearance = "{}", const QByteArray &assets = "{}") {
        return "{\"appearance\":" + appearance + ",\"id\":" + id + ",\"imageAssets\":" + assets
            + ",\"text\":" + text + ",\"updatedAt\":" + updatedAt + "}";
    };
    // The numbers cover the edges of the grammar: "-0" must keep its sign, "01" and "1." are not
    // JSON numbers, and "1e999" is beyond the range of a double. Repeated, unknown and missing
    // keys are declined, as is a font size written "14.0". After each decline decode must still
    // agree with the document.
    const DirectCase cases[] = {
        // Read directly.
        {record("\"plain\""), true},
        {record("\"esc \\\" \\\\ \\/ \\b\\f\\n\\r\\t \\u00e9 \\u20AC \\u0000\""), true},
        {record("\"\xF0\x9F\x98\x80 caf\xC3\xA9\""), true},
        {record("\"\"", "-0"), true},
        {record("\"\"", "7.0e2"), true},
        {record("\"\"", "1E-2"), true},
        {record("\"\"", "123456789012345678901234567890"), true},
        {record("\"\"", "1", R"({"fontSize":-3,"fontStyle":"mono","letterSpacing":-0,"usesRurerTypography":true})"), true},
        // Appearances that begin alike, one after another (the reader remembers the last one).
        {record("\"\"", "1", R"({"fontSize":14})"), true},
        {record("\"\"", "1", R"({"fontSize":14})"), true},
        {record("\"\"", "1", R"({"fontSize":140})"), true},
        {record("\"\"", "1", R"({"fontSize":14})"), true},
        {record("\"\"", "1", R"({"fontSize":14,"lineHeight":2})"), true},
        {record("\"\"", "1", R"({"fontSize":14,"lineHeight":null})"), false},
        {record("\"\"", "1", R"({"fontSize":14})"), true},
        {record("\"\"", "1", R"({"fontSize":14.5})"), false},
        {record("\"\"", "1", "{}", R"({"a\u00e9":"x","b":"y"})"), true},
        {" \n{ \"updatedAt\" : 2 , \"text\":\"t\",\"imageAssets\":{},\"id\":" + id + ",\"appearance\":{}}\t ", true},
        // Escapes as the shared lexer reads them, the same as the document: a surrogate pair, and
        // escapes in a key or an id.
        {record("\"\\ud83d\\ude00 pair\""), true},
        {record("\"\"").replace("\"text\"", "\"te\\u0078t\""), true},
        // Declined: the document decides.
        {record("\"\\ud83d lone\""), false},
        {record("\"bad \xC3\x28 utf-8\""), false},
        {record("\"cut \xE2\x82\""), false},
        {record("\"raw\ttab\""), false},
        {record("\"\"", "01"), false},
        {record("\"\"", "1."), false},
        {record("\"\"", "1e999"), false},
        {record("\"\"", "null"), false},
        {record("\"\"", "1", R"({"fontSize":14.0})"), false},
        {record("\"\"", "1", R"({"fontStyle":"nonesuch"})"), false},
        {record("\"\"", "1", R"({"lineHeight":null})"), false},
        {record("\"\"", "1", R"({"lineHeight":1,"lineHeight":2})"), false},
        {record("\"\"", "1", "{}", R"({"k":"a","k":"b"})"), false},
        {record("\"\"") + "x", false},
        {record("\"\"").replace("\"text\"", "\"extra\":1,\"text\""), false},
        {record("\"\"").replace("\"text\":\"\",", ""), false},
        {record("\"\"").replace(id, "\"not an id\""), false},
        {"[]", false},
        {"", false},
    };
    // Copied into a vector, so the generated rows can join the written ones and pass through the
    // same checks.
    std::vector<DirectCase> all(std::begin(cases), std::end(cases));
    // Texts are scanned several bytes at a time: each kind of byte at every offset around those steps.
    const struct {
        // The bytes as they stand between the quotes: an escaped newline is two harmless
        // characters, a raw one is a control character and declined. A lone 0xC3 starts a UTF-8
        // sequence that nothing completes.
        QByteArray inText;
        bool direct;
    } bytes[] = {{"\\\"", true}, {"\\\\", true}, {"\\n", true}, {"\\u00e9", true}, {"\xC3\xA9", true}, {"\x7F", true},
                 {"\xF0\x9F\x98\x80", true}, {"\x1F", false}, {"\n", false}, {"\xC3", false}, {"\xFF", false}};
    for (const auto &b : bytes)
        for (int before = 0; before <= 17; ++before)
            for (const int after : {0, 1, 7, 8, 9}) {
                // With 0 to 17 letters in front, the special bytes fall at each position of two
                // 8-byte steps and beyond; the tails place the closing quote at differing
                // distances. 11 kinds, 18 offsets, 5 tails and 2 forms make 1980 rows.
                all.push_back({record("\"" + QByteArray(before, 'a') + b.inText + QByteArray(after, 'z') + "\""), b.direct});
                // The second form repeats the bytes after a non-ASCII character, so they are also
                // met once the scan has left its plain ASCII stretch.
                all.push_back({record("\"" + QByteArray(before, 'a') + b.inText + "\xC3\xA9" + b.inText + QByteArray(after, 'z') + "\""),
                               b.direct});
            }
    all.push_back({record("\"\"").replace(id, "\"6f1c2a9e-0b3d-4c5e-8f7a-1b2c3d4e5f60\""), true});
    all.push_back({record("\"\"").replace(id, "\"\\u0036F1C2A9E-0B3D-4C5E-8F7A-1B2C3D4E5F60\""), true});
    // The last digit is replaced by a two-byte character, so the id still has 36 characters but is
    // not valid. A check of the length in characters alone would let it through.
    all.push_back({record("\"\"").replace(id, "\"6F1C2A9E-0B3D-4C5E-8F7A-1B2C3D4E5F6\xC3\xA9\""), false});
    for (const DirectCase &c : all) {
        const auto direct = LibraryRecords::readNoteRecordDirectly(c.json);
        EXPECT_EQ(direct.has_value(), c.direct) << c.json.toStdString();
        // Stays empty when the document refuses the bytes, which the checks below take as the
        // expected outcome for decode.
        std::optional<LibraryRecords::NoteRecord> general;
        try {
            general = LibraryRecords::readNoteRecordThroughDocument(c.json);
        } catch (const Error &) {
        }
        if (direct) {
            // Stops the test here, since the next line reads the value. A record taken by the
            // direct reader alone would mean that it accepts what the document rejects.
            ASSERT_TRUE(general) << "the document refuses what was read directly: " << c.json.toStdString();
            expectSameRecord(*direct, *general, c.json);
        }
        // Whichever reader serves, decoding gives what the document gives, or its error.
        if (general)
            expectSameRecord(LibraryRecords::NoteRecord::decode(c.json), *general, c.json);
        else
            EXPECT_THROW(LibraryRecords::NoteRecord::decode(c.json), Error) << c.json.toStdString();
    }

    // A text that begins with U+FEFF keeps it (the JSON document drops it from the start of a string).
    const auto marked = LibraryRecords::NoteRecord::decode(record("\"\xEF\xBB\xBFmarked\""));
    // Shows which reader served: the direct one keeps the mark, so a decode that went through the
    // document would return the text without it.
    EXPECT_EQ(marked.text, QString(QChar(0xFEFF)) + QStringLiteral("marked"));

    // Everything the library writes is read directly.
    for (const QString &text : {QString(), QStringLiteral("a \" \\ \n\t") + QChar(1) + QChar(0x7F) + QStringLiteral(" \U0001F600 \u2028"),
                                QString(QChar(0xFEFF)) + QStringLiteral("x")}) {
        LibraryRecords::NoteRecord written;
        written.id = QUuid::createUuid();
        written.text = text;
        written.updatedAt = Timestamp{700000000.123456789};
        written.appearance = FirstInstallDefaults::zenAppearance();
        written.imageAssets = {{text + QStringLiteral("img"), QStringLiteral("ab")}};
        const QByteArray json = written.encode();
        const auto direct = LibraryRecords::readNoteRecordDirectly(json);
        ASSERT_TRUE(direct) << json.toStdString();
        // Compared with the record that was written, not with the document's reading, which would
        // lose the leading U+FEFF of the last text.
        expectSameRecord(*direct, written, json);
    }
}

// The manifest is read the same way: ids, spaces and trashed notes straight from the bytes, the rest
// through its own readers, and anything unusual through the JSON document, with the document's result or
// its error either way.
TEST(LibraryRecords, DirectManifestReaderAgreesWithTheDocumentOrDeclines)
{
    const QByteArray a = "\"6F1C2A9E-0B3D-4C5E-8F7A-1B2C3D4E5F60\"";
    const QByteArray b = "\"11111111-2222-4333-8444-555555555555\"";
    const QByteArray trash = "{\"deletedAt\":7.5,\"noteID\":" + b + ",\"sourceNoteIndex\":2,\"sourceSpaceID\":" + a
        + ",\"sourceSpaceName\":\"Old\"}";
    // The value holds brackets, a brace and an escaped quote. A reader that looks for the icon's
    // end by counting brackets must pass over those inside strings, or it stops too early.
    const QByteArray icon = R"({"kind":"emoji","value":"\u263A } ] \" ["})";
    const QByteArray group = "{\"id\":" + a + ",\"isCollapsed\":true,\"name\":\"G\",\"noteIDs\":[" + b + "]}";
    const QByteArray trashedSpace = "{\"deletedAt\":3,\"id\":" + b + ",\"name\":\"Gone\",\"sourceIndex\":1}";
    // A group with a member of `arrays` nested arrays, which its reader passes over.
    const auto nested = [&](std::size_t arrays) {
        // The group has a single closing brace, at its end, so the replacement adds the member
        // just before it. With 3 arrays it reads "more":[[[]]].
        return QByteArray(group).replace("}", ",\"more\":" + QByteArray(qsizetype(arrays), '[') + QByteArray(qsizetype(arrays), ']') + "}");
    };
    // A null argument means the usual two ids, while an empty but non-null one gives an empty
    // list; that is why the rows pass "" when they want no notes.
    const auto space = [&](const QByteArray &extra = QByteArray(), const QByteArray &ids = QByteArray()) {
        return "{\"groups\":[],\"id\":" + a + ",\"name\":\"S\"" + extra + ",\"noteIDs\":[" + (ids.isNull() ? a + "," + b : ids) + "]}";
    };
    // The extra text follows the version and must start with its own comma. Passing a second
    // "version" there produces a repeated key.
    const auto manifest = [&](const QByteArray &spaces, const QByteArray &extra = QByteArray(),
                              const QByteArray &trashed = QByteArray(), const QByteArray &trashedSpaces = QByteArray()) {
        return "{\"selectedSpace\":" + a + ",\"trashedNotes\":[" + trashed + "],\"trashedSpaces\":[" + trashedSpaces
            + "],\"version\":3" + extra + ",\"spaces\":[" + spaces + "]}";
    };
    // Depth is counted as manifest 1, spaces 2, space 3, groups 4 and group 5, which leaves
    // maxDepth - 5 for the arrays; one more is declined. A direct reader that began counting again
    // at the group would accept too deep a manifest. Other declined rows hold null for optional
    // values, "3.0" as a version, or an icon object that is never closed.
    const DirectCase cases[] = {
        // Read directly.
        {manifest(space()), true},
        {manifest(space() + "," + space(",\"isArchived\":true,\"icon\":" + icon), QByteArray(), trash + "," + trash, trashedSpace), true},
        {manifest(space(",\"icon\":{\"value\":\"rocket\",\"kind\":\"symbol\"}").replace("\"groups\":[]", "\"groups\":[" + group + "]")), true},
        {manifest(space(QByteArray(), "")), true},
        {manifest(space(QByteArray(), "\"6f1c2a9e-0b3d-4c5e-8f7a-1b2c3d4e5f60\"")), true},
        {manifest(space().replace("\"S\"", "\"caf\\u00e9 \xF0\x9F\x9A\x80 \\\"q\\\"\""), ",\"selectedSpace\":" + b).replace("\"selectedSpace\":" + a + ",", ""), true},
        {manifest(space(), QByteArray(), QByteArray(trash).replace("2,", "-1,").replace("7.5", "1e3")), true},
        {" \n{ \"version\" : 3 , \"spaces\" : [ { \"noteIDs\" : [ ] , \"name\" : \"\" , \"id\" : " + a
             + " , \"groups\" : [ ] } ] , \"trashedSpaces\" : [ ] , \"trashedNotes\" : [ ] }\t", true},
        {"{\"version\":1,\"spaces\":[],\"trashedNotes\":[],\"trashedSpaces\":[]}", true},
        {manifest(space(QByteArray(), "\"\\u0036F1C2A9E-0B3D-4C5E-8F7A-1B2C3D4E5F60\"")), true},
        // A part left to its own reader nests within the limit counted from the manifest's top, as
        // every other reader counts it: the group is the fifth level, its member's arrays the rest.
        {manifest(space().replace("\"groups\":[]", "\"groups\":[" + nested(JsonText::maxDepth - 5) + "]")), true},
        // Declined: the document decides.
        {manifest(space(), ",\"extra\":1"), false},
        {manifest(space(), ",\"version\":3"), false},
        {manifest(space(",\"isArchived\":null")), false},
        {manifest(space(",\"icon\":null")), false},
        {manifest(space(",\"icon\":{\"kind\":\"nonesuch\",\"value\":\"x\"}")), false},
        {manifest(space(",\"icon\":[]")), false},
        {manifest(space(",\"icon\":{\"kind\":\"emoji\",\"value\":\"x\"")), false},
        {manifest(space().replace("\"groups\":[]", "\"groups\":[" + nested(JsonText::maxDepth - 4) + "]")), false},
        {manifest(space(QByteArray(), "\"not an id\"")), false},
        {manifest(space(QByteArray(), a + ",")), false},
        {manifest(space().replace("\"groups\":[]", "\"groups\":[{}]")), false},
        {manifest(space().replace("\"groups\":[],", "")), false},
        {manifest(space().replace("\"name\":\"S\",", "")), false},
        {manifest(space()).replace("\"selectedSpace\":" + a, "\"selectedSpace\":null"), false},
        {manifest(space()).replace("\"version\":3", "\"version\":3.0"), false},
        {manifest(space()).replace("\"version\":3", "\"version\":\"3\""), false},
        {manifest(space()).replace("\"trashedNotes\":[],", ""), false},
        {manifest(space()).replace("\"trashedSpaces\":[]", "\"trashedSpaces\":{}"), false},
        {manifest(space(), QByteArray(), QByteArray(trash).replace("\"Old\"", "null")), false},
        {manifest(space(), QByteArray(), QByteArray(trash).replace("2,", "2.5,")), false},
        {manifest(space(), QByteArray(), QByteArray(), "{\"id\":" + b + "}"), false},
        {manifest(space()) + "x", false},
        {manifest(space()).chopped(1), false},
        {manifest(space()).replace("\"S\"", "\"bad \xC3\x28\""), false},
        {"[]", false},
        {"", false},
    };
    forEachRow(cases, [&](const DirectCase &c) {
        const std::string shown = c.json.toStdString();
        // Called on its own first, so a decline is seen as such and not covered up by the fallback
        // that decode uses.
        const auto direct = LibraryRecords::readManifestDirectly(c.json);
        EXPECT_EQ(direct.has_value(), c.direct) << shown;
        std::optional<LibraryRecords::Manifest> general;
        // Kept as text, so decode can be held to the same message and not merely to failing
        // somehow.
        QString generalError;
        try {
            general = LibraryRecords::readManifestThroughDocument(c.json);
        } catch (const Error &error) {
            generalError = error.description();
        }
        if (direct) {
            ASSERT_TRUE(general) << "the document refuses what was read directly: " << shown;
            // Compared through their encoded bytes, which covers the fields written to a manifest
            // without listing them here.
            EXPECT_EQ(direct->encode(), general->encode()) << shown;
        }
        if (general) {
            EXPECT_EQ(LibraryRecords::Manifest::decode(c.json).encode(), general->encode()) << shown;
        } else {
            // Written out instead of using EXPECT_THROW because the error's description is
            // compared as well. If nothing is thrown, the failure is recorded and the loop goes
            // on.
            try {
                LibraryRecords::Manifest::decode(c.json);
                ADD_FAILURE() << "decoded what the document refuses: " << shown;
            } catch (const Error &error) {
                EXPECT_EQ(error.description(), generalError) << shown;
            }
        }
    });

    // Everything the library writes is read directly.
    Library library = Library::makeDefault();
    // Mixes a two-byte character, quotes, a backslash and a surrogate pair, so the name needs both
    // escaping and UTF-8 conversion.
    library.spaces[0].name = QStringLiteral("caf\u00e9 \"q\" \\ \U0001F680");
    library.spaces[0].groups = {NoteGroup{QUuid::createUuid(), QStringLiteral("G"), {QUuid::createUuid()}, true}};
    library.spaces[0].isArchived = true;
    Space second;
    second.id = QUuid::createUuid();
    // Several notes in one space, so the list of ids has separators and an order that must be
    // kept.
    for (int i = 0; i < 3; ++i)
        second.notes.append(Note::make(QUuid::createUuid(), Timestamp{700000000.0 + i}));
    // This space has no icon and no name set, next to a first one with its fields filled, so the
    // optional parts are written both ways.
    library.spaces.append(second);
    library.selectedSpace = second.id;
    // The source name ends in a newline, which has to be escaped, and the time of deletion has a
    // fraction.
    library.trashedNotes.append({Note::make(QUuid::createUuid(), Timestamp{1}), second.id, QStringLiteral("Old \n"), 4, Timestamp{700000000.25}});
    library.trashedSpaces.append({QUuid::createUuid(), QStringLiteral("Gone"), SpaceIcon{}, 1, Timestamp{2}, false});
    const QByteArray json = LibraryRecords::Manifest::encode(library);
    const auto direct = LibraryRecords::readManifestDirectly(json);
    // A decline here would not lose data, as the document could still read the bytes, but each
    // load would then take the slower way unnoticed.
    ASSERT_TRUE(direct) << json.toStdString();
    // Equal bytes after reading and writing again show that no field was dropped, reordered or
    // rounded.
    EXPECT_EQ(direct->encode(), json);
}

// ASCII text is written to a record without a UTF-8 copy; text after the first other character is
// converted as a whole. Putting a non-ASCII character in front sends a whole text down the second way,
// so both must give the same bytes after it.
TEST(LibraryRecords, AsciiTextIsWrittenAsItsUtf8)
{
    // The texts change over at different points: never, at the first character, midway with
    // characters to escape on both sides, and after 300 plain letters. Lone surrogates stand in
    // the middle and at the very end, where no second half can follow.
    const QString texts[] = {
        QString(), QStringLiteral("plain words"), QStringLiteral("quote \" backslash \\ end\\"),
        QStringLiteral("\n\r\t\b\f") + QChar(0) + QChar(0x1F) + QChar(0x7F) + QChar(0x20),
        QStringLiteral("ascii then café, then \" and \n after it"), QStringLiteral("日本 first"),
        QStringLiteral("pair \U0001F600 and lone ") + QChar(0xD800) + QStringLiteral(" high, ") + QChar(0xDC00) + QStringLiteral(" low"),
        QStringLiteral("ends in a lone high ") + QChar(0xD83D), QString(300, QLatin1Char('x')) + QStringLiteral("é"),
    };
    const auto textBytes = [](const QString &text) {
        LibraryRecords::NoteRecord record;
        record.text = text;
        const QByteArray json = record.encode();
        // Adds the 8 characters of the searched key and opening quote, so the slice starts at the
        // first byte of the text. The other fields are left at their defaults, so the key is not
        // met earlier.
        const qsizetype start = json.indexOf("\"text\":\"") + 8;
        // Relies on "updatedAt" being written straight after the text. The searched bytes cannot
        // come from the text itself, as a quote inside it is escaped.
        const qsizetype end = json.lastIndexOf("\",\"updatedAt\"");
        return json.mid(start, end - start);
    };
    const QByteArray prefix = QStringLiteral("é").toUtf8();
    forEachRow(texts, [&](const QString &text) {
        SCOPED_TRACE(text.toStdString());
        const QByteArray direct = textBytes(text);
        const QByteArray converted = textBytes(QStringLiteral("é") + text);
        // Checked before cutting, so the comparison below removes exactly the two bytes of the
        // added character.
        ASSERT_TRUE(converted.startsWith(prefix));
        EXPECT_EQ(direct, converted.mid(prefix.size()));
        // Lone surrogates become "?" as in QString::toUtf8, where the generic writer escapes them.
        const bool loneSurrogate = text.contains(QChar(0xD800)) || text.endsWith(QChar(0xD83D));
        // The high half 0xD83D is looked for only at the end of a text, because it also begins the
        // valid pair U+1F600; searching all of the text would exclude that row as well.
        if (!loneSurrogate) {
            // The compact array reads ["..."], so dropping two bytes at each end leaves just the
            // escaped text.
            EXPECT_EQ(direct, QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).mid(2).chopped(2))
                << "as the generic writer escapes it";
        }
    });
}
