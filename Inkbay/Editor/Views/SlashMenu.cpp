/*
 * Shows the block menu in a small window by a typed "/" and carries out the chosen command. After
 * an edit the controller reads a few characters before the caret and opens the menu, changes its
 * query or closes it; keys and clicks move the highlight, turn pages or apply a command. The menu
 * widget draws what the model holds and hands clicks back through two callbacks, so it knows
 * nothing of the document. An open menu comes with a start position, a popover, an
 * application-wide event filter and a connection to the application's state; closing gives them
 * all up, and each opening begins with a close.
 */
#include "Inkbay/Editor/Views/SlashMenu.h"
#include "Inkbay/Design/AppColours.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/PopupGlassSurface.h"
#include "Inkbay/Design/PopupPlacement.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/Design/WindowTranslucency.h"
#include "Inkbay/Editor/Views/PasteTextView.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace Inkbay {

namespace {
// One observer for the whole process, shared by every controller and empty until one is set; the
// reference lets the setter assign to it.
std::function<void()> &shownObserver()
{
    static std::function<void()> observer;
    return observer;
}

QColor accentColour(const QPalette &palette) { return AppDesign::Colours::accent(palette); }

// [from, to) of the document as its plain text gives it (line and paragraph breaks as "\n", no-break
// spaces as spaces), without making the plain text of the whole note.
QString plainText(const QTextDocument &document, qsizetype from, qsizetype to)
{
    // Each position gives exactly one character, so an index in the result plus from is a document
    // position: with from at 40, index 4 is position 44. A range that is empty or runs backwards
    // gives an empty string.
    QString text;
    text.reserve(std::max<qsizetype>(to - from, 0));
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

// One accessible element per row: a button that draws nothing (the menu draws the row) and lets
// clicks through to the menu.
class SlashCommandMenu::RowElement : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent *) override {}
};

// The callbacks are still unset while this runs: the owner assigns them to the finished menu.
SlashCommandMenu::SlashCommandMenu(SlashCommandMenuModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(int(SlashMenuLayout::menuWidth));
    connect(&model, &SlashCommandMenuModel::queryChanged, this, &SlashCommandMenu::modelChanged);
    connect(&model, &SlashCommandMenuModel::selectedChanged, this, &SlashCommandMenu::modelChanged);
    connect(&model, &SlashCommandMenuModel::pageChanged, this, &SlashCommandMenu::modelChanged);
    modelChanged();
}

SlashMenuLayout SlashCommandMenu::currentLayout() const
{
    return SlashMenuLayout::make(m_model.page(), m_model.query(), m_model.choices(), m_model.selected());
}

void SlashCommandMenu::modelChanged()
{
    const SlashMenuLayout layout = currentLayout();
    setFixedHeight(int(std::lround(layout.height)));
    qDeleteAll(m_elements);
    m_elements.clear();
    const double scroll = layout.scrollOffset();
    auto element = [&](const QString &name, const QRectF &frame, std::function<void()> action) {
        auto *button = new RowElement(this);
        button->setAccessibleName(name);
        button->setAttribute(Qt::WA_TransparentForMouseEvents);
        button->setFocusPolicy(Qt::NoFocus);
        button->setGeometry(frame.translated(0, -scroll).toRect());
        connect(button, &QAbstractButton::clicked, this, std::move(action));
        button->show();
        m_elements.append(button);
    };
    if (layout.headerIsBackButton)
        element(QStringLiteral("Back to block options"), layout.header, [this] {
            // Looked up at the click, not when the button is built, since the first buttons are
            // made before the callbacks are assigned.
            if (goBack)
                goBack();
        });
    for (const SlashMenuLayout::Row &row : layout.rows) {
        const NoteBlockCommand command = row.command;
        element(row.title, row.frame, [this, command] {
            if (choose)
                choose(command);
        });
    }
    update();
}

void SlashCommandMenu::paintEvent(QPaintEvent *)
{
    const SlashMenuLayout layout = currentLayout();
    // Drawn on a layer of its own, so that the edges past which more rows lie can fade out.
    const qreal ratio = devicePixelRatioF();
    QImage layer((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    paintContent(layer, layout);
    if (layout.continuesBelow() || layout.continuesAbove()) {
        QPainter mask(&layer);
        // Only the gradient's alpha counts in this mode: halfway through the fade a row keeps half
        // its opacity.
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        const double fade = SlashMenuLayout::fadeHeight;
        if (layout.continuesBelow()) {
            QLinearGradient out(0, height() - fade, 0, height());
            out.setColorAt(0, Qt::black);
            out.setColorAt(1, Qt::transparent);
            mask.fillRect(QRectF(0, height() - fade, width(), fade), out);
        }
        if (layout.continuesAbove()) {
            QLinearGradient in(0, 0, 0, fade / 2);
            in.setColorAt(0, Qt::transparent);
            in.setColorAt(1, Qt::black);
            mask.fillRect(QRectF(0, 0, width(), fade / 2), in);
        }
    }
    QPainter(this).drawImage(QPointF(0, 0), layer);
}

void SlashCommandMenu::paintContent(QPaintDevice &device, const SlashMenuLayout &layout)
{
    QPainter p(&device);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QPalette pal = palette();
    const QColor primary = pal.color(QPalette::WindowText);
    const QColor secondary = GlassPainter::primary(pal, 0.55);
    const QColor tertiary = GlassPainter::primary(pal, 0.3);
    p.translate(0, -layout.scrollOffset());

    // Header.
    QFont caption = FontHelper::systemFont(11, QFont::Medium);
    p.setFont(caption);
    p.setPen(secondary);
    if (layout.headerIsBackButton) {
        const QPixmap chevron = SymbolCatalog::pixmap(QStringLiteral("chevron.left"), 10, secondary, devicePixelRatioF());
        const QRectF header = layout.header;
        // Half of the chevron's 10 is taken off to centre it on the header's line; the text is
        // indented by 17, which leaves a gap of 7.
        p.drawPixmap(QPointF(header.left(), header.center().y() - 5), chevron);
        p.drawText(header.adjusted(17, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, layout.headerText);
    } else {
        p.drawText(layout.header, Qt::AlignVCenter | Qt::AlignLeft, layout.headerText);
    }

    if (layout.separator) {
        p.fillRect(*layout.separator, GlassPainter::primary(pal, 0.12));
    }

    if (layout.isEmpty) {
        const QRectF r = layout.emptyState;
        p.drawPixmap(QPointF(r.left() + 3, r.top()), SymbolCatalog::pixmap(QStringLiteral("magnifyingglass"), 16, secondary, devicePixelRatioF()));
        p.setPen(primary);
        p.setFont(FontHelper::systemFont(12, QFont::Medium));
        p.drawText(QRectF(r.left() + 32, r.top(), r.width() - 32, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("No matching blocks"));
        p.setPen(secondary);
        p.setFont(FontHelper::systemFont(10));
        p.drawText(QRectF(r.left() + 32, r.top() + 19, r.width() - 32, 26), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                   QStringLiteral("Try another keyword or press Esc."));
    }

    for (qsizetype i = 0; i < layout.rows.size(); ++i) {
        const SlashMenuLayout::Row &row = layout.rows[i];
        const bool hovered = m_hovered == i;
        if (row.selected || hovered) {
            const QPainterPath shape = GlassPainter::roundedRect(row.frame, 8);
            GlassPainter::paint(p, shape, GlassPainter::look(GlassEnvironment::current(), false), pal);
            GlassPainter::paintTint(p, shape, row.selected ? accentColour(pal) : primary, row.selected ? 0.11 : 0.055);
        }
        // Worked through for a frame from 0 to 300: the content runs from 10 to 290, the glyph
        // from 10 to 32 and the text from 42 to 290. With a chevron the text ends at 274, and the
        // chevron stands from 280 to 290.
        const QRectF content = row.frame.adjusted(10, 5, -10, -5);
        const QRectF glyph(content.left(), content.top(), 22, content.height());
        if (!row.glyph.isEmpty()) {
            QFont f = FontHelper::systemFont(14, QFont::DemiBold);
            p.setFont(f);
            p.setPen(primary);
            p.drawText(glyph, Qt::AlignCenter, row.glyph);
        } else {
            const QPixmap symbol = SymbolCatalog::pixmap(row.symbol, 16, primary, devicePixelRatioF());
            p.drawPixmap(QPointF(glyph.center().x() - 8, glyph.center().y() - 8), symbol);
        }
        const QRectF text(glyph.right() + 10, content.top(), content.right() - glyph.right() - 10 - (row.showsDisclosure ? 16 : 0),
                          content.height());
        p.setPen(primary);
        p.setFont(FontHelper::systemFont(row.titleSize, QFont::DemiBold));
        // Title and hint take 18 and 14 with 1 between, 33 in all, so with the inset of 5 above
        // and below a row must be 43 high to hold both.
        p.drawText(QRectF(text.left(), text.top(), text.width(), 18), Qt::AlignLeft | Qt::AlignVCenter, row.title);
        p.setPen(secondary);
        p.setFont(FontHelper::systemFont(10));
        p.drawText(QRectF(text.left(), text.top() + 19, text.width(), 14), Qt::AlignLeft | Qt::AlignVCenter, row.hint);
        if (row.showsDisclosure)
            p.drawPixmap(QPointF(content.right() - 10, content.center().y() - 5),
                         SymbolCatalog::pixmap(QStringLiteral("chevron.right"), 10, tertiary, devicePixelRatioF()));
    }
}

void SlashCommandMenu::mouseMoveEvent(QMouseEvent *event)
{
    const auto row = currentLayout().rowAt(event->position());
    if (row != m_hovered) {
        m_hovered = row;
        update();
    }
}

void SlashCommandMenu::leaveEvent(QEvent *)
{
    if (m_hovered) {
        m_hovered.reset();
        update();
    }
}

void SlashCommandMenu::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        clickAt(event->position());
}

void SlashCommandMenu::clickAt(const QPointF &point)
{
    const SlashMenuLayout layout = currentLayout();
    // The return stands outside the test for goBack: a click on the back button is used up even
    // when no callback is set.
    if (layout.backButtonContains(point)) {
        if (goBack)
            goBack();
        return;
    }
    if (const auto row = layout.rowAt(point); row && choose)
        choose(layout.rows[*row].command);
}

// ---- the controller ----

void SlashMenuController::setShownObserver(std::function<void()> observer) { shownObserver() = std::move(observer); }

SlashMenuController::SlashMenuController(PasteTextView &view, QObject *parent) : QObject(parent), m_view(view) {}

// Closing takes the filter off the application and removes the popover, which is a child of the
// editor's window and would otherwise outlive the controller.
SlashMenuController::~SlashMenuController() { closeSlashMenu(); }

// Opens the menu for the "/" at this document position. Closing first keeps it to one popover and
// one filter, and clears what a previous menu left behind.
void SlashMenuController::showSlashMenu(qsizetype index)
{
    closeSlashMenu();
    // A tool window that never takes the keyboard: typing stays in the note. It belongs to the editor's
    // window and stays on top with it, so the window manager keeps it above that window (the panel and
    // the Zen window are kept on top themselves).
    auto *popover = new QWidget(m_view.window(), Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
                                                     | Qt::NoDropShadowWindowHint | Qt::WindowStaysOnTopHint);
    // A child of the popover, so the model goes when the popover does; closing only has to drop
    // its pointer.
    auto *model = new SlashCommandMenuModel(popover);
    popover->setAttribute(Qt::WA_ShowWithoutActivating);
    popover->setAttribute(Qt::WA_TranslucentBackground);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFocusPolicy(Qt::NoFocus);
    popover->setObjectName(QStringLiteral("slashMenuPopover"));
    // The view's palette as a whole (an inherited palette resolves nothing by itself on a new window).
    QPalette palette = m_view.palette();
    palette.setResolveMask(~QPalette::ResolveMask(0));
    popover->setPalette(palette);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *surface = new PopupGlassSurface(14, popover);
    surface->setTranslucentWindow(WindowTranslucency::available());
    auto *menu = new SlashCommandMenu(*model);
    // Deletion of the popover is put off to the event loop, so its callbacks can outlast the
    // controller; the guarded pointer then turns them into nothing.
    QPointer<SlashMenuController> self(this);
    menu->choose = [self](NoteBlockCommand command) {
        if (self)
            self->applySlashCommand(command);
    };
    menu->goBack = [self] {
        if (self)
            self->showMainSlashMenu();
    };
    surface->setContent(menu);
    layout->addWidget(surface);

    // Set before the sizing below, which gives up without model and popover, and whose placing
    // needs the start.
    m_start = index;
    m_model = model;
    m_popover = popover;
    m_menu = menu;
    m_surface = surface;
    resizeSlashPopover();
    popover->show();
    // When the window did not come up, everything is undone before the observer is told or the
    // filter installed, and typing goes on without a menu.
    if (!popover->isVisible()) {
        closeSlashMenu();
        return;
    }
    if (shownObserver())
        shownObserver()();
    if (m_view.window() && !m_view.hasFocus())
        m_view.setFocus(Qt::OtherFocusReason);

    // On the application and not on the view, as a press in another of its windows must close the
    // menu too. m_filtering remembers it for closeSlashMenu.
    qApp->installEventFilter(this);
    m_filtering = true;
    // A click in another application sends no press here, so losing the active state is what
    // closes the menu then.
    m_stateConnection = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            closeSlashMenu();
    });
}

// Closes the menu on a left or right press in a widget outside its window and lets the event go
// on, so the same press still reaches what was clicked.
bool SlashMenuController::eventFilter(QObject *watched, QEvent *event)
{
    if (isOpen() && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) {
            auto *widget = qobject_cast<QWidget *>(watched);
            const QWidget *window = widget ? widget->window() : nullptr;
            const QWidget *popoverWindow = m_popover ? m_popover->window() : nullptr;
            if (widget && window != popoverWindow)
                closeSlashMenu();
        }
    }
    return QObject::eventFilter(watched, event);
}

void SlashMenuController::updateSlashMenu()
{
    // Runs after every keystroke: only the few characters the rules look at are read.
    const qsizetype caret = m_view.textCursor().position();
    const qsizetype from = SlashMenuRules::readFrom(caret, m_start);
    const QString text = plainText(*m_view.document(), from, caret);
    // The rules answer with an index into the text read, so from is added back: with from at 40
    // and the caret at 45, a "/" at index 4 opens the menu at position 44.
    if (!isOpen()) {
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
    // Without a new query the page, highlight and size stay as they are. With one, the menu goes
    // back to the main page and to its first row, since the old index may name another command or
    // lie past the end of the new choices.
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
    // The window is larger than the menu by the shadow's margins: a menu 300 wide with 20 on each
    // side needs 340.
    m_popover->setFixedSize(int(SlashMenuLayout::menuWidth) + shadow.left() + shadow.right(),
                            int(std::lround(height)) + shadow.top() + shadow.bottom());
    // Needs the size set just above, as the shape is taken from the window's rectangle less the
    // shadow.
    if (m_surface)
        WindowTranslucency::shapeWindow(m_popover, m_surface->hasTranslucentWindow(),
                                        GlassPainter::roundedRect(QRectF(m_popover->rect()).marginsRemoved(QMarginsF(shadow)),
                                                                  m_surface->cornerRadius()));
    place();
}

void SlashMenuController::place()
{
    if (!m_popover || !m_start)
        return;
    // The line of the "/": the menu starts under it and keeps to it as its height changes.
    QTextCursor at(m_view.document());
    // characterCount includes the closing paragraph mark, so the last caret position is one less:
    // "ab" counts 3 and ends at 2. The clamp covers text removed since the menu opened.
    at.setPosition(int(std::clamp<qsizetype>(*m_start, 0, m_view.document()->characterCount() - 1)));
    const QRect caret = m_view.cursorRect(at);
    const QRect line(m_view.viewport()->mapToGlobal(caret.topLeft()), QSize(2, std::max(caret.height(), 16)));
    const QScreen *screen = m_view.screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(100000, 100000));
    const QWidget *panel = m_view.window();
    const QRect panelRect = panel ? panel->geometry() : available;
    const QMargins shadow = PopupGlassSurfaceLook::shadowMargins();
    const QSize surface(m_popover->width() - shadow.left() - shadow.right(), m_popover->height() - shadow.top() - shadow.bottom());
    // Placement is reckoned for the visible surface, then the shadow is added back: a surface at
    // (100, 200) with margins of 20 puts the window at (80, 180).
    m_popover->move(SlashMenuLayout::placement(line, surface, panelRect, available).marginsAdded(shadow).topLeft());
}

// True means that the menu has used the key; false means that it has no use for it or is not
// showing.
bool SlashMenuController::keyPress(QKeyEvent *event)
{
    if (!m_model || !m_popover || !m_popover->isVisible())
        return false;
    const QList<NoteBlockCommand> choices = m_model->choices();
    const int selected = m_model->selected();
    // No command when the choices are empty or the index is out of range. keyAction must answer
    // apply only when it was given one, as it is dereferenced below untested.
    const std::optional<NoteBlockCommand> command = selected >= 0 && selected < choices.size() ? std::optional(choices[selected]) : std::nullopt;
    using Action = SlashMenuRules::KeyAction;
    switch (SlashMenuRules::keyAction(event->key(), m_model->page(), command)) {
    case Action::pass: return false;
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

// The page is set before the size, which is read from the page's choices. The highlight starts at
// the top, as an index from the old page means nothing on the new one.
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
    // List and heading lead to a page of their own: the menu stays open and the document is left
    // alone.
    if (command == NoteBlockCommand::list) {
        showListSlashMenu();
        return;
    }
    if (command == NoteBlockCommand::heading) {
        showHeadingSlashMenu();
        return;
    }
    // Start and length are taken now because closing clears both the start and the model.
    const qsizetype start = *m_start;
    const qsizetype textLength = m_view.document()->characterCount() - 1;
    const qsizetype length = SlashMenuRules::removalLength(m_model ? m_model->query().size() : 0, textLength, start);
    // Closed before the edit, so that changes made by applyCommand meet no open menu.
    closeSlashMenu();
    if (applyCommand)
        applyCommand(start, length, command);
    // After these two modes the focus is left where it is; after the other blocks it returns to
    // the text.
    if (command == NoteBlockCommand::copyMode) {
        if (onCopyModeChange)
            onCopyModeChange(true);
    } else if (command == NoteBlockCommand::zenMode) {
        if (onZenMode)
            onZenMode();
    } else if (!m_view.hasFocus()) {
        m_view.setFocus(Qt::OtherFocusReason);
    }
}

// Can be called whether or not a menu is open: each step is guarded or harmless to repeat, and a
// second call finds nothing left to do.
void SlashMenuController::closeSlashMenu()
{
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    if (m_stateConnection)
        disconnect(m_stateConnection);
    if (m_popover) {
        // Hidden at once but deleted later, since the call can come from the menu's own mouse
        // handler, which still has to return.
        m_popover->hide();
        m_popover->deleteLater();
    }
    m_popover.clear();
    m_menu.clear();
    m_surface.clear();
    m_model.clear();
    m_start.reset();
}

}  // namespace Inkbay
