#include "StoreTestSupport.h"

#include "Inkbay/Library/SearchFolding.h"

#include <gtest/gtest.h>

using namespace Inkbay;
using namespace StoreTest;

namespace {
QStringList resultTexts(const QList<SearchNoteResult> &results)
{
    QStringList out;
    for (const SearchNoteResult &r : results)
        out << r.note.text;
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
    EXPECT_EQ(results[0].space.name, QStringLiteral("B"));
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
