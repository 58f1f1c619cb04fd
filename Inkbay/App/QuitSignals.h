#pragma once

#include <QObject>

class QSocketNotifier;

namespace Inkbay {

// SIGTERM and SIGINT as a Qt signal on the main thread (through a self-pipe: the handler only writes a
// byte), so that they take the same way out as the Quit menu item.
class QuitSignals final : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

signals:
    void quitRequested();

private:
    QSocketNotifier *m_notifier = nullptr;
};

}  // namespace Inkbay
