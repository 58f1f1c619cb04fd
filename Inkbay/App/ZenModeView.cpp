/*
 * Lays out the Zen window's content and keeps its editor matched to the store's current note.
 * Store signals for the note or library lead to rebuildEditor(), which retires the old editor,
 * makes sure the content is loaded and opens a new one whose edits go back under that note's id.
 * Signals for settings lead to applySettings(). ZenControlsState decides when the control row and
 * the document show, and two tweens turn its signals into opacity and position. Retiring the
 * editor for good must come before the view is torn down, because its last change still passes
 * through the view to the store.
 */
#include "Inkbay/App/ZenModeView.h"

#include "Inkbay/App/NoteSuggestionOverlay.h"
#include "Inkbay/App/ZenAppearancePopover.h"
#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/Popover.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/Editor/Views/SlashMenuController.h"
#include "Inkbay/Library/NoteStore.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScopedValueRollback>
#include <algorithm>
#include <cmath>
#include <utility>

namespace Inkbay {

namespace {
// With a 36-point circle the hover scale can reach 40 / 36, about 1.11, before the circle is cut
// off at the widget's edge.
constexpr int buttonBox = 40;  // room for the 36-point circle at its hover scale
}  // namespace

// --- Circle button -------------------------------------------------------------------------------

ZenCircleButton::ZenCircleButton(const QString &symbol, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol),
      m_feedback(new ControlFeedback(
          this, 1.0, [](const ControlFeedback::State &s) { return s.hovered ? ZenRules::hoverScale : 1.0; }, AppDesign::Motion::hover()))
{
    setCursor(Qt::PointingHandCursor);
    // Without a focus policy a click leaves the keyboard focus where it was, so typing in the
    // editor can go on after a button is used.
    setFocusPolicy(Qt::NoFocus);
}

void ZenCircleButton::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    update();
}

QSize ZenCircleButton::sizeHint() const
{
    return {buttonBox, buttonBox};
}

// Limits clicks to the resting circle, whatever the current hover scale. In a 40-point box with a
// radius of 18, the point (20, 3) is 17 from the centre and counts, while the corner (0, 0) is
// about 28 away and does not.
bool ZenCircleButton::hitButton(const QPoint &pos) const
{
    // Converted to QRectF first: its centre is the true middle, 20 for a width of 40, where the
    // integer rectangle would give 19.
    const QPointF centre = QRectF(rect()).center();
    const double radius = ZenRules::controlSize / 2;
    return QLineF(centre, pos).length() <= radius;
}

void ZenCircleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The circle grows about the centre of the box with the animated scale; the symbol below keeps
    // its size.
    const double size = ZenRules::controlSize * m_feedback->value();
    const QRectF circle(QRectF(rect()).center() - QPointF(size / 2, size / 2), QSizeF(size, size));
    const QPainterPath shape = GlassPainter::circle(circle);
    GlassPainter::paint(painter, shape, GlassPainter::look(GlassEnvironment::current(), false), palette());
    if (m_feedback->state().pressed)
        GlassPainter::paintTint(painter, shape, palette().color(QPalette::WindowText), 0.08);
    // Set after the glass is painted, so on a disabled button only the symbol fades.
    painter.setOpacity(isEnabled() ? 1.0 : 0.35);
    const int glyph = 17;
    const QPixmap pixmap = SymbolCatalog::pixmap(m_symbol, glyph, GlassPainter::primary(palette(), 0.62), devicePixelRatioF());
    painter.drawPixmap(QPointF(circle.center().x() - glyph / 2.0, circle.center().y() - glyph / 2.0), pixmap);
}

// --- View ------------------------------------------------------------------------------------------

ZenModeView::ZenModeView(NoteStore &store, std::shared_ptr<Scheduler> scheduler, bool reduceMotion,
                         std::function<void()> exit, QWidget *parent)
    : QWidget(parent), m_store(store), m_scheduler(scheduler), m_exitAction(std::move(exit)),
      m_controls(scheduler, reduceMotion), m_reveal(*scheduler, 0.0, [this](double) { layoutChildren(); }, [reduceMotion] { return reduceMotion; }),
      m_rowOpacity(*scheduler, 1.0, [this](double) {
          if (m_rowEffect)
              m_rowEffect->setOpacity(m_rowOpacity.value());
          // A fully faded row is hidden as well, since a widget with zero opacity would still take
          // clicks. The strip around it stays, so the pointer can still be noticed there.
          m_row->setVisible(m_rowOpacity.value() > 0.001);
      }, [reduceMotion] { return reduceMotion; })
{
    setObjectName(QStringLiteral("Zen mode"));
    setAccessibleName(QStringLiteral("Zen mode"));
    setAttribute(Qt::WA_TranslucentBackground);

    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("zenHoverStrip"));
    m_strip->setAttribute(Qt::WA_Hover);
    // The strip is a plain widget, so its Enter and Leave events are picked up in eventFilter().
    m_strip->installEventFilter(this);
    m_row = new QWidget(m_strip);
    m_row->setObjectName(QStringLiteral("zenControlRow"));
    auto *row = new QHBoxLayout(m_row);
    // Empty margin around the circle inside its box: (40 - 36) / 2 = 2. It is taken off the
    // paddings once and off the spacing twice, as two boxes meet there, so that the distances hold
    // between the visible circles.
    const int slack = (buttonBox - int(ZenRules::controlSize)) / 2;
    row->setContentsMargins(int(ZenRules::controlRowSidePadding) - slack, int(ZenRules::controlRowTopPadding) - slack,
                            int(ZenRules::controlRowSidePadding) - slack, 0);
    row->setSpacing(int(ZenRules::controlSpacing) - 2 * slack);
    m_label = new QLabel(QStringLiteral("Press Escape to exit"), m_row);
    m_label->setObjectName(QStringLiteral("zenExitHint"));
    m_label->setFont(AppFontStyles::font(store.appFontStyle(), 12));
    row->addWidget(m_label);
    row->addSpacing(2 * slack);
    row->addStretch(1);
    const auto button = [this, row](const QString &symbol, const QString &name, const QString &help, const QString &label) {
        auto *b = new ZenCircleButton(symbol, m_row);
        b->setObjectName(name);
        b->setToolTip(help);
        b->setAccessibleName(label);
        row->addWidget(b);
        return b;
    };
    // Tooltip and accessible name are left empty because they depend on the current theme;
    // applySettings() fills them in.
    m_theme = button(QStringLiteral("circle.lefthalf.filled"), QStringLiteral("zenThemeButton"), {}, {});
    m_appearance = button(QStringLiteral("textformat"), QStringLiteral("zenAppearanceButton"), QStringLiteral("Zen appearance"),
                          QStringLiteral("Zen appearance"));
    m_smaller = button(QStringLiteral("textformat.size.smaller"), QStringLiteral("zenSmallerButton"),
                       QStringLiteral("Decrease note font size"), QStringLiteral("Decrease Zen text size"));
    m_larger = button(QStringLiteral("textformat.size.larger"), QStringLiteral("zenLargerButton"),
                      QStringLiteral("Increase note font size"), QStringLiteral("Increase Zen text size"));
    m_exit = button(QStringLiteral("xmark"), QStringLiteral("zenExitButton"), QStringLiteral("Exit Zen mode"),
                    QStringLiteral("Exit Zen mode"));
    m_rowEffect = new QGraphicsOpacityEffect(m_row);
    // Needed because QGraphicsOpacityEffect starts at 0.7, while m_rowOpacity starts at 1.
    m_rowEffect->setOpacity(1.0);
    m_row->setGraphicsEffect(m_rowEffect);

    connect(m_theme, &QAbstractButton::clicked, this, [this] { m_store.setZenTheme(ZenRules::themeButtonTarget(isDark())); });
    connect(m_smaller, &QAbstractButton::clicked, this, [this] { m_store.adjustZenFont(-1); });
    connect(m_larger, &QAbstractButton::clicked, this, [this] { m_store.adjustZenFont(1); });
    connect(m_exit, &QAbstractButton::clicked, this, [this] {
        if (m_exitAction)
            m_exitAction();
    });

    m_popover = new Popover(m_appearance, scheduler);
    m_popover->setParent(this);
    m_popover->setPreferredEdge(Qt::BottomEdge);
    // Creates new content whenever the popover asks for it, so the controls start from the store's
    // values at that time.
    m_popover->setContentFactory([this](double) -> QWidget * { return new ZenAppearancePopover(m_store); });
    connect(m_appearance, &QAbstractButton::clicked, this, [this] { m_popover->setPresented(!m_popover->isPresented()); });
    // Listens to the popover and not to the button's click, so a popover that closes in another
    // way is reported too.
    connect(m_popover, &PopoverController::presentedChanged, &m_controls, &ZenControlsState::setShowingAppearance);

    connect(&m_controls, &ZenControlsState::controlsVisibleChanged, this, [this](bool visible, bool animated) {
        if (!animated) {
            // No animation is passed, so the row goes straight to its end value; otherwise showing
            // and hiding use different motions.
            m_rowOpacity.animateTo(visible ? 1.0 : 0.0, std::nullopt);
            return;
        }
        m_rowOpacity.animateTo(visible ? 1.0 : 0.0, visible ? AppDesign::Motion::zenShow() : AppDesign::Motion::zenHide());
    });
    connect(&m_controls, &ZenControlsState::documentVisibleChanged, this, [this](bool visible, bool animated) {
        m_reveal.animateTo(visible ? 1.0 : 0.0, animated ? std::optional<Animation>(AppDesign::Motion::zenReveal()) : std::nullopt);
    });

    connect(&store, &NoteStore::settingChanged, this, [this](const QString &key) {
        if (key == SettingKeys::zenAppearance || key == SettingKeys::zenTheme || key == SettingKeys::zenGlassOpacity
            || key == SettingKeys::appFontStyle)
            applySettings();
    });
    // These three signals can arrive for the note already open; rebuildEditor() compares ids and
    // then leaves the editor as it is.
    connect(&store, &NoteStore::selectedNoteChanged, this, &ZenModeView::rebuildEditor);
    connect(&store, &NoteStore::draftNoteChanged, this, &ZenModeView::rebuildEditor);
    connect(&store, &NoteStore::libraryChanged, this, &ZenModeView::rebuildEditor);

    rebuildEditor();
    // Still needed after rebuildEditor(), which returns before its own applySettings() when there
    // is no note to open.
    applySettings();
}

// The editor is retired here, while the members are still alive. Its callback holds a guarded
// pointer to this view, which is cleared once the QWidget destructor runs, and a change handed
// over after that would be dropped.
ZenModeView::~ZenModeView()
{
    m_controls.disappear();
    retireEditor();
}

// The window's palette says which appearance the Zen theme gave it.
bool ZenModeView::isDark() const
{
    return GlassPainter::isDark(palette());
}

// The shift shrinks as the reveal grows: at 0 it is the full start offset, at 0.25 three quarters
// of it, at 1 nothing. With reduced motion the document does not move.
double ZenModeView::documentOffset() const
{
    if (m_controls.reduceMotion())
        return 0;
    return ZenRules::documentStartOffset * (1.0 - m_reveal.value());
}

void ZenModeView::retireEditor()
{
    if (!m_editor)
        return;
    // Set before the editor hands over its change: the store's signals may call rebuildEditor(),
    // which would otherwise open the note again. Nothing resets the flag, so this view opens no
    // further editor.
    m_retired = true;
    RichEditor *editor = m_editor;
    m_editor = nullptr;
    editor->retireForNavigation();
    editor->hide();
    // Deleted later, not at once, as the call may come from within the editor's own event
    // handling. The effect belongs to the editor and goes with it, so the plain pointer is cleared
    // below.
    editor->deleteLater();
    m_documentEffect = nullptr;
    layoutChildren();
}

void ZenModeView::rebuildEditor()
{
    // Loading a note's content announces a change of the library, which lands here again.
    if (m_retired || m_rebuilding)
        return;
    // Restores the flag on every way out, including the early returns below.
    const QScopedValueRollback<bool> rebuilding(m_rebuilding, true);
    const std::optional<Note> note = m_store.note();
    // Only the id counts. Saving an edit can bring a store signal back here, and replacing the
    // editor then would lose the cursor and scroll position while the user types.
    if (note && m_editor && note->id == m_editorNote)
        return;
    if (m_editor) {
        RichEditor *old = m_editor;
        m_editor = nullptr;
        // Retired before the next note is opened, so its pending change reaches the store first.
        // m_editor is already null, so code reached from this call does not use the old editor.
        old->retireForNavigation();
        old->hide();
        old->deleteLater();
        m_documentEffect = nullptr;
    }
    m_editorNote = {};
    // Without a note the strip goes too, and only the tint remains until a later signal brings a
    // note.
    if (!note) {
        m_strip->hide();
        update();
        return;
    }
    // What an editor handed over of a long note may still be being written.
    m_store.finishWriting(note->id);
    // Read again, because `note` is a copy made before the old editor handed over its text and
    // before the writing was finished.
    std::optional<Note> opened = m_store.note();
    if (!opened)
        return;
    // A note whose content is still on disk is loaded first: an editor opened on it would show, and
    // could write back, an empty text.
    if (opened->hasDeferredContent() || !opened->richText) {
        if (!m_store.prepareNoteForEditing(opened->id))
            return;
        // Loading changes the stored note, so the copy is taken anew. If the content is still
        // deferred, no editor opens; if only the rich text is missing, the editor gets an empty
        // array for it together with the plain text.
        opened = m_store.note();
        if (!opened || opened->hasDeferredContent())
            return;
    }
    const QUuid id = opened->id;
    m_editorNote = id;
    RichEditor::Note editorNote{id, opened->richText.value_or(QByteArray()), opened->text, opened->imageOriginals};
    QPointer<ZenModeView> self(this);
    // The callback keeps the id of the note the editor was opened on. An editor retired after the
    // selection has moved therefore still saves to its own note and not to the newly selected one.
    m_editor = new RichEditor(editorNote, m_store.zenAppearance(), m_scheduler,
                              [self, id](const RichText::AttributedString &stored, const QMap<QString, QByteArray> &originals) {
                                  if (self)
                                      self->m_store.updateNote(id, stored, originals);
                              },
                              this);
    m_editor->setObjectName(QStringLiteral("zenEditor"));
    connect(&m_editor->slashMenu(), &SlashMenuController::shown, this, &ZenModeView::slashMenuShown);
    PasteTextView *view = m_editor->textView();
    view->viewport()->setAutoFillBackground(false);
    view->setAttribute(Qt::WA_TranslucentBackground);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An empty note shows its rotating prompts here too.
    new NoteSuggestionOverlay(view, m_scheduler);
    m_documentEffect = new QGraphicsOpacityEffect(m_editor);
    QLinearGradient fade(0, 0, 0, 1);
    // In object mode the gradient runs from 0 to 1 over the height of the editor, whatever its
    // size. Only alpha matters in an opacity mask: the text fades out towards the top edge, under
    // the controls, and is fully shown below topFadeFraction.
    fade.setCoordinateMode(QGradient::ObjectMode);
    fade.setColorAt(0, Qt::transparent);
    fade.setColorAt(ZenRules::topFadeFraction, Qt::black);
    fade.setColorAt(1, Qt::black);
    m_documentEffect->setOpacityMask(QBrush(fade));
    m_editor->setGraphicsEffect(m_documentEffect);
    m_editor->show();
    m_strip->show();
    // A new child is placed above its siblings, so the strip has to be raised again to lie over
    // the editor and receive the pointer.
    m_strip->raise();
    applySettings();
    // Also gives the new document effect its opacity, which would otherwise stay at Qt's default
    // of 0.7.
    layoutChildren();
}

// Reads the theme from the palette and the rest from the store. It can be called repeatedly and
// also without an editor.
void ZenModeView::applySettings()
{
    const bool dark = isDark();
    const NoteAppearance zen = m_store.zenAppearance();
    m_theme->setToolTip(ZenRules::themeButtonTitle(dark));
    m_theme->setAccessibleName(ZenRules::themeButtonTitle(dark));
    m_smaller->setEnabled(ZenRules::smallerEnabled(zen.fontSize));
    m_larger->setEnabled(ZenRules::largerEnabled(zen.fontSize));
    m_label->setFont(AppFontStyles::font(m_store.appFontStyle(), 12));
    QPalette labelPalette = palette();
    // The hint's colour is worked out against backdrop(), so it depends on the glass opacity as
    // well as on the theme.
    labelPalette.setColor(QPalette::WindowText, AppDesign::Colours::subduedText(palette().color(QPalette::WindowText), 0.55, backdrop()));
    m_label->setPalette(labelPalette);
    if (m_editor) {
        // A change of theme or glass opacity also ends up here, so the editor is given the
        // appearance only when it really differs.
        if (m_editor->appearance() != zen)
            m_editor->setAppearance(zen);
        QPalette textPalette = m_editor->textView()->palette();
        textPalette.setColor(QPalette::Base, Qt::transparent);
        textPalette.setColor(QPalette::Text, palette().color(QPalette::Text));
        m_editor->textView()->setPalette(textPalette);
    }
    // The window pointer can be null, so the palette is passed on only when there is a popover
    // window to take it.
    if (PopoverWindow *window = m_popover->popoverWindow())
        window->setPalette(palette());
    update();
}

// Runs on resize and from the reveal tween, so position and opacity move together. The editor
// keeps the view's full size and is shifted as a whole, so its text is not wrapped anew during the
// reveal.
void ZenModeView::layoutChildren()
{
    if (m_editor) {
        m_editor->setGeometry(rect().translated(0, int(std::lround(documentOffset()))));
        m_editor->textView()->setTextInsets(ZenRules::horizontalInset(width()), ZenRules::verticalTextInset);
        if (m_documentEffect)
            m_documentEffect->setOpacity(m_controls.reduceMotion() ? 1.0 : m_reveal.value());
    }
    m_strip->setGeometry(0, 0, width(), int(ZenRules::hoverStripHeight));
    m_row->setGeometry(m_strip->rect());
    m_strip->raise();
}

QColor ZenModeView::tint() const
{
    QColor tint = isDark() ? Qt::black : Qt::white;
    // Clamped because setAlphaF accepts only 0 to 1; 0 leaves the backdrop untouched and 1 covers
    // it with plain black or white.
    tint.setAlphaF(float(std::clamp(m_store.zenGlassOpacity(), 0.0, 1.0)));
    return tint;
}

// Stacks the layers from the bottom up: the assumed colour behind the window, the glass, then the
// tint. The order matters, since each layer is partly transparent.
QColor ZenModeView::backdrop() const
{
    const QColor behind = isDark() ? Qt::white : Qt::black;
    const QColor glass = GlassPainter::surfaceOver(behind, GlassPainter::look(GlassEnvironment::current(), false), palette());
    return AppDesign::Colours::over(tint(), glass);
}

void ZenModeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), tint());
}

void ZenModeView::resizeEvent(QResizeEvent *)
{
    layoutChildren();
}

void ZenModeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // appear() runs only for the first show, so hiding and showing the window again does not
    // repeat the opening sequence.
    if (m_appeared)
        return;
    m_appeared = true;
    m_controls.appear();
}

bool ZenModeView::eventFilter(QObject *watched, QEvent *event)
{
    // Moving from the strip onto one of its buttons sends the strip no Leave, because Qt counts
    // children as inside. The pointer is thus reported as gone only when it leaves the whole
    // strip.
    if (watched == m_strip) {
        if (event->type() == QEvent::Enter)
            m_controls.pointerEntered();
        else if (event->type() == QEvent::Leave)
            m_controls.pointerLeft();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace Inkbay
