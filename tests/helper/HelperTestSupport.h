#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

inline const QString sessionService = QStringLiteral("com.orvane.quillnest.auth.quiet-v3");
inline const QString sessionAccount = QStringLiteral("state-v2");

QByteArray helperRequest(const QString &operation, const QString &service = sessionService,
                         const QString &key = sessionAccount, const std::optional<QByteArray> &value = std::nullopt);

struct HelperOutcome {
    QByteArray output;
    int exitStatus = -1;
    std::optional<qint32> status;  // none when the output is not a response
    std::optional<QByteArray> value;
};

// Starts the helper at `path` as a child of this test process and feeds it `input`.
HelperOutcome runHelper(const QString &path, const QByteArray &input);
