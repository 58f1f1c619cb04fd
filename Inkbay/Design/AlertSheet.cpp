/*
 * Builds, shows and answers an alert whose surface is painted here instead of by the window
 * system. The constructor lays out texts and buttons and fixes the size; showEvent() settles
 * translucency, shape and position; a click or Escape stores an index in m_clicked and ends the
 * dialog, which ask() turns into its return value. m_buttons and m_roles run parallel to
 * content.buttons, so one index means the same button throughout.
 */
#include "Inkbay/Design/AlertSheet.h"
#include "Inkbay/Design/DialogOwner.h"
#include "Inkbay/Design/DrawAhead.h"
#include "Inkbay/Design/WindowTranslucency.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/PopupControls.h"
#include "Inkbay/Design/PopupGlassSurface.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace Inkbay {

namespace {
constexpr double kCornerRadius = 14;
constexpr int kPadding = 20;
constexpr int kWidth = 300;

// A word wraps only at its edges: a path in a message (where a file was kept) is one long word wider
// than the alert. Its folders and dots become places where it may wrap too; the text reads the same.
QString wrappable(const QString &text)
{
    static const QChar zeroWidthSpace(0x200B);
    QString shown;
    shown.reserve(text.size());
    bool inPath = false;
    for (const QChar c : text) {
        if (c.isSpace())
            inPath = false;
        else if (c == u'/')
            inPath = true;
        shown += c;
        // Breaks start at the first slash and last until white space: in "v1.2 in /a/b.txt" the
        // dot of "v1.2" gets none, while both slashes and the last dot do.
        if (inPath && (c == u'/' || c == u'.' || c == u'-' || c == u'_'))
            shown += zeroWidthSpace;
    }
    return shown;
}
}  // namespace

AlertSheet::AlertSheet(const AlertContent &content, QWidget *parent)
    : QDialog(parent ? parent->window() : nullptr, DialogOwner::windowKind(parent) | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(content.title);
    setAccessibleName(content.title);
    // Without a parent the modality stays unset here, and exec() then makes the dialog
    // application-modal.
    if (parent)
        setWindowModality(Qt::WindowModal);
    const QMargins shadow = PopupGlassSurfaceLook::shadowMargins();
    auto *column = new QVBoxLayout(this);
    // The layout keeps clear of the same shadow margins that surfaceRect() removes, so the content
    // stays inside the painted surface.
    column->setContentsMargins(shadow + QMargins(kPadding, kPadding, kPadding, kPadding - 4));
    column->setSpacing(6);

    m_title = new QLabel(content.title, this);
    m_title->setObjectName(QStringLiteral("alertTitle"));
    m_title->setFont(AppDesign::TypeStyle::section());
    m_title->setWordWrap(true);
    m_title->setTextFormat(Qt::PlainText);
    column->addWidget(m_title);
    m_message = new QLabel(wrappable(content.message), this);
    // Keeps the message without the added zero-width spaces; informativeText() reads it back from
    // here.
    m_message->setAccessibleName(content.message);
    m_message->setObjectName(QStringLiteral("alertMessage"));
    m_message->setFont(AppDesign::TypeStyle::body());
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setVisible(!content.message.isEmpty());
    column->addWidget(m_message);
    column->addSpacing(10);

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    for (qsizetype i = 0; i < content.buttons.size(); ++i) {
        const AlertButton &spec = content.buttons[i];
        // The destructive role is tested first, so a destructive default button is still red
        // although Return presses it.
        const auto emphasis = spec.role == AlertButton::Role::destructive ? PopupControlRules::Emphasis::destructive
                              : i == content.defaultButton               ? PopupControlRules::Emphasis::primary
                                                                         : PopupControlRules::Emphasis::secondary;
        auto *button = new PopupActionButton(spec.title, emphasis, 28, 8, this);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        button->setMinimumWidth(76);
        if (!spec.objectName.isEmpty())
            button->setObjectName(spec.objectName);
        // Buttons in a dialog are auto-default, and a focused one would take Return from the
        // chosen default.
        button->setAutoDefault(false);
        button->setDefault(i == content.defaultButton);
        // Only the first cancel button gives Rejected. With no cancel button cancelIndex() is -1,
        // which no i equals, so each click gives Accepted.
        connect(button, &QPushButton::clicked, this, [this, i] {
            m_clicked = int(i);
            done(int(i) == cancelIndex() ? QDialog::Rejected : QDialog::Accepted);
        });
        row->addWidget(button);
        m_buttons.append(button);
        m_roles.append(spec.role);
    }
    column->addLayout(row);
    // As tall as its text is at its width: every line of the title and the message shows.
    const int width = kWidth + shadow.left() + shadow.right();
    // The layout must be up to date before it is asked for a height. The text wraps at 300 - 2 *
    // 20 = 260 pixels, the shadow being added outside the 300.
    column->activate();
    setFixedSize(width, column->totalHeightForWidth(width));
    m_drawAhead = new DrawAhead(this);
}

QString AlertSheet::text() const { return m_title->text(); }

QString AlertSheet::informativeText() const { return m_message->accessibleName(); }

QPushButton *AlertSheet::button(int index) const
{
    // Out of range gives null, which clickedButton() relies on while m_clicked is -1.
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

QAbstractButton *AlertSheet::clickedButton() const { return button(m_clicked); }

int AlertSheet::cancelIndex() const
{
    return int(m_roles.indexOf(AlertButton::Role::cancel));
}

int AlertSheet::ask(const AlertContent &content, QWidget *parent)
{
    AlertSheet sheet(content, parent);
    sheet.exec();
    // A close that set no index counts as cancel: with Delete and Cancel in that order, closing
    // the window returns 1.
    return sheet.clickedIndex() >= 0 ? sheet.clickedIndex() : sheet.cancelIndex();
}

QRectF AlertSheet::surfaceRect() const
{
    return QRectF(rect()).marginsRemoved(QMarginsF(PopupGlassSurfaceLook::shadowMargins()));
}

void AlertSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF surface = surfaceRect();
    if (!m_translucent)
        painter.fillRect(rect(), palette().color(QPalette::Window));  // cut to the surface: solid to its edge
    else
        PopupGlassSurfaceLook::paintShadow(painter, surface, kCornerRadius);
    // Opaque, so that the message reads whatever lies behind the window.
    painter.fillPath(GlassPainter::roundedRect(surface, kCornerRadius), palette().color(QPalette::Window));
    PopupGlassSurfaceLook::paintInnerOutline(painter, surface, kCornerRadius, palette());
}

void AlertSheet::shape()
{
    WindowTranslucency::shapeWindow(this, m_translucent, GlassPainter::roundedRect(surfaceRect(), kCornerRadius));
}

void AlertSheet::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    shape();
}

void AlertSheet::showEvent(QShowEvent *event)
{
    // Must come before shape(), which passes the flag on; paintEvent() reads it too.
    m_translucent = WindowTranslucency::available();
    shape();
    // Over the upper part of its window, where a sheet would come down.
    if (QWidget *owner = parentWidget()) {
        // A third of the spare height goes above the sheet: 900 over 300 leaves 600, so it starts
        // 200 down. A sheet taller than its owner starts at the owner's top.
        const QRect frame = owner->window()->geometry();
        move(frame.center().x() - width() / 2, frame.top() + std::max(0, (frame.height() - height()) / 3));
    }
    QDialog::showEvent(event);
    m_drawAhead->beforeMap(event);
}

void AlertSheet::keyPressEvent(QKeyEvent *event)
{
    // The index is stored before reject(), which by itself would leave clickedIndex() at -1
    // instead of the cancel button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        m_clicked = cancelIndex();
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace Inkbay
