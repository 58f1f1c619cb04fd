#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "Inkbay/Design/AlertSheet.h"
#include "Inkbay/Design/PopupControls.h"
class QVBoxLayout;

namespace Inkbay {

class CloudSyncController;
struct CloudSyncStatistics;

namespace CloudPageRules {
// Sync counts as on while it is on or being turned on.
bool syncOn(const CloudSyncController &cloud);
// Whether flipping the switch on may ask for confirmation now; otherwise the flip is ignored.
bool mayRequestEnable(const CloudSyncController &cloud);
// The detail of the "Notes waiting to sync" row.
std::optional<QString> pendingDetail(const CloudSyncStatistics &statistics);
}  // namespace CloudPageRules

// The cloud sub-page of the account section: the sync switch with its confirmation, the status, the
// account's state, "Sync now", the counts and when automatic sync runs.
class CloudSettingsView : public QWidget {
    Q_OBJECT
public:
    CloudSettingsView(CloudSyncController &cloud, std::function<void()> openProfile, QWidget *parent);
    ToggleSwitch *syncSwitch() const { return m_switch; }
    AlertSheet *confirmation() const { return m_confirmation; }

private:
    void rebuild();
    void flip(bool on);

    QPointer<CloudSyncController> m_cloud;
    std::function<void()> m_openProfile;
    QVBoxLayout *m_column;
    QWidget *m_body = nullptr;
    ToggleSwitch *m_switch = nullptr;
    QPointer<AlertSheet> m_confirmation;
    bool m_showPassedOver = false;  // whether the records the cloud page lists as unreadable are spelled out
};

}  // namespace Inkbay
