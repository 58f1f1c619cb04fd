/*
 * Builds encoded requests and runs a helper binary once, returning its raw output and exit status
 * plus the decoded response.
 */
#include "HelperTestSupport.h"

#include "Inkbay/Cloud/Keychain/KeychainBrokerStorage.h"

#include <QFile>
#include <fcntl.h>

using Inkbay::KeychainBrokerStorage;

QByteArray helperRequest(const QString &operation, const QString &service, const QString &key,
                         const std::optional<QByteArray> &value)
{
    return KeychainBrokerStorage::Request{operation, service, key, value}.encoded();
}

HelperOutcome runHelper(const QString &path, const QByteArray &input)
{
    const Inkbay::UniqueFd executable(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    // A path that can't be opened gives a default outcome: exitStatus -1 and no status.
    if (!executable)
        return {};
    const auto run = KeychainBrokerStorage::run(executable.get(), input, std::chrono::seconds(20));
    HelperOutcome outcome{run.output, run.exitStatus, std::nullopt, std::nullopt};
    // Undecodable output is a valid result here: status and value stay empty, output and
    // exitStatus are kept.
    try {
        const auto response = KeychainBrokerStorage::Response::decode(run.output);
        outcome.status = response.status;
        outcome.value = response.value;
    } catch (const std::exception &) {
    }
    return outcome;
}
