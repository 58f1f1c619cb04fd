#pragma once

#include "Inkbay/Editor/Core/NoteBlockCommand.h"
#include "Inkbay/Editor/Views/SlashCommandMenu.h"

#include <QPointer>

#include <optional>

class QKeyEvent;

namespace Inkbay {

class PasteTextView;
class PopupGlassSurface;

// The open menu of one text view: a top-level tool window on the popup glass surface that never takes
// the keyboard, so typing goes on into the note and filters the menu. It closes on any press outside
// it, when the application goes inactive, and by the rules of SlashMenuRules after each text change.
class SlashMenuController : public QObject {
    Q_OBJECT
public:
    explicit SlashMenuController(PasteTextView &view, QObject *parent = nullptr);
    ~SlashMenuController() override;

    bool isOpen() const { return m_start.has_value(); }
    std::optional<qsizetype> slashStart() const { return m_start; }
    SlashCommandMenuModel *model() const { return m_model; }
    QWidget *popover() const { return m_popover; }
    SlashCommandMenu *menu() const { return m_menu; }

    void showSlashMenu(qsizetype index);
    // After every text change of the view.
    void updateSlashMenu();
    void closeSlashMenu();
    // A key press of the text view; true when the menu used it.
    bool keyPress(QKeyEvent *event);
    void applySlashCommand(NoteBlockCommand command);
    void showMainSlashMenu();
    void showHeadingSlashMenu();
    void showListSlashMenu();
    void resizeSlashPopover();

signals:
    // A command was chosen: the editor removes the "/" and the filter and applies the block, as one
    // undoable edit. The mode switches then ask the window for their mode.
    void commandChosen(qsizetype start, qsizetype length, NoteBlockCommand command);
    void zenModeRequested();
    void copyModeChangeRequested(bool on);
    // Each time the menu has appeared (the application posts "Inkbay.slashMenuShown").
    void shown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPage(SlashCommandMenuModel::Page page);
    // Under the line of the "/", or above it without room below.
    void place();
    PasteTextView &m_view;
    std::optional<qsizetype> m_start;
    QPointer<SlashCommandMenuModel> m_model;
    QPointer<QWidget> m_popover;
    QPointer<SlashCommandMenu> m_menu;
    QPointer<PopupGlassSurface> m_surface;
    QMetaObject::Connection m_stateConnection;
    bool m_filtering = false;
};

}  // namespace Inkbay
