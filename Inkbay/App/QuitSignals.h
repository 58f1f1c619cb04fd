#pragma once

#include <QObject>

class QSocketNotifier;

namespace Inkbay {

// Every signal that would end the program (SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, …) and the
// session manager's request to quit (logout) as one Qt signal on the main thread, so that the program
// ends through its event loop and saves on the way out. The signals come through a self-pipe (the
// handler only writes the signal's number); the session's request arrives as the application's Quit
// event, taken here because Qt would first ask every window to close, and a dialog waiting for an
// answer refuses.
class QuitSignals final : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    // Readable once an ending signal came; a wait that must end at once watches it (nothing is read).
    int descriptor() const;
    // Ends the program as the signal that came would have, for a start that gives up before it has
    // anything to save. Returns only when that signal does not end a program (the status to end with).
    int endAsSignalled();

signals:
    // `name` is the signal's name ("SIGTERM", "SIGHUP", …) or "session". SIGPIPE and SIGXFSZ are ignored
    // instead: the write that raised them fails.
    void quitRequested(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QSocketNotifier *m_notifier = nullptr;
};

}  // namespace Inkbay
