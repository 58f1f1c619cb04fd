#pragma once

#include "Inkbay/Cloud/Backend/BackendSession.h"
#include "Inkbay/Cloud/Backend/Cancellation.h"
#include "Inkbay/Cloud/CloudRecord.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

namespace Inkbay {

// How sign-in and sync reach the backend. Every operation runs on the main thread and suspends while
// it waits; every failure of the backend client is passed on unchanged.
class CloudService {
public:
    virtual ~CloudService() = default;

    // Sign-in and account.
    virtual QCoro::Task<> sendCode(QString email) = 0;
    virtual QCoro::Task<BackendSession> exchangeSignInURL(QUrl callback) = 0;
    // The kept session, renewed when it has expired; fails when there is none or it cannot be renewed.
    virtual QCoro::Task<BackendSession> currentSession() = 0;
    // The user of the kept session, without a network call.
    virtual std::optional<BackendUser> currentUser() const = 0;
    // Signs this device out only; the kept session is forgotten even when the call fails.
    virtual QCoro::Task<> signOut() = 0;

    // Records. Cancelling `cancellation` aborts the call, which then throws SyncCancelled.
    virtual QCoro::Task<CloudRead> readRecords(qint64 after, SyncCancellation cancellation = {}) = 0;
    virtual QCoro::Task<QList<CloudRecord>> writeRecords(QList<CloudWrite> writes, SyncCancellation cancellation = {}) = 0;

    // Objects in the bucket "note-assets", at "<user id>/<sha-256 of the bytes>".
    virtual QCoro::Task<> upload(QString path, QByteArray data, SyncCancellation cancellation = {}) = 0;
    virtual QCoro::Task<QByteArray> download(QString path, SyncCancellation cancellation = {}) = 0;
};

}  // namespace Inkbay
