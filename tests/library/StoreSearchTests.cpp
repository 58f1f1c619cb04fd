#include "StoreTestSupport.h"

#include "Inkbay/Library/NoteTitles.h"
#include "Inkbay/Platform/Parallel.h"
#include "Inkbay/Library/SearchFolding.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Inkbay;
using namespace StoreTest;

namespace {
QStringList resultTexts(const SearchResults &results)
{
    QStringList out;
    for (const SearchNoteResult r : results)
        out << r.note().text;
    return out;
}
}  // namespace

TEST(SearchFolding, CaseAndAccentsDoNotMatter)
{
    struct Case { const char *a; const char *b; bool same; };
    const Case cases[] = {
        {"café", "CAFE", true}, {"cafe\u0301", "café", true}, {"Straße", "STRASSE", true}, {"Ünïcödé", "unicode", true},
        {"naïve", "naive", true}, {"cafe", "cafes", false}, {"日本", "日本", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SearchFolding::fold(QString::fromUtf8(c.a)) == SearchFolding::fold(QString::fromUtf8(c.b)), c.same) << c.a << " / " << c.b;
}

TEST(StoreSearch, QueryTable)
{
    StoreFixture f;
    Note cafe = f.note(QStringLiteral("Meet at the CAFE"), 30);
    Note other = f.note(QStringLiteral("Groceries\nmilk"), 20);
    Note empty = f.note(QString(), 40);
    empty.richText = QByteArray("rtfd");  // a picture-only note: no text, titled "Image note"
    Note same1 = f.note(QStringLiteral("same time one"), 10);
    Note same2 = f.note(QStringLiteral("same time two"), 10);
    Note archived = f.note(QStringLiteral("archived café"), 50);
    Library lib = f.library({f.space("A", {cafe, same1}), f.space("B", {other, empty, same2}), f.space("X", {archived}, true)});
    auto store = f.open(lib);

    struct Case { const char *query; QStringList expected; };
    const Case cases[] = {
        {"café", {"Meet at the CAFE"}},
        {"  \n ", {"", "Meet at the CAFE", "Groceries\nmilk", "same time one", "same time two"}},
        {"MILK", {"Groceries\nmilk"}},
        {"image", {""}},  // matched through the title of a picture-only note
        {"same", {"same time one", "same time two"}},  // equal times keep space order
        {"nothing here", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resultTexts(store->searchResults(QString::fromUtf8(c.query), SearchFilter::all)), c.expected) << c.query;

    // While the archive is on show, only archived spaces are searched.
    store->showArchivedSpaces();
    EXPECT_EQ(resultTexts(store->searchResults(QStringLiteral("cafe"), SearchFilter::all)), QStringList{"archived café"});
    store->selectSpace(lib.spaces[2].id);
    EXPECT_EQ(store->spaceNavigation(), SpaceNavigation::archivedSpace);
    EXPECT_EQ(store->searchResults(QString(), SearchFilter::all).size(), 1);
    EXPECT_FALSE(store->isShowingSpaceOverview());

    // A result carries its space.
    store->showActiveSpaces();
    const auto results = store->searchResults(QStringLiteral("milk"), SearchFilter::all);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].space().name, QStringLiteral("B"));
    EXPECT_EQ(results[0].id(), other.id);
}

TEST(StoreSearch, FiltersUseTheCardIndicators)
{
    StoreFixture f;
    Note plain = f.note(QStringLiteral("plain words"), 1);
    auto store = f.open(f.library({f.space("A", {plain})}));
    for (SearchFilter filter : {SearchFilter::tasks, SearchFilter::links, SearchFilter::images})
        EXPECT_TRUE(store->searchResults(QString(), filter).isEmpty());
    EXPECT_EQ(store->searchResults(QString(), SearchFilter::all).size(), 1);
}

// The fold works one character at a time from a table; it must give what the definition gives for
// whole texts: decomposition, combining marks removed, case folded, the sharp s as "ss".
TEST(SearchFolding, MatchesTheDefinitionOnMixedTexts)
{
    const auto definition = &SearchFolding::foldWholeText;
    // Pieces from many scripts, composed and decomposed, with letters outside the first plane.
    const QStringList pieces = {
        QStringLiteral("Hello"), QStringLiteral("ÀÉÎÕÜ"), QStringLiteral("e\u0301a\u0300"), QStringLiteral("Straße"),
        QStringLiteral("ǅǈǋ"), QStringLiteral("ΑΒΓΔ άέή"), QStringLiteral("ПРИВЕТ ёй"), QStringLiteral("한국어"),
        QStringLiteral("日本語"), QStringLiteral("ﬁﬂ"), QStringLiteral("İı"), QStringLiteral("\U0001F600"),
        QStringLiteral("\U00010400\U00010428"), QStringLiteral("\t\n "), QStringLiteral("ǰ"), QStringLiteral("Ωℌ"),
        QStringLiteral("\u212B\u2126"), QStringLiteral("\uFB01\uFFFC"), QStringLiteral("ṩ"), QStringLiteral("0-9"),
    };
    QString all;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        for (qsizetype j = 0; j < pieces.size(); ++j) {
            const QString text = pieces[i] + pieces[j] + pieces[(i + j) % pieces.size()];
            all += text;
            EXPECT_EQ(SearchFolding::fold(text), definition(text)) << text.toStdString();
        }
    EXPECT_EQ(SearchFolding::fold(all), definition(all));
    // Every character of the Latin, Greek and Cyrillic blocks on its own and between letters.
    for (char16_t unit = 0x20; unit < 0x530; ++unit) {
        const QString text = QStringLiteral("a") + QChar(unit) + QStringLiteral("Z");
        EXPECT_EQ(SearchFolding::fold(text), definition(text)) << int(unit);
    }
}

// The notes are folded on worker threads when the library is loaded; a search right after the load
// and after edits, imports and reloads finds exactly what the definition says.
TEST(StoreSearch, FoldsPreparedAtLoadFollowEveryChange)
{
    StoreFixture f;
    QList<Note> notes;
    for (int i = 0; i < 3000; ++i)
        notes.append(f.note(i % 7 == 0 ? QStringLiteral("Résumé %1").arg(i) : QStringLiteral("plain %1").arg(i), i));
    const Space space = f.space("A", notes);
    f.open(f.library({space})).reset();
    auto store = std::make_unique<NoteStore>(f.folder(), *f.defaults, false, 0x1000000, 0x1800000, f.environment());
    // The folds are still being made (or just made) when a note changes: the change wins.
    ASSERT_TRUE(store->prepareNoteForEditing(notes[7].id));
    store->updateNote(notes[7].id, RichText::AttributedString(QStringLiteral("Résumé 7 rewritten")), {});
    QCoreApplication::processEvents();
    EXPECT_EQ(resultTexts(store->searchResults(QStringLiteral("rewritten"), SearchFilter::all)), QStringList{"Résumé 7 rewritten"});
    store->updateNote(notes[7].id, RichText::AttributedString(QStringLiteral("Résumé 7")), {});
    EXPECT_EQ(store->searchResults(QStringLiteral("rewritten"), SearchFilter::all).size(), 0);
    EXPECT_EQ(store->searchResults(QStringLiteral("RESUME"), SearchFilter::all).size(), 429);
    EXPECT_EQ(store->searchResults(QStringLiteral("résumé 14"), SearchFilter::all).size(), 18) << "14, 140, 147, 1400 … 1498";

    // An edit changes what the note is found by, at once.
    ASSERT_TRUE(store->prepareNoteForEditing(notes[0].id));
    store->updateNote(notes[0].id, RichText::AttributedString(QStringLiteral("Zoë")), {});
    EXPECT_EQ(store->searchResults(QStringLiteral("RESUME"), SearchFilter::all).size(), 428);
    EXPECT_EQ(resultTexts(store->searchResults(QStringLiteral("zoe"), SearchFilter::all)), QStringList{"Zoë"});
    store->saveNow();

    // A fresh launch folds the saved texts; the folds may be taken in by the event loop before the
    // first search, and a store may go away before they are ready.
    store.reset();
    std::make_unique<NoteStore>(f.folder(), *f.defaults, false, 0x1000000, 0x1800000, f.environment()).reset();
    auto again = std::make_unique<NoteStore>(f.folder(), *f.defaults, false, 0x1000000, 0x1800000, f.environment());
    for (int i = 0; i < 100; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(resultTexts(again->searchResults(QStringLiteral("ZOE"), SearchFilter::all)), QStringList{"Zoë"});
    EXPECT_EQ(again->searchResults(QStringLiteral("résumé"), SearchFilter::all).size(), 428);
}

// Results refer to the library rather than copy their notes; kept while the library changes under
// them (an edit, a deletion, a new space, a reload), each still shows its note as it was when found.
TEST(StoreSearch, KeptResultsOutliveChangesToTheLibrary)
{
    StoreFixture f;
    const Note first = f.note(QStringLiteral("first idea"), 2);
    const Note second = f.note(QStringLiteral("second idea"), 1);
    auto store = f.open(f.library({f.space("A", {first, second}), f.space("B", {f.note(QStringLiteral("other"), 3)})}));
    const SearchResults kept = store->searchResults(QStringLiteral("idea"), SearchFilter::all);
    // Results are made as they are read: a list not read before the store searched again and changed
    // still reads what its own search found.
    const SearchResults unread = store->searchResults(QStringLiteral("idea"), SearchFilter::all);
    ASSERT_EQ(resultTexts(kept), (QStringList{"first idea", "second idea"}));

    struct Change { const char *what; std::function<void()> apply; };
    const Change changes[] = {
        {"edit", [&] {
             ASSERT_TRUE(store->prepareNoteForEditing(first.id));
             store->updateNote(first.id, RichText::AttributedString(QStringLiteral("rewritten")), {});
         }},
        {"delete", [&] { store->deleteNote(second.id); }},
        {"new space", [&] { store->createSpace(QStringLiteral("C"), true); }},
        {"new note", [&] { store->createNote(); }},
        {"save", [&] { store->saveNow(); }},
    };
    for (const Change &change : changes) {
        change.apply();
        EXPECT_EQ(resultTexts(kept), (QStringList{"first idea", "second idea"})) << change.what;
        EXPECT_EQ(kept[0].space().name, QStringLiteral("A")) << change.what;
        EXPECT_EQ(kept[1].id(), second.id) << change.what;
        EXPECT_EQ(store->searchResults(QStringLiteral("other"), SearchFilter::all).size(), 1) << change.what;
    }
    EXPECT_EQ(resultTexts(unread), (QStringList{"first idea", "second idea"}));
    EXPECT_TRUE(unread[0].matchedText);
    EXPECT_EQ(resultTexts(store->searchResults(QStringLiteral("idea"), SearchFilter::all)), QStringList{}) << "the store moved on";
    EXPECT_EQ(resultTexts(store->searchResults(QStringLiteral("rewritten"), SearchFilter::all)), QStringList{"rewritten"});
}

// A store that folds later (after the application's first drawing) finds exactly what a store that
// folded at load finds, whether a search comes before the folds are started, while they are being
// made, or after notes changed under them; and it may go away with folds under way.
TEST(StoreSearch, FoldsMadeLaterFindWhatFoldsMadeAtLoadFind)
{
    StoreFixture f;
    QList<Note> notes;
    for (int i = 0; i < 3000; ++i)
        notes.append(f.note(i % 7 == 0 ? QStringLiteral("Résumé %1").arg(i) : QStringLiteral("plain %1").arg(i), i));
    f.open(f.library({f.space("A", notes)})).reset();
    const auto openStore = [&](bool later) {
        NoteStoreEnvironment env = f.environment();
        env.foldSearchLater = later;
        return std::make_unique<NoteStore>(f.folder(), *f.defaults, false, 0x1000000, 0x1800000, env);
    };
    const auto edit = [&](NoteStore &store, int index, const QString &text) {
        ASSERT_TRUE(store.prepareNoteForEditing(notes[index].id));
        store.updateNote(notes[index].id, RichText::AttributedString(text), {});
    };
    const char *queries[] = {"RESUME", "résumé 14", "rewritten", "zoe", "plain 2999", "nothing"};

    struct Case {
        const char *what;
        std::function<void(NoteStore &store)> beforeSearch;  // run on both stores; the later one may start its folds
    };
    const Case cases[] = {
        {"never started", [](NoteStore &) {}},
        {"started", [](NoteStore &store) { store.startSearchFolds(); }},
        {"edited while folding", [&](NoteStore &store) {
             store.startSearchFolds();
             edit(store, 7, QStringLiteral("Résumé 7 rewritten"));
             edit(store, 0, QStringLiteral("Zoë"));
         }},
        {"edited before folding", [&](NoteStore &store) {
             edit(store, 14, QStringLiteral("Zoë rewritten"));
             store.startSearchFolds();
         }},
        {"started twice", [](NoteStore &store) {
             store.startSearchFolds();
             store.startSearchFolds();
         }},
    };
    for (const Case &c : cases) {
        auto atLoad = openStore(false);
        auto later = openStore(true);
        c.beforeSearch(*atLoad);
        c.beforeSearch(*later);
        for (const char *query : queries) {
            const QString q = QString::fromUtf8(query);
            EXPECT_EQ(resultTexts(later->searchResults(q, SearchFilter::all)), resultTexts(atLoad->searchResults(q, SearchFilter::all)))
                << c.what << ": " << query;
        }
        // A second round reads what the first one left in place.
        edit(*atLoad, 21, QStringLiteral("plain again"));
        edit(*later, 21, QStringLiteral("plain again"));
        EXPECT_EQ(later->searchResults(QStringLiteral("résumé"), SearchFilter::all).size(),
                  atLoad->searchResults(QStringLiteral("résumé"), SearchFilter::all).size())
            << c.what;
    }

    // Folds under way do not keep a store that goes away.
    auto leaving = openStore(true);
    leaving->startSearchFolds();
    leaving.reset();
    auto after = openStore(true);
    after->startSearchFolds();
    EXPECT_EQ(resultTexts(after->searchResults(QStringLiteral("résumé"), SearchFilter::all)),
              resultTexts(openStore(false)->searchResults(QStringLiteral("résumé"), SearchFilter::all)));
}

namespace {
// The results a search must give, worked out from scratch over the library as it is: every note of the
// chosen list whose folded text or title holds the folded query, newest first, ties in library order.
QStringList expectedResults(const NoteStore &store, const QString &query)
{
    const QString needle = SearchFolding::foldWholeText(query.trimmed());
    const bool archive = store.spaceNavigation() != SpaceNavigation::active;
    struct Found { double at; QString line; };
    std::vector<Found> found;
    for (const Space &space : store.library().spaces) {
        if (space.isArchived != archive)
            continue;
        for (const Note &note : space.notes) {
            const bool inText = SearchFolding::foldWholeText(note.text).contains(needle);
            if (!needle.isEmpty() && !inText && !SearchFolding::foldWholeText(NoteTitles::title(note)).contains(needle))
                continue;
            found.push_back({note.updatedAt.seconds, note.id.toString() + (inText && !needle.isEmpty() ? " text" : " title")});
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const Found &a, const Found &b) { return a.at > b.at; });
    QStringList lines;
    for (const Found &f : found)
        lines << f.line;
    return lines;
}

QStringList resultLines(const SearchResults &results)
{
    QStringList lines;
    for (const SearchNoteResult r : results)
        lines << r.id().toString() + (r.matchedText ? " text" : " title");
    return lines;
}
}  // namespace

// Typing a query letter by letter narrows the last results instead of scanning every note; whatever
// the user types, deletes or changes between keystrokes, each result list is the one a search from
// scratch gives.
// A library large enough to be searched on several threads finds what one thread finds.
TEST(StoreSearch, ALargeLibraryIsSearchedOnSeveralThreadsAlike)
{
    StoreFixture f;
    QList<Note> notes;
    QSet<QUuid> expected;
    for (int n = 0; n < 20000; ++n) {
        Note note = f.note(n % 7 == 0 ? QStringLiteral("Plant the beans %1").arg(n) : QStringLiteral("Note %1").arg(n), n);
        if (n % 7 == 0)
            expected.insert(note.id);
        notes.append(note);
    }
    auto store = f.open(f.library({f.space(QStringLiteral("Garden"), notes)}));
    if (Parallel::partsFor(20000, 2048) <= 1)
        GTEST_SKIP() << "one core: the search runs on this thread alone";
    for (const QString &query : {QStringLiteral("pl"), QStringLiteral("plant"), QStringLiteral("beans")}) {
        QSet<QUuid> found;
        for (const SearchNoteResult result : store->searchResults(query, SearchFilter::all))
            found.insert(result.id());
        EXPECT_EQ(found, expected) << query.toStdString();
    }
}

TEST(StoreSearch, NarrowedQueriesFindWhatSearchesFromScratchFind)
{
    StoreFixture f;
    QRandomGenerator random(20240611);
    const QStringList words = {QStringLiteral("café"), QStringLiteral("CAFE"), QStringLiteral("cafés"), QStringLiteral("Straße"),
                               QStringLiteral("strasse"), QStringLiteral("résumé"), QStringLiteral("plan"), QStringLiteral("planet"),
                               QStringLiteral("Zoë"), QStringLiteral("zoo"), QStringLiteral("日本"), QStringLiteral("naïve"),
                               QString(QChar(RichText::AttachmentCharacter)), QStringLiteral("\n"), QStringLiteral("a")};
    const auto randomText = [&](int wordCount) {
        QString text;
        for (int w = 0; w < wordCount; ++w)
            text += words.at(random.bounded(int(words.size()))) + QLatin1Char(' ');
        return text;
    };
    QList<Space> spaces;
    for (int s = 0; s < 3; ++s) {
        QList<Note> notes;
        for (int n = 0; n < 150; ++n) {
            Note note = f.note(randomText(random.bounded(1, 6)), random.bounded(40));  // many equal times
            if (n % 17 == 0) {
                note.text = QString(QChar(RichText::AttachmentCharacter));
                note.richText = QByteArray("rtfd");  // found by its title only
            }
            notes.append(note);
        }
        spaces.append(f.space(QStringLiteral("S%1").arg(s), notes, s == 2));
    }
    auto store = f.open(f.library(spaces));

    QString query;
    for (int step = 0; step < 600; ++step) {
        switch (random.bounded(12)) {
        case 0:
        case 1:
            query.chop(1);  // a deleted letter widens the query
            break;
        case 2:
            query = words.at(random.bounded(int(words.size()))).left(1);
            break;
        case 3: {  // a note changes between two keystrokes
            const QList<Note> &notes = store->library().spaces.at(random.bounded(2)).notes;
            if (notes.isEmpty())
                break;
            const QUuid id = notes.at(random.bounded(int(notes.size()))).id;
            ASSERT_TRUE(store->prepareNoteForEditing(id));
            store->updateNote(id, RichText::AttributedString(randomText(3)), {});
            break;
        }
        case 4: {  // a note goes, and may come back
            const QList<Note> &notes = store->library().spaces.at(random.bounded(2)).notes;
            if (!notes.isEmpty())
                store->deleteNote(notes.at(random.bounded(int(notes.size()))).id);
            if (random.bounded(2))
                store->undoLibraryAction();
            break;
        }
        case 5:
            if (random.bounded(4) == 0) {
                if (store->spaceNavigation() == SpaceNavigation::active)
                    store->showArchivedSpaces();
                else
                    store->showActiveSpaces();
            }
            break;
        default: {  // the next letter of a word
            const QString word = words.at(random.bounded(int(words.size())));
            query += random.bounded(3) == 0 ? word.toUpper().left(2) : word.left(1 + random.bounded(int(word.size())));
            break;
        }
        }
        ASSERT_EQ(resultLines(store->searchResults(query, SearchFilter::all)), expectedResults(*store, query))
            << "step " << step << ", query \"" << query.toStdString() << "\"";
    }
}
