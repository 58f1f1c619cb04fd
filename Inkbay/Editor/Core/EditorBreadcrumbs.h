#pragma once

#include <QMap>
#include <QString>

#include <functional>

namespace Inkbay {

// Where the editor leaves its trail for crash diagnostics: what the user did (opened a note, typed,
// Return, Backspace, paste), where (note id, selection, kind of line) and how much, never what was
// written. The application points it at its diagnostics recorder once at launch; until then
// breadcrumbs go nowhere and cost nothing.
class EditorBreadcrumbs {
public:
    using Details = QMap<QString, QString>;
    struct Recorder {
        std::function<void(const QString &category, const QString &action, const Details &details, bool urgent)> record;
        // `details` is called only for a breadcrumb that is kept; `noteID` is the one they hold.
        std::function<void(const QString &category, const QString &action, const QString &noteID, const std::function<Details()> &details,
                           double minimumInterval)>
            recordCoalesced;
    };
    static inline const QString category = QStringLiteral("editor");

    static void setRecorder(Recorder recorder);
    static bool isRecording();
    // An urgent breadcrumb is written before this returns (a crash during the edit still shows it).
    static void record(const QString &action, const Details &details, bool urgent);
    // At most one per note and action every `minimumInterval` seconds.
    // The details are made only for a breadcrumb that is kept (a key's are not worth making at every key).
    static void recordCoalesced(const QString &action, const QString &noteID, const std::function<Details()> &details, double minimumInterval);
};

}  // namespace Inkbay
