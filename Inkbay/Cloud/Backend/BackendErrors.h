#pragma once

#include "Inkbay/Platform/Error.h"

#include <QString>

namespace Inkbay {

// Failures of the backend client. Transport failures are errors in the URL-loading domain
// (`AppErrorMessage::urlLoadingDomain`) so that they read as the network sentences; everything else
// is a `BackendError`, whose description is a fixed technical text: whatever the server said is
// never carried, so it can neither reach the user nor a log.
class BackendError : public Error {
public:
    enum class Code {
        httpStatus = 1,       // the server refused the request; `httpStatus()` says how
        invalidResponse,      // the answer was not what the interface promises
        notSignedIn,          // no session is kept
        sessionExpired,       // the kept session could not be renewed and was forgotten
        noPendingSignIn,      // a callback arrived but no sign-in was requested on this device
        signInLinkRejected,   // the callback carries an error or no code
        tokensInCallback,     // the callback carries tokens in its fragment, which is never accepted
        insecureEndpoint,     // the project address is not https (or, for tests, loopback)
    };
    static inline const QString errorDomain = QStringLiteral("Quillnest.Backend");

    explicit BackendError(Code code, int httpStatus = 0);
    Code errorCode() const { return m_code; }
    int httpStatus() const { return m_httpStatus; }

private:
    Code m_code;
    int m_httpStatus;
};

// A transport failure with the URL-loading code that names it (`AppErrorMessage::UrlLoadingCode`
// and -1011 for a response that could not be read, -1 for anything else).
Error urlLoadingError(int code);

}  // namespace Inkbay
