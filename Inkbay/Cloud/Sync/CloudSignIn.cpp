/*
 * Takes the account through sign-in by e-mailed link and through sign-out. sendCode has the
 * service send the mail, handleSignInURL exchanges the returning link for a session, and signOut
 * ends it. Each holds the busy flag across its one awaited service call and gives it back through
 * finishAccountOperation, which also replays a link that came in meanwhile. After the await each
 * tests a copy of the shared alive flag before using a member, because the controller may be gone
 * by then.
 */
#include "Inkbay/Cloud/Sync/CloudSyncController.h"

#include "Inkbay/Cloud/Sync/SyncRules.h"
#include "Inkbay/Library/CloudSyncError.h"

namespace Inkbay {

using namespace CloudSyncRules;

bool CloudSyncController::canRequestSignInLink(const QString &typed, std::optional<Timestamp> at) const
{
    if (!usableBackend() || m_isBusy || isSignedIn())
        return false;
    const auto address = normalisedEmail(typed);
    if (!address)
        return false;
    // The waiting time binds only the address last mailed; a different address may be tried at
    // once.
    return !m_signIn.lastEmail || *address != *m_signIn.lastEmail || resendSecondsRemaining(at) == 0;
}

int CloudSyncController::resendSecondsRemaining(std::optional<Timestamp> at) const
{
    return CloudSyncRules::resendSecondsRemaining(m_signIn.resendAvailableAt, at ? *at : m_signIn.requestClock());
}

QCoro::Task<> CloudSyncController::sendCode(QString typed)
{
    if (!canRequestSignInLink(typed))
        co_return;
    // This has a value, since canRequestSignInLink has just normalised the same text.
    const QString address = *normalisedEmail(typed);
    setBusy(true);
    report(std::nullopt, CloudFeedbackScope::profile, FeedbackTone::information);
    auto alive = m_alive;
    bool sent = false;
    try {
        auto service = client();
        co_await service->sendCode(address);
        sent = true;
    } catch (...) {
    }
    if (!*alive)
        co_return;
    if (sent) {
        m_signIn.pendingEmail = address;
        m_signIn.lastEmail = address;
        m_signIn.codeSent = true;
        // The wait counts from the completed send. A failed send does not start or extend it.
        m_signIn.resendAvailableAt = m_signIn.requestClock().addingSeconds(resendIntervalSeconds);
        m_defaults.setBool(accountUsedKey, true);
    } else {
        report(QStringLiteral("Couldn’t send a sign-in email. Check the address and your connection, then try again."),
               CloudFeedbackScope::profile, FeedbackTone::error);
    }
    finishAccountOperation();
}

void CloudSyncController::resetSignInEmail()
{
    if (m_isBusy || isSignedIn())
        return;
    // lastEmail and resendAvailableAt stay, so going back to the form does not shorten the wait
    // for the same address.
    m_signIn.codeSent = false;
    m_signIn.pendingEmail.reset();
    report(std::nullopt, CloudFeedbackScope::profile, FeedbackTone::information);
}

QCoro::Task<> CloudSyncController::handleSignInURL(QString text)
{
    const std::optional<QUrl> callback = signInCallback(text);
    if (!callback)
        co_return;
    const QUrl url = *callback;
    if (m_isBusy) {
        // One link is held at a time, so a later one replaces it. The raw text is kept because the
        // replay parses it again.
        m_signIn.pendingURL = text;
        co_return;
    }
    setBusy(true);
    report(std::nullopt, CloudFeedbackScope::profile, FeedbackTone::information);
    auto alive = m_alive;
    std::shared_ptr<CloudService> service;
    bool exchanged = false;
    try {
        service = client();
        co_await service->exchangeSignInURL(url);
        exchanged = true;
    } catch (...) {
    }
    if (!*alive)
        co_return;
    if (exchanged) {
        // This comes first because accountMatchesLibrary below reads the user it sets.
        updateAccount(*service);
        m_defaults.setBool(accountUsedKey, true);
        m_signIn.codeSent = false;
        m_signIn.pendingEmail.reset();
        if (!accountMatchesLibrary())
            report(CloudSyncError::accountMismatch().errorDescription(), CloudFeedbackScope::sync, FeedbackTone::warning);
        if (m_syncEnabled && accountMatchesLibrary()) {
            beginPolling();
            localLibraryDidSave();
        }
    } else if (!isSignedIn()) {
        report(QStringLiteral("This sign-in link could not be verified. Request a new link on this computer."),
               CloudFeedbackScope::profile, FeedbackTone::error);
    } else {
        report(QStringLiteral("This sign-in link could not be verified. You are still signed in as before."),
               CloudFeedbackScope::sync, FeedbackTone::error);
    }
    finishAccountOperation();
}

QCoro::Task<> CloudSyncController::signOut()
{
    if (m_isBusy)
        co_return;
    // Sync stops before the session ends. This also stores the sync setting as off, so signing in
    // again does not resume sync by itself.
    pauseSync();
    setBusy(true);
    auto alive = m_alive;
    bool reached = false;
    try {
        auto service = client();
        co_await service->signOut();
        reached = true;
    } catch (...) {
    }
    if (!*alive)
        co_return;
    if (!reached)
        report(QStringLiteral("Signed out on this computer. The server could not be reached."), CloudFeedbackScope::profile,
               FeedbackTone::warning);
    // The local account is cleared whether or not the server answered.
    m_userID.reset();
    m_email.reset();
    // With this off, start() no longer tries to restore a session.
    m_defaults.setBool(accountUsedKey, false);
    m_signIn.codeSent = false;
    m_signIn.pendingEmail.reset();
    finishAccountOperation();
}

}  // namespace Inkbay
