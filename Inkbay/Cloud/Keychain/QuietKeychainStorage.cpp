/*
 * Keeps the whole session as one JSON document under a single key of the current store. Each
 * lookup, store or removal takes the lock, reads the document through readState and, unless a
 * lookup was already settled, writes all of it back through writeState. A lookup tries the saved
 * values, then the keys marked as removed, and asks the legacy store only for a key in neither.
 */
#include "Inkbay/Cloud/Keychain/QuietKeychainStorage.h"

#include "Inkbay/Cloud/Keychain/KeychainBrokerStorage.h"
#include "Inkbay/Cloud/Keychain/LegacySessionKeychainStorage.h"
#include "Inkbay/Platform/Bytes.h"
#include "Inkbay/Platform/Json.h"

#include <map>
#include <set>

namespace Inkbay {

// The methods keep a key in at most one of the two: store and remove each take it out of the
// other, and retrieve adds only a key found in neither.
struct QuietKeychainStorage::State {
    std::map<QString, QByteArray> values;
    std::set<QString> removed;

    static constexpr qint64 currentVersion = 1;

    static State decode(const QByteArray &bytes)
    {
        const Json::Reader reader(Json::parseObject(bytes));
        const qint64 version = reader.integer(QStringLiteral("version"));
        const QJsonObject values = reader.childObject(QStringLiteral("values"));
        const QJsonArray removed = reader.array(QStringLiteral("removed"));
        if (version != currentVersion)
            throw Error(corruptStateDomain, corruptStateCode,
                        QStringLiteral("The saved session couldn’t be read because it isn’t in the correct format."));
        State state;
        for (auto it = values.begin(); it != values.end(); ++it)
            state.values[it.key()] = Json::Reader::bytesValue(it.value(), QStringLiteral("values.") + it.key());
        for (qsizetype i = 0; i < removed.size(); ++i)
            state.removed.insert(Json::Reader::stringValue(removed.at(i), QStringLiteral("removed[%1]").arg(i)));
        return state;
    }

    QByteArray encoded() const
    {
        QJsonObject valuesObject;
        for (const auto &[key, value] : values)
            valuesObject.insert(key, base64Text(value));
        QJsonArray removedArray;
        for (const QString &key : removed)
            removedArray.append(key);
        return Json::write(QJsonObject{{QStringLiteral("version"), currentVersion},
                                       {QStringLiteral("values"), valuesObject},
                                       {QStringLiteral("removed"), removedArray}});
    }
};

QuietKeychainStorage::QuietKeychainStorage(const QString &service)
    : QuietKeychainStorage(std::make_shared<KeychainBrokerStorage>(service + currentServiceSuffix),
                           std::make_shared<LegacySessionKeychainStorage>(service))
{
}

QuietKeychainStorage::QuietKeychainStorage(std::shared_ptr<BackendSessionStore> current,
                                           std::shared_ptr<BackendSessionStore> legacy)
    : m_current(std::move(current)), m_legacy(std::move(legacy))
{
}

QuietKeychainStorage::State QuietKeychainStorage::readState()
{
    // Nothing stored means a fresh, empty state, but a document that does not decode throws, so
    // callers stop before they could overwrite it.
    const std::optional<QByteArray> data = m_current->retrieve(stateKey);
    if (!data)
        return {};
    return State::decode(*data);
}

void QuietKeychainStorage::writeState(const State &state)
{
    m_current->store(stateKey, state.encoded());
}

std::optional<QByteArray> QuietKeychainStorage::retrieve(const QString &key)
{
    const std::lock_guard lock(m_lock);
    State state = readState();
    if (const auto found = state.values.find(key); found != state.values.end())
        return found->second;
    if (state.removed.contains(key))
        return std::nullopt;
    const std::optional<QByteArray> value = m_legacy->retrieve(key);
    if (value)
        state.values[key] = *value;
    else
        state.removed.insert(key);
    // A first lookup of "a" that finds nothing writes removed = ["a"]; the second returns above
    // without asking the legacy store. A failed write throws even though the lookup itself had
    // succeeded.
    writeState(state);
    return value;
}

void QuietKeychainStorage::store(const QString &key, const QByteArray &value)
{
    // Held across read and write; otherwise two stores could start from the same document and the
    // later write would lose the other's key.
    const std::lock_guard lock(m_lock);
    State state = readState();
    state.values[key] = value;
    state.removed.erase(key);
    writeState(state);
}

void QuietKeychainStorage::remove(const QString &key)
{
    const std::lock_guard lock(m_lock);
    State state = readState();
    state.values.erase(key);
    // Recorded even for a key that was not there, so a later lookup does not bring back a value
    // the legacy store holds.
    state.removed.insert(key);
    writeState(state);
}

}  // namespace Inkbay
