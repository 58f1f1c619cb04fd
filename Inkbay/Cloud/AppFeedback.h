#pragma once

#include <QString>
#include <exception>
#include <optional>

namespace Inkbay {

enum class FeedbackTone { information, success, warning, error };

namespace FeedbackTones {
QString rawValue(FeedbackTone tone);
std::optional<FeedbackTone> fromRawValue(const QString &text);
// Warnings and errors make the sync status line ask for attention.
bool needsAttention(FeedbackTone tone);
}  // namespace FeedbackTones

// One message for the user with the tone that picks its icon.
struct AppFeedback {
    QString message;
    FeedbackTone tone = FeedbackTone::information;

    friend bool operator==(const AppFeedback &, const AppFeedback &) = default;
};

// The areas under which cloud sync keeps one current message each: sign-in and account messages
// (profile page) and synchronisation messages (cloud page and status line).
enum class CloudFeedbackScope { profile, sync };

namespace AppErrorMessage {

// The domain and codes of URL-loading failures; the backend client reports its transport failures
// as Inkbay::Error values in this domain so that they read as the network sentences below.
inline const QString urlLoadingDomain = QStringLiteral("NSURLErrorDomain");
enum UrlLoadingCode {
    timedOut = -1001,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    dnsLookupFailed = -1006,
    notConnectedToInternet = -1009,
};

// The sentence for any error: the network sentences for connection failures, the error's own
// sentence when it carries one (every CloudSyncError does), otherwise the fallback.
QString description(const std::exception &error, const QString &fallback);

}  // namespace AppErrorMessage

}  // namespace Inkbay
