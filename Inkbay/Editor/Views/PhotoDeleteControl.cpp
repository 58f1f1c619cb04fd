/*
 * Draws a round glass button with a cross and gives it the texts that explain deleting a photo.
 * The constructor sets up the hover and press feedback, whose value each paint reads back as the
 * strength of a tint over the glass. Which photo is meant is only stored, and does not affect the
 * drawing.
 */
#include "Inkbay/Editor/Views/PhotoDeleteControl.h"

#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/Motion.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/Platform/KeyCodes.h"
#include "Inkbay/Library/KeyboardShortcutBinding.h"

#include <QPainter>

namespace Inkbay {

namespace {
QString undoKeys()
{
    const auto z = KeyCodes::codeForQtKey(Qt::Key_Z);
    return KeyboardShortcutBinding{z.value_or(0), KeyboardShortcutBinding::commandMask}.display();
}
}  // namespace

QString PhotoDeleteControl::toolTipText()
{
    return QStringLiteral("Delete photo · Undo with ") + undoKeys();
}

QString PhotoDeleteControl::helpText()
{
    return QStringLiteral("Removes this photo from the note. Press ") + undoKeys() + QStringLiteral(" to undo.");
}

// Pressed is tested before hovered, so a button held down under the pointer gets 0.16, not 0.08.
PhotoDeleteControl::PhotoDeleteControl(QWidget *parent)
    : QAbstractButton(parent),
      m_feedback(new ControlFeedback(
          this, 0, [](const ControlFeedback::State &s) { return s.pressed ? 0.16 : s.hovered ? 0.08 : 0.0; },
          AppDesign::Motion::feedback()))
{
    // A click must not take the keyboard from the note's text, whose view would then report that
    // editing ended.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setToolTip(toolTipText());
    setAccessibleName(QStringLiteral("Delete photo"));
    setAccessibleDescription(helpText());
}

void PhotoDeleteControl::setPhoto(qsizetype index, const QString &fileName)
{
    m_index = index;
    m_fileName = fileName;
}

void PhotoDeleteControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath circle = GlassPainter::circle(bounds);
    // Over a photo there is no window backdrop to show through: always the material (or opaque) look.
    GlassLook look = GlassPainter::look(GlassEnvironment::current(), false);
    // A look without any fill would leave the cross directly on the photo.
    if (look.fillAlpha <= 0)
        look.fillAlpha = GlassPainter::kMaterialAlpha;
    GlassPainter::paint(painter, circle, look, palette());
    GlassPainter::paintTint(painter, circle, palette().color(QPalette::WindowText), m_feedback->value());
    // A 26-pixel button gets a 10-pixel cross; at 13 pixels the scaled 5 is raised to 6.
    const int glyph = std::max(6, int(std::round(std::min(width(), height()) * 10.0 / 26.0)));
    const QPixmap mark = SymbolCatalog::pixmap(QStringLiteral("xmark"), glyph, palette().color(QPalette::WindowText), devicePixelRatioF());
    const QRectF target(QPointF(0, 0), QSizeF(glyph, glyph));
    // The integer centre of a 27-pixel side is 13, half a pixel short of its middle. The empty
    // source rectangle means the whole pixmap.
    painter.drawPixmap(target.translated(rect().center() - target.center() + QPointF(0.5, 0.5)), mark, QRectF());
}

}  // namespace Inkbay
