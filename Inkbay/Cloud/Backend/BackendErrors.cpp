/*
 * Gives each failure of the backend client its fixed sentence. A BackendError takes its text from
 * describe and keeps its code and status, while urlLoadingError builds a plain Error from a
 * transport code through describeUrlLoading. Both texts are chosen from the code alone, apart from
 * the HTTP status, which is put into one of them.
 */
#include "Inkbay/Cloud/Backend/BackendErrors.h"

#include "Inkbay/Cloud/AppFeedback.h"

namespace Inkbay {
namespace {

QString describe(BackendError::Code code, int status)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point at
    // a Code added without a sentence.
    switch (code) {
    case BackendError::Code::httpStatus:
        return QStringLiteral("The backend refused the request with status %1.").arg(status);
    case BackendError::Code::invalidResponse:
        return QStringLiteral("The backend's answer could not be read.");
    case BackendError::Code::notSignedIn:
        return QStringLiteral("No sign-in session is kept on this device.");
    case BackendError::Code::sessionExpired:
        return QStringLiteral("The sign-in session could not be renewed.");
    case BackendError::Code::noPendingSignIn:
        return QStringLiteral("No sign-in was requested on this device.");
    case BackendError::Code::signInLinkRejected:
        return QStringLiteral("The sign-in link was not accepted.");
    case BackendError::Code::tokensInCallback:
        return QStringLiteral("A sign-in callback carrying tokens was refused.");
    case BackendError::Code::insecureEndpoint:
        return QStringLiteral("The backend address is not a secure one.");
    }
    // Reached only by a value that is none of the enumerators, since each case returns.
    return QString();
}

QString describeUrlLoading(int code)
{
    switch (code) {
    case AppErrorMessage::timedOut: return QStringLiteral("The request timed out.");
    case AppErrorMessage::cannotFindHost: return QStringLiteral("The server's host could not be found.");
    case AppErrorMessage::cannotConnectToHost: return QStringLiteral("Could not connect to the server.");
    case AppErrorMessage::networkConnectionLost: return QStringLiteral("The network connection was lost.");
    case AppErrorMessage::dnsLookupFailed: return QStringLiteral("The host name lookup failed.");
    case AppErrorMessage::notConnectedToInternet: return QStringLiteral("The device is not connected to the internet.");
    // The codes -1 and -1011 have no case of their own and end here.
    default: return QStringLiteral("The request failed.");
    }
}

}  // namespace

// The enumerator's number becomes the error's code within errorDomain, counting up from httpStatus
// at 1, so inserting one in the middle renumbers those after it.
BackendError::BackendError(Code code, int httpStatus)
    : Error(errorDomain, int(code), describe(code, httpStatus)), m_code(code), m_httpStatus(httpStatus)
{
}

Error urlLoadingError(int code) { return Error(AppErrorMessage::urlLoadingDomain, code, describeUrlLoading(code)); }

}  // namespace Inkbay
