#pragma once

#include "Inkbay/MainWindow/Spaces/SpaceActions.h"

#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace Inkbay::MainWindow {

// The page that takes the note list's place while the overview shows: the archived spaces with their
// note counts, or an empty state offering a new space or the archive.
class SpaceOverviewPage : public QWidget {
    Q_OBJECT
public:
    explicit SpaceOverviewPage(SpaceActions &actions, QWidget *parent = nullptr);
    void refresh();
    bool showsArchiveList() const { return m_showsList; }
    // The row of an archived space, while the list shows.
    QWidget *row(const QUuid &spaceID) const;

private:
    void rebuild();
    SpaceActions &m_actions;
    QVBoxLayout *m_column;
    QWidget *m_content = nullptr;
    QString m_signature;
    bool m_showsList = false;
};

}  // namespace Inkbay::MainWindow
