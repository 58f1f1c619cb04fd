/*
 * Converts feedback tones to and from their text names, and turns a caught exception into a
 * sentence for the user by trying network failures first, then errors that carry their own
 * description, then the caller's fallback.
 */
#include "Inkbay/Cloud/AppFeedback.h"

#include "Inkbay/Library/CloudSyncError.h"
#include "Inkbay/Platform/Error.h"

namespace Inkbay {

namespace FeedbackTones {
QString rawValue(FeedbackTone tone)
{
    switch (tone) {
    case FeedbackTone::information: return QStringLiteral("information");
    case FeedbackTone::success: return QStringLiteral("success");
    case FeedbackTone::warning: return QStringLiteral("warning");
    case FeedbackTone::error: return QStringLiteral("error");
    }
    // Reached only by a value outside the cases above, which gives a null string.
    return {};
}

std::optional<FeedbackTone> fromRawValue(const QString &text)
{
    // Searches through rawValue(), so the spellings live in one place; a new tone must join this
    // list to be read back. The match is exact: "warning" is found, "Warning" gives nullopt.
    for (FeedbackTone tone : {FeedbackTone::information, FeedbackTone::success, FeedbackTone::warning, FeedbackTone::error})
        if (rawValue(tone) == text)
            return tone;
    return std::nullopt;
}

bool needsAttention(FeedbackTone tone)
{
    return tone == FeedbackTone::warning || tone == FeedbackTone::error;
}
}  // namespace FeedbackTones

namespace AppErrorMessage {

QString description(const std::exception &error, const QString &fallback)
{
    // The domain is checked before the code because the codes below are read as URL loading ones.
    if (const auto *failure = dynamic_cast<const Error *>(&error); failure && failure->domain() == urlLoadingDomain) {
        switch (failure->code()) {
        case notConnectedToInternet:
            return QStringLiteral("You’re offline. Connect to the internet and try again.");
        case timedOut:
            return QStringLiteral("The connection timed out. Please try again.");
        case networkConnectionLost:
            return QStringLiteral("The connection was interrupted. Please try again.");
        case cannotFindHost:
        case cannotConnectToHost:
        case dnsLookupFailed:
            return QStringLiteral("The service couldn’t be reached. Please try again shortly.");
        default:
            // Ends here, so a loading error with another code never reaches the UserFacingError
            // test below.
            return fallback;
        }
    }
    if (const auto *described = dynamic_cast<const UserFacingError *>(&error))
        return described->errorDescription();
    return fallback;
}

}  // namespace AppErrorMessage

}  // namespace Inkbay
