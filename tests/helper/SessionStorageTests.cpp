// The session storage's rules, over in-memory stores standing in for the keyring item and the old
// layout: what is read, what is written, and what is carried over once.
#include "Inkbay/Cloud/Keychain/LegacySessionKeychainStorage.h"
#include "Inkbay/Cloud/Keychain/QuietKeychainStorage.h"
#include "Inkbay/Platform/Json.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>
#include <vector>

using namespace Inkbay;

namespace {

// A store in memory that counts its calls and can be told to fail.
class MemoryStore : public BackendSessionStore {
public:
    // The counter rises before the failure check, so a call that throws is still counted as an
    // attempt.
    void store(const QString &key, const QByteArray &value) override
    {
        ++stores;
        if (failure)
            throw *failure;
        items[key] = value;
    }
    std::optional<QByteArray> retrieve(const QString &key) override
    {
        ++retrievals;
        if (failure)
            throw *failure;
        const auto found = items.find(key);
        // The found value is wrapped explicitly because std::nullopt and a QByteArray have no
        // common type for the conditional.
        return found == items.end() ? std::nullopt : std::optional<QByteArray>(found->second);
    }
    void remove(const QString &key) override
    {
        ++removals;
        if (failure)
            throw *failure;
        items.erase(key);
    }

    // Tests seed and inspect this map directly, which leaves the call counters untouched.
    std::map<QString, QByteArray> items;
    // While this is set, every operation throws a copy of it before touching the items; resetting
    // it makes the store work again.
    std::optional<Error> failure;
    int stores = 0;
    int retrievals = 0;
    int removals = 0;
};

class SessionStorage : public ::testing::Test {
protected:
    std::shared_ptr<MemoryStore> current = std::make_shared<MemoryStore>();
    std::shared_ptr<MemoryStore> legacy = std::make_shared<MemoryStore>();
    // Must stay declared after the two stores: members are initialised in declaration order, and
    // this one takes their pointers. Sharing them lets a test look behind the storage's back.
    QuietKeychainStorage storage{current, legacy};

    const QString key = QStringLiteral("sb-auth-token");

    // Parses the item straight from the map, so looking at the state does not add to the retrieval
    // count. at() throws when no state has been written yet.
    Json::Reader state() const { return Json::Reader(Json::parseObject(current->items.at(QStringLiteral("state-v2")))); }
    QJsonObject values() const { return state().childObject(QStringLiteral("values")); }
    QJsonArray removed() const { return state().array(QStringLiteral("removed")); }
};

TEST_F(SessionStorage, ValueOfTheOldLayoutIsCarriedOverOnce)
{
    legacy->items[key] = QByteArray("old session");

    EXPECT_EQ(storage.retrieve(key), QByteArray("old session"));
    // The item's name and the document's version are separate numbers: "state-v2" holds a document
    // of version 1.
    EXPECT_EQ(state().integer(QStringLiteral("version")), 1);
    EXPECT_EQ(Json::Reader(values()).bytes(key), QByteArray("old session"));
    EXPECT_TRUE(removed().isEmpty());
    EXPECT_EQ(legacy->retrievals, 1);
    // One read and one write of the item.
    EXPECT_EQ(current->retrievals, 1);
    EXPECT_EQ(current->stores, 1);

    // The second read fetches the item again, taking its count from 1 to 2, but finds the key
    // there and so neither asks the old layout nor writes.
    EXPECT_EQ(storage.retrieve(key), QByteArray("old session"));
    EXPECT_EQ(legacy->retrievals, 1);
    EXPECT_EQ(current->retrievals, 2);
    EXPECT_EQ(current->stores, 1);
    EXPECT_EQ(legacy->items.at(key), QByteArray("old session"));
    EXPECT_EQ(legacy->stores + legacy->removals, 0);
}

TEST_F(SessionStorage, KeyHeldNowhereIsRecordedAsRemoved)
{
    // A miss in both stores is itself written down. The second read is answered from the removed
    // list, so the old layout is asked once in total.
    EXPECT_EQ(storage.retrieve(key), std::nullopt);
    EXPECT_EQ(removed(), QJsonArray{key});
    EXPECT_EQ(storage.retrieve(key), std::nullopt);
    EXPECT_EQ(legacy->retrievals, 1);
    EXPECT_EQ(current->stores, 1);
}

TEST_F(SessionStorage, RemovalHidesTheOldLayoutAndStoreBringsTheKeyBack)
{
    legacy->items[key] = QByteArray("old session");
    // Removing is one read and one write of the item. The old layout keeps its value, and the
    // removed entry alone stops later reads from reaching it.
    storage.remove(key);
    EXPECT_EQ(current->retrievals, 1);
    EXPECT_EQ(current->stores, 1);
    EXPECT_EQ(storage.retrieve(key), std::nullopt);
    EXPECT_EQ(legacy->retrievals, 0);
    EXPECT_EQ(removed(), QJsonArray{key});

    storage.store(key, QByteArray("new session"));
    EXPECT_TRUE(removed().isEmpty());
    EXPECT_EQ(storage.retrieve(key), QByteArray("new session"));
    EXPECT_EQ(legacy->retrievals, 0);

    // A key sits in one list at most, and each key only once.
    storage.remove(key);
    // The repeated removal must leave one entry for the key, not two.
    storage.remove(key);
    EXPECT_TRUE(values().isEmpty());
    EXPECT_EQ(removed(), QJsonArray{key});
}

TEST_F(SessionStorage, KeysAreKeptApart)
{
    storage.store(QStringLiteral("a"), QByteArray("1"));
    // The explicit length is needed because the value starts with a zero byte: taken as a C string
    // it would be empty. The 0xff byte is not valid UTF-8, so the value also shows that bytes
    // survive being kept in JSON.
    storage.store(QStringLiteral("b"), QByteArray("\x00\xff", 2));
    storage.remove(QStringLiteral("a"));
    EXPECT_EQ(storage.retrieve(QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(storage.retrieve(QStringLiteral("b")), QByteArray("\x00\xff", 2));
    EXPECT_EQ(legacy->retrievals, 0);
}

// A state that cannot be read fails every operation and is never overwritten.
TEST_F(SessionStorage, UnreadableStateFailsEveryOperationAndIsKept)
{
    struct Case {
        const char *name;
        QByteArray document;
        std::optional<int> code;  // the corrupt-state code, or none for a JSON error
    };
    // Only the first case is well formed with an unsupported version. In the last one the bad
    // value sits under "k", a key no operation asks for, so one bad value makes the whole state
    // unreadable.
    const std::vector<Case> cases = {
        {"version 2", R"({"version":2,"values":{},"removed":[]})", QuietKeychainStorage::corruptStateCode},
        {"not JSON", "state", std::nullopt},
        {"no removed list", R"({"version":1,"values":{}})", std::nullopt},
        {"no values", R"({"version":1,"removed":[]})", std::nullopt},
        {"no version", R"({"values":{},"removed":[]})", std::nullopt},
        {"value that is not Base64", R"({"version":1,"values":{"k":"**"},"removed":[]})", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning the map bypasses store(), so the counters, which run on across the cases, must
        // still be zero after each one.
        current->items = {{QStringLiteral("state-v2"), c.document}};
        legacy->items[key] = QByteArray("old");
        const std::vector<std::function<void()>> operations = {
            [&] { storage.retrieve(key); },
            [&] { storage.store(key, QByteArray("v")); },
            [&] { storage.remove(key); },
        };
        for (const auto &operation : operations) {
            try {
                operation();
                ADD_FAILURE() << "the operation succeeded";
            } catch (const JsonDecodeError &) {
                // A decode error is right only for cases without a code; "version 2" ending up
                // here would fail.
                EXPECT_FALSE(c.code);
            } catch (const Error &error) {
                // Fatal, because the code is dereferenced below and an empty optional must not be.
                ASSERT_TRUE(c.code);
                EXPECT_EQ(error.domain(), QuietKeychainStorage::corruptStateDomain);
                EXPECT_EQ(error.code(), *c.code);
            }
        }
        EXPECT_EQ(current->items.at(QStringLiteral("state-v2")), c.document);
        EXPECT_EQ(current->stores, 0);
        EXPECT_EQ(legacy->retrievals, 0);
    }
}

TEST_F(SessionStorage, FailuresArePassedOnAndRecordNothing)
{
    legacy->failure = Error(QStringLiteral("OSStatus"), -25308, QStringLiteral("needs the user"));
    // Two attempts show that a failed read is not taken for a missing key: had the first one
    // recorded a removal, the second would return nothing and the old layout would be asked only
    // once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            storage.retrieve(key);
            ADD_FAILURE() << "the read succeeded";
        } catch (const Error &error) {
            EXPECT_EQ(error.code(), -25308);
        }
    }
    EXPECT_EQ(legacy->retrievals, 2);
    EXPECT_EQ(current->stores, 0);

    legacy->failure.reset();
    legacy->items[key] = QByteArray("old");
    // The old layout works again and holds a value, so the errors below can come only from the
    // current store, and a read must not fall back to the old value.
    current->failure = Error(QStringLiteral("OSStatus"), -25293, QStringLiteral("refused"));
    EXPECT_THROW(storage.retrieve(key), Error);
    EXPECT_THROW(storage.store(key, QByteArray("v")), Error);
    EXPECT_THROW(storage.remove(key), Error);

    // A write that fails returns nothing: the value is not handed out as if it were kept.
    current->failure.reset();
    // Only writing fails here. The read finds an empty item, gets "old" from the old layout, and
    // then throws while carrying it over.
    class WriteFails : public MemoryStore {
    public:
        void store(const QString &, const QByteArray &) override { throw Error(QStringLiteral("OSStatus"), -25291, QString()); }
    };
    QuietKeychainStorage failing(std::make_shared<WriteFails>(), legacy);
    EXPECT_THROW(failing.retrieve(key), Error);
}

// Concurrent operations of one storage never lose each other's writes of the shared item.
TEST_F(SessionStorage, ConcurrentOperationsAreSerialised)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value, since the loop changes it while earlier threads
        // are still running.
        threads.emplace_back([this, t] {
            for (int i = 0; i < 25; ++i)
                storage.store(QStringLiteral("key-%1-%2").arg(t).arg(i), QByteArray::number(i));
        });
    }
    for (auto &thread : threads)
        thread.join();
    // All 200 keys live in the one item, so two overlapping read-and-write cycles would drop a key
    // and leave fewer. MemoryStore has no lock, so the ordering has to come from the storage. The
    // joins above make this unlocked read sound.
    EXPECT_EQ(values().size(), 8 * 25);
}

TEST(LegacySessionStorage, HoldsNothingOnThisPlatform)
{
    LegacySessionKeychainStorage legacy(QStringLiteral("com.orvane.quillnest.auth"));
    EXPECT_EQ(legacy.retrieve(QStringLiteral("sb-auth-token")), std::nullopt);
    // Storing throws instead of silently dropping the value, while reading simply reports nothing.
    EXPECT_THROW(legacy.store(QStringLiteral("k"), QByteArray("v")), Error);
}

}  // namespace
