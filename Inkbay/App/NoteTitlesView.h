#pragma once

#include <QWidget>

class QLabel;
class QListWidget;

namespace Inkbay {

class NoteStore;

// What the panel shows until the main window fills it: the current space's name and its notes' titles.
class NoteTitlesView final : public QWidget {
    Q_OBJECT

public:
    explicit NoteTitlesView(NoteStore &store, QWidget *parent = nullptr);
    QStringList titles() const;

private:
    void reload();
    NoteStore &m_store;
    QLabel *m_spaceName;
    QListWidget *m_list;
};

}  // namespace Inkbay
