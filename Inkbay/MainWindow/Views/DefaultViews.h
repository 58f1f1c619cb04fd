#pragma once

#include "Inkbay/MainWindow/Views/MainWindowViewFactory.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace Inkbay::MainWindow {

// The plain stand-ins for the window's slots: they read the controller and the store and forward every
// action to them, nothing more. Each refreshes on the controller's `changed`.

class DefaultHeader final : public QWidget {
    Q_OBJECT
public:
    DefaultHeader(ContentController &controller, NoteStore &store, QWidget *parent = nullptr);
    void refresh();

private:
    ContentController &m_controller;
    NoteStore &m_store;
    QPushButton *m_back;
    QLabel *m_title;
    QLineEdit *m_search;
    QPushButton *m_newNote;
};

// The notes of the current space, or the search results while searching; a click opens the note.
class DefaultNoteListPage final : public QWidget {
    Q_OBJECT
public:
    DefaultNoteListPage(ContentController &controller, NoteStore &store, QWidget *parent = nullptr);
    void refresh();
    QStringList titles() const;
    // Opens the note of row `row` as a click on it does.
    void activate(int row);

private:
    ContentController &m_controller;
    NoteStore &m_store;
    QListWidget *m_list;
};

// The active or archived spaces; a click selects the space.
class DefaultSpaceOverviewPage final : public QWidget {
    Q_OBJECT
public:
    DefaultSpaceOverviewPage(ContentController &controller, NoteStore &store, QWidget *parent = nullptr);
    void refresh();

private:
    ContentController &m_controller;
    NoteStore &m_store;
    QListWidget *m_list;
};

// The current space's name between buttons that step to the previous and next space.
class DefaultFooter final : public QWidget {
    Q_OBJECT
public:
    DefaultFooter(ContentController &controller, NoteStore &store, QWidget *parent = nullptr);
    void refresh();

private:
    ContentController &m_controller;
    NoteStore &m_store;
    QLabel *m_name;
};

// The store's library action feedback with an Undo button; hidden while there is none.
class DefaultToast final : public QWidget {
    Q_OBJECT
public:
    DefaultToast(ContentController &controller, NoteStore &store, QWidget *parent = nullptr);
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NoteStore &m_store;
    QLabel *m_message;
};

}  // namespace Inkbay::MainWindow
