/*
 * Runs the popup that opens when a "/" is typed and offers block commands. The view's text changes
 * arrive in updateSlashMenu(), which opens the menu, filters it or closes it; its key presses
 * arrive in keyPress(), which moves the selection, changes the page or applies a command. A choice
 * by key or in the menu widget ends in applySlashCommand(), which edits nothing itself but closes
 * the menu and emits signals. The position of the "/" doubles as the open state: set by
 * showSlashMenu(), reset by closeSlashMenu().
 */
#include "Inkbay/Editor/Views/SlashMenuController.h"

#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/PopupGlassSurface.h"
#include "Inkbay/Design/PopupPlacement.h"
#include "Inkbay/Design/WindowTranslucency.h"
#include "Inkbay/Editor/Views/PasteTextView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace Inkbay {

namespace {
// [from, to) of the document as its plain text gives it (line and paragraph breaks as "\n", no-break
// spaces as spaces), without making the plain text of the whole note.
QString plainText(const QTextDocument &document, qsizetype from, qsizetype to)
{
    QString text;
    text.reserve(std::max<qsizetype>(to - from, 0));
    // Each document position gives exactly one QChar, so index i in the result is position from +
    // i in the document. updateSlashMenu() converts between the two on that basis; dropping or
    // doubling a character here would shift the slash it finds.
    for (qsizetype i = from; i < to; ++i) {
        const QChar c = document.characterAt(int(i));
        switch (c.unicode()) {
        case 0xfdd0:  // frame boundaries
        case 0xfdd1:
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator: text.append(u'\n'); break;
        case QChar::Nbsp: text.append(u' '); break;
        default: text.append(c);
        }
    }
    return text;
}
}  // namespace

SlashMenuController::SlashMenuController(PasteTextView &view, QObject *parent) : QObject(parent), m_view(view) {}

// The popover is a child of the view's window, not of this controller, so without this it would
// outlive its owner.
SlashMenuController::~SlashMenuController() { closeSlashMenu(); }

void SlashMenuController::showSlashMenu(qsizetype index)
{
    // An earlier menu has to go first, since the members below are overwritten and would lose
    // track of its popover and its connection.
    closeSlashMenu();
    // A tool window that never takes the keyboard: typing stays in the note. It belongs to the editor's
    // window and stays on top with it, so the window manager keeps it above that window (the panel and
    // the Zen window are kept on top themselves).
    auto *popover = new QWidget(m_view.window(), Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
                                                     | Qt::NoDropShadowWindowHint | Qt::WindowStaysOnTopHint);
    // Owned by the popover, so model and widgets go together when it is deleted.
    auto *model = new SlashCommandMenuModel(popover);
    popover->setAttribute(Qt::WA_ShowWithoutActivating);
    popover->setAttribute(Qt::WA_TranslucentBackground);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFocusPolicy(Qt::NoFocus);
    popover->setObjectName(QStringLiteral("slashMenuPopover"));
    // The view's palette as a whole (an inherited palette resolves nothing by itself on a new window).
    QPalette palette = m_view.palette();
    // Inverting an empty mask marks every role as set explicitly, so the popover keeps the view's
    // colours instead of falling back to defaults.
    palette.setResolveMask(~QPalette::ResolveMask(0));
    popover->setPalette(palette);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *surface = new PopupGlassSurface(14, popover);
    surface->setTranslucentWindow(WindowTranslucency::available());
    auto *menu = new SlashCommandMenu(*model);
    connect(menu, &SlashCommandMenu::chosen, this, &SlashMenuController::applySlashCommand);
    connect(menu, &SlashCommandMenu::backRequested, this, &SlashMenuController::showMainSlashMenu);
    surface->setContent(menu);
    layout->addWidget(surface);

    // Set before the first resize: resizeSlashPopover() and place() return early without the
    // model, the popover or the start. Sizing and moving come before show(), so the menu appears
    // where it belongs.
    m_start = index;
    m_model = model;
    m_popover = popover;
    m_menu = menu;
    m_surface = surface;
    resizeSlashPopover();
    popover->show();
    // If the window did not appear, the state is undone, or isOpen() would go on reporting a menu
    // nobody sees.
    if (!popover->isVisible()) {
        closeSlashMenu();
        return;
    }
    emit shown();
    if (m_view.window() && !m_view.hasFocus())
        m_view.setFocus(Qt::OtherFocusReason);

    // Installed on the application because a press outside the menu goes to some other widget,
    // which this object would not hear of otherwise.
    qApp->installEventFilter(this);
    m_filtering = true;
    m_stateConnection = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            closeSlashMenu();
    });
}

bool SlashMenuController::eventFilter(QObject *watched, QEvent *event)
{
    if (isOpen() && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) {
            auto *widget = qobject_cast<QWidget *>(watched);
            // Presses also pass through here for objects that are not widgets, such as native
            // windows. Those are skipped, as they cannot be told apart from a press inside the
            // menu.
            const QWidget *window = widget ? widget->window() : nullptr;
            const QWidget *popoverWindow = m_popover ? m_popover->window() : nullptr;
            if (widget && window != popoverWindow)
                closeSlashMenu();
        }
    }
    // The press is not consumed, so it still does its usual work where it landed.
    return QObject::eventFilter(watched, event);
}

void SlashMenuController::updateSlashMenu()
{
    // Runs after every keystroke: only the few characters the rules look at are read.
    const qsizetype caret = m_view.textCursor().position();
    const qsizetype from = SlashMenuRules::readFrom(caret, m_start);
    const QString text = plainText(*m_view.document(), from, caret);
    if (!isOpen()) {
        // The rules answer in indexes of the excerpt: with from at 40, a slash found at 2 opens
        // the menu for document position 42.
        if (const auto slash = SlashMenuRules::openingSlash(text, caret - from))
            showSlashMenu(*slash + from);
        return;
    }
    if (!m_model || !m_popover || !m_popover->isVisible())
        return;
    const SlashMenuRules::Check check = SlashMenuRules::check(text, caret - from, *m_start - from, m_model->query());
    if (check.close) {
        closeSlashMenu();
        return;
    }
    // Without a new query, page and selection stay as they are. With one, filtering starts again
    // from the main page and the first row, as the old index may now mean another command or none.
    if (check.query) {
        m_model->setQuery(*check.query);
        if (m_model->page() != SlashCommandMenuModel::Page::main)
            m_model->setPage(SlashCommandMenuModel::Page::main);
        m_model->setSelected(0);
        resizeSlashPopover();
    }
}

void SlashMenuController::resizeSlashPopover()
{
    if (!m_model || !m_popover)
        return;
    const double height = SlashMenuLayout::popoverHeight(m_model->page(), m_model->choices().size());
    if (m_menu)
        m_menu->setFixedHeight(int(std::lround(height)));
    const QMargins shadow = PopupGlassSurfaceLook::shadowMargins();
    // The window is larger than the visible surface by the shadow on each side; the shape below
    // and place() take those margins off again.
    m_popover->setFixedSize(int(SlashMenuLayout::menuWidth) + shadow.left() + shadow.right(),
                            int(std::lround(height)) + shadow.top() + shadow.bottom());
    if (m_surface)
        WindowTranslucency::shapeWindow(m_popover, m_surface->hasTranslucentWindow(),
                                        GlassPainter::roundedRect(QRectF(m_popover->rect()).marginsRemoved(QMarginsF(shadow)),
                                                                  m_surface->cornerRadius()));
    // Comes last because place() reads the popover's new size.
    place();
}

void SlashMenuController::place()
{
    if (!m_popover || !m_start)
        return;
    // The line of the "/": the menu starts under it and keeps to it as its height changes.
    QTextCursor at(m_view.document());
    // characterCount() includes the final paragraph separator, so the last valid position is one
    // less: "abc" counts 4 and allows 0 to 3.
    at.setPosition(int(std::clamp<qsizetype>(*m_start, 0, m_view.document()->characterCount() - 1)));
    const QRect caret = m_view.cursorRect(at);
    const QRect line(m_view.viewport()->mapToGlobal(caret.topLeft()), QSize(2, std::max(caret.height(), 16)));
    const QScreen *screen = m_view.screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(100000, 100000));
    const QWidget *panel = m_view.window();
    const QRect panelRect = panel ? panel->geometry() : available;
    const QMargins shadow = PopupGlassSurfaceLook::shadowMargins();
    const QSize surface(m_popover->width() - shadow.left() - shadow.right(), m_popover->height() - shadow.top() - shadow.bottom());
    // Placement works on the surface without its shadow, then the margins are put back to find the
    // window's corner. With a left margin of 20, a surface at x 300 puts the window at x 280.
    m_popover->move(SlashMenuLayout::placement(line, surface, panelRect, available).marginsAdded(shadow).topLeft());
}

bool SlashMenuController::keyPress(QKeyEvent *event)
{
    if (!m_model || !m_popover || !m_popover->isVisible())
        return false;
    const QList<NoteBlockCommand> choices = m_model->choices();
    const int selected = m_model->selected();
    // Empty when no row is selected or the filter left fewer rows than the index needs.
    const std::optional<NoteBlockCommand> command = selected >= 0 && selected < choices.size() ? std::optional(choices[selected]) : std::nullopt;
    using Action = SlashMenuRules::KeyAction;
    switch (SlashMenuRules::keyAction(event->key(), m_model->page(), command)) {
    case Action::pass: return false;
    // Dereferencing relies on keyAction() answering apply only when it was given a command.
    case Action::apply: applySlashCommand(*command); return true;
    case Action::close: closeSlashMenu(); return true;
    case Action::mainPage: showMainSlashMenu(); return true;
    case Action::headingsPage: showHeadingSlashMenu(); return true;
    case Action::listsPage: showListSlashMenu(); return true;
    case Action::down: m_model->move(1); return true;
    case Action::up: m_model->move(-1); return true;
    }
    return false;
}

void SlashMenuController::showPage(SlashCommandMenuModel::Page page)
{
    if (!m_model)
        return;
    m_model->setPage(page);
    m_model->setSelected(0);
    resizeSlashPopover();
    if (!m_view.hasFocus())
        m_view.setFocus(Qt::OtherFocusReason);
}

void SlashMenuController::showMainSlashMenu() { showPage(SlashCommandMenuModel::Page::main); }
void SlashMenuController::showHeadingSlashMenu() { showPage(SlashCommandMenuModel::Page::headings); }
void SlashMenuController::showListSlashMenu() { showPage(SlashCommandMenuModel::Page::lists); }

void SlashMenuController::applySlashCommand(NoteBlockCommand command)
{
    if (!isOpen())
        return;
    // These two entries only open their page; the menu stays open and the note is untouched.
    if (command == NoteBlockCommand::list) {
        showListSlashMenu();
        return;
    }
    if (command == NoteBlockCommand::heading) {
        showHeadingSlashMenu();
        return;
    }
    // Start and length are taken before closing, which clears both the start and the model they
    // come from.
    const qsizetype start = *m_start;
    const qsizetype textLength = m_view.document()->characterCount() - 1;
    const qsizetype length = SlashMenuRules::removalLength(m_model ? m_model->query().size() : 0, textLength, start);
    // Closed before the signal, so that the edit made in answer to it does not find the menu still
    // open.
    closeSlashMenu();
    emit commandChosen(start, length, command);
    if (command == NoteBlockCommand::copyMode) {
        emit copyModeChangeRequested(true);
    } else if (command == NoteBlockCommand::zenMode) {
        emit zenModeRequested();
    } else if (!m_view.hasFocus()) {
        m_view.setFocus(Qt::OtherFocusReason);
    }
}

void SlashMenuController::closeSlashMenu()
{
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    if (m_stateConnection)
        disconnect(m_stateConnection);
    if (m_popover) {
        // Hidden at once but deleted later, because this can run inside a signal sent by the menu
        // itself.
        m_popover->hide();
        m_popover->deleteLater();
    }
    // Deletion is still pending, so the pointers would not be null yet; clearing them makes the
    // menu count as closed immediately.
    m_popover.clear();
    m_menu.clear();
    m_surface.clear();
    m_model.clear();
    m_start.reset();
}

}  // namespace Inkbay
