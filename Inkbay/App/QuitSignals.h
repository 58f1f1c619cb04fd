#pragma once

#include <QObject>

class QSocketNotifier;

namespace Inkbay {

// SIGTERM and SIGINT as a Qt signal on the main thread (through a self-pipe: the handler only writes the
// signal's number), so that the program ends through its event loop and saves on the way out.
class QuitSignals final : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

signals:
    // `name` is "SIGTERM" or "SIGINT".
    void quitRequested(const QString &name);

private:
    QSocketNotifier *m_notifier = nullptr;
};

}  // namespace Inkbay
