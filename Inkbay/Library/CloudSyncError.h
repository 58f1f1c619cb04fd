#pragma once

#include "Inkbay/Platform/Error.h"

#include <QString>

namespace Inkbay {

// An error whose description is a finished sentence for the user, as opposed to a technical text
// such as a JSON reader's. The account pages show such a description as it is.
class UserFacingError {
public:
    virtual ~UserFacingError() = default;
    virtual QString errorDescription() const = 0;
};

// The failures of cloud sync. Each case's description is its fixed sentence and nothing else. The
// note store throws some of them from its bridge to cloud sync, so they live beside the store.
class CloudSyncError : public Error, public UserFacingError {
public:
    enum class Case { notConfigured, invalidData, localSaveFailed, accountMismatch, changedDuringSync, stopped };

    explicit CloudSyncError(Case c);

    static CloudSyncError notConfigured() { return CloudSyncError(Case::notConfigured); }
    static CloudSyncError invalidData() { return CloudSyncError(Case::invalidData); }
    static CloudSyncError localSaveFailed() { return CloudSyncError(Case::localSaveFailed); }
    static CloudSyncError accountMismatch() { return CloudSyncError(Case::accountMismatch); }
    static CloudSyncError changedDuringSync() { return CloudSyncError(Case::changedDuringSync); }
    static CloudSyncError stopped() { return CloudSyncError(Case::stopped); }

    Case errorCase() const { return m_case; }
    QString errorDescription() const override { return description(); }

    static QString sentence(Case c);
    static inline const QString errorDomain = QStringLiteral("Quillnest.CloudSync");

    friend bool operator==(const CloudSyncError &a, const CloudSyncError &b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

}  // namespace Inkbay
