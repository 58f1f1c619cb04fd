#pragma once

#include "Inkbay/Design/Popover.h"
#include "Inkbay/MainWindow/Header/HeaderController.h"
#include "Inkbay/MainWindow/Header/NoteActionRow.h"

#include <QPointer>
#include <QWidget>

namespace Inkbay::MainWindow {

// A column of action rows with the separators the rows ask for, `width` wide.
class ActionColumn : public QWidget {
    Q_OBJECT
public:
    struct Layout {
        int width = ActionMenus::headerPopoverWidth;
        QMargins padding{6, 6, 6, 6};
        // The separator: line opacity and the room above and below it.
        double separatorOpacity = 0.1;
        int separatorPadding = 4;
    };
    ActionColumn(const QList<ActionRowContent> &rows, AppFontStyle fontStyle, const Layout &layout, QWidget *parent = nullptr);
    QList<NoteActionRow *> rows() const { return m_rows; }

signals:
    void chosen(const Inkbay::MainWindow::ActionRowContent &row);

private:
    QList<NoteActionRow *> m_rows;
};

// The two header popovers' contents.
ActionColumn *makeNoteActionsContent(HeaderController &header);
ActionColumn *makeListActionsContent(HeaderController &header);

// Where notes can move: a "Move to" header and a bounded, scrolling list of the destination spaces.
class MoveDestinationMenu : public QWidget {
    Q_OBJECT
public:
    MoveDestinationMenu(const QList<Space> &destinations, AppFontStyle fontStyle, double maximumHeight, QWidget *parent = nullptr);
    BoundedPopoverList *list() const { return m_list; }
    QList<NoteActionRow *> rows() const { return m_rows; }

signals:
    void moveChosen(const QUuid &spaceID);

private:
    BoundedPopoverList *m_list;
    QList<NoteActionRow *> m_rows;
};

// A card's context actions: the action list, or in its place the destinations after "Move to". It
// follows the window's state, so switching pages replaces the content at once, without animation.
class NoteContextActionsMenu : public QWidget {
    Q_OBJECT
public:
    NoteContextActionsMenu(HeaderController &header, double maximumHeight, QWidget *parent = nullptr);
    bool showsDestinations() const { return m_destinations != nullptr; }
    ActionColumn *actions() const { return m_actions; }
    MoveDestinationMenu *destinations() const { return m_destinations; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void rebuild();
    HeaderController &m_header;
    double m_maximumHeight;
    ActionColumn *m_actions = nullptr;
    MoveDestinationMenu *m_destinations = nullptr;
};

// Hosts the context popover of the note list: anchored on the clicked card's rectangle inside the
// list, open while the window's contextual note is set.
class NoteContextPopover : public QObject {
    Q_OBJECT
public:
    NoteContextPopover(HeaderController &header, QWidget *list, std::shared_ptr<Scheduler> scheduler = Scheduler::system());
    ~NoteContextPopover() override;
    // Places the anchor over the card (in the list's coordinates) before the menu opens.
    void setCardRect(const QRect &rect);
    // Where the card of a note lies in the list; the anchor moves over it each time the menu opens.
    void setCardRects(std::function<QRect(const QUuid &)> cardRect) { m_cardRect = std::move(cardRect); }
    Popover &popover() const { return *m_popover; }

private:
    void follow();
    HeaderController &m_header;
    QPointer<QWidget> m_anchor;
    std::unique_ptr<Popover> m_popover;
    QVariant m_shownID;
    std::function<QRect(const QUuid &)> m_cardRect;
};

}  // namespace Inkbay::MainWindow
