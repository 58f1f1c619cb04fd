/*
 * Shows three round header buttons and opens the popovers that hang from the last of them. The
 * header controller supplies each button's content and visibility, and refresh() applies both
 * after every window change. Clicks go back to the controller as actions. Popovers follow flags in
 * the window state, and one that closes by itself clears its flag, so state and screen agree
 * again.
 */
#include "Inkbay/MainWindow/Header/HeaderActionsBar.h"
#include "Inkbay/Design/AppColours.h"

#include "Inkbay/MainWindow/Popovers/PopoverWiring.h"

#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/MainWindow/Header/ActionPopovers.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QHBoxLayout>
#include <QPainter>

namespace Inkbay::MainWindow {

HeaderActionButton::HeaderActionButton(QWidget *parent)
    : QAbstractButton(parent), m_feedback(hoverFeedback(this, HoverStyle::headerControl)),
      m_appear(0, [this](double) {
          // Each step repaints, and the button is hidden only once it has shrunk to nothing while
          // no longer wanted. The flag keeps a reveal, which also starts at 0, from hiding it.
          update();
          if (!m_revealed && m_appear.value() <= 0.0)
              hide();
      })
{
    setFixedSize(38, 38);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void HeaderActionButton::setContent(const HeaderButtonContent &content)
{
    // refresh() passes content on every window change; equal content costs no repaint.
    if (content == m_content)
        return;
    m_content = content;
    setToolTip(content.help);
    setAccessibleName(content.accessibleName);
    setAccessibleDescription(content.accessibleValue);
    update();
}

void HeaderActionButton::setRevealed(bool revealed, bool animated)
{
    if (revealed == m_revealed)
        return;
    m_revealed = revealed;
    // Shown before the tween starts, since a hidden widget would not paint the reveal. When
    // concealing, hiding waits for the tween's end.
    if (revealed)
        show();
    m_appear.animateTo(revealed ? 1 : 0, animated ? std::optional<Animation>(AppDesign::Motion::headerReveal()) : std::nullopt);
    // Covers a change without animation, where the value is at its end already.
    if (!revealed && !m_appear.isRunning())
        hide();
}

bool HeaderActionButton::hitButton(const QPoint &pos) const
{
    // Only the disc takes clicks: in the 38 by 38 square, a point at (2, 2) lies about 24 from the
    // centre, beyond the radius of 19.
    return GlassPainter::circle(QRectF(rect())).contains(pos);
}

void HeaderActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Values up to 1.2 pass, so a motion that overshoots can swell the button to 1.15 times its
    // size. Opacity and offset below stop at 1. Halfway, at 0.5, the button has scale 0.625 before
    // hover, half opacity, and sits 3.5 lower.
    const double t = std::clamp(m_appear.value(), 0.0, 1.2);
    const double scale = (0.25 + 0.75 * t) * hoverLook(HoverStyle::headerControl, {}, m_feedback->value()).scale;
    painter.setOpacity(std::clamp(t, 0.0, 1.0));
    const QPointF centre = QRectF(rect()).center();
    // Moving to the centre, scaling and moving back makes the button grow about its middle. The
    // drop of 7 is applied outside the scaling, so it is not shrunk with it.
    painter.translate(centre.x(), centre.y() + 7 * (1 - std::min(t, 1.0)));
    painter.scale(scale, scale);
    painter.translate(-centre.x(), -centre.y());

    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor glyph = palette().color(QPalette::WindowText);
    // A pinned note gets a solid white disc with an accent glyph in place of the glass; the
    // pressed tint belongs to the glass look only.
    if (m_content.pinnedLook) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(circle);
        glyph = AppDesign::Colours::accent(palette());
    } else {
        const QPainterPath shape = m_content.action == HeaderButtonContent::Action::search ? GlassPainter::capsule(circle)
                                                                                     : GlassPainter::circle(circle);
        GlassPainter::paint(painter, shape, GlassPainter::look(GlassEnvironment::current(), false), palette());
        if (m_feedback->state().pressed)
            GlassPainter::paintTint(painter, shape, palette().color(QPalette::WindowText), 0.08);
    }
    const int size = int(std::lround(m_content.glyphSize));
    painter.drawPixmap(QPointF(centre.x() - size / 2.0, centre.y() - size / 2.0),
                       SymbolCatalog::pixmap(m_content.symbol, size, glyph, devicePixelRatioF()));
}

HeaderActionsBar::HeaderActionsBar(HeaderController &header, std::shared_ptr<Scheduler> scheduler, QWidget *parent)
    : QWidget(parent), m_header(header)
{
    setObjectName(QStringLiteral("headerActions"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->setAlignment(Qt::AlignVCenter);
    for (int i = 0; i < 3; ++i) {
        auto *button = new HeaderActionButton(this);
        button->setObjectName(QStringLiteral("headerAction%1").arg(i));
        // The action is read at the moment of the click, so a button whose content has changed
        // triggers what it shows now.
        connect(button, &QAbstractButton::clicked, this, [this, button] { m_header.trigger(button->content().action); });
        row->addWidget(button);
        m_buttons.append(button);
    }
    setFixedHeight(38);

    // Both hang below the last button; closing on their own (outside click, Escape) clears their flag.
    const auto popover = [&](const QString &id, ActionColumn *(*content)(HeaderController &), void (HeaderController::*setShown)(bool)) {
        // Needs the buttons above to exist, as the third is the anchor.
        auto made = std::make_unique<Popover>(m_buttons[2], scheduler);
        made->setPreferredEdge(Qt::BottomEdge);
        made->setPresentationID(id);
        made->setContentFactory([this, content](double) { return content(m_header); });
        connect(made.get(), &PopoverController::presentedChanged, this, [this, setShown](bool presented) {
            // Only closing is reported back. When the state itself closed the popover, the flag is
            // already false.
            if (!presented)
                (m_header.*setShown)(false);
        });
        return made;
    };
    m_noteActions = popover(QStringLiteral("noteActions"), &makeNoteActionsContent, &HeaderController::setNoteActionsShown);
    m_listActions = popover(QStringLiteral("listActions"), &makeListActionsContent, &HeaderController::setListActionsShown);

    connect(&header.window(), &ContentController::changed, this, &HeaderActionsBar::refresh);
    // Must follow the creation of both popovers, which refresh() uses without a check.
    refresh(WindowAnimation::none);

    // The note appearance and export popovers hang off the same button; the tour rings the pin.
    attachNoteAppearancePopover(header.window(), popoverAnchor(), scheduler);
    attachNoteExportPopover(header.window(), popoverAnchor(), nullptr, scheduler);
    attachTourSpotlightInWindow(header.window(), m_buttons[0], TourSpotlightRules::Target::pinButton);
}

void HeaderActionsBar::refresh(WindowAnimation animation)
{
    const auto contents = m_header.buttons();
    for (int i = 0; i < 3; ++i) {
        m_buttons[i]->setContent(contents[i]);
        // The first pass puts the buttons in place at once; later ones animate unless the change
        // itself came without animation.
        m_buttons[i]->setRevealed(m_header.buttonVisible(i), !m_first && animation != WindowAnimation::none);
    }
    m_first = false;
    const ContentState &s = m_header.window().state();
    // Setting only on a difference ends the loop between popover and state: after a close clears
    // the flag, the refresh it causes finds both equal.
    if (m_noteActions->isPresented() != s.showingNoteActions)
        m_noteActions->setPresented(s.showingNoteActions);
    if (m_listActions->isPresented() != s.showingListActions)
        m_listActions->setPresented(s.showingListActions);
}

}  // namespace Inkbay::MainWindow
