/*
 * Draws the undo toast and moves it in and out. FeedbackToast reports a change, follow() refreshes
 * the texts and sizes and sends m_shown towards 1 or 0, and each step of that tween sets the
 * opacity and places the toast again. The host's last area and inset are kept for this, so
 * placeIn() must have run once before the toast can position itself. The widget is hidden only
 * when the fade out has ended.
 */
#include "Inkbay/MainWindow/Header/FeedbackToastView.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace Inkbay::MainWindow {

namespace {
// The capsule itself: shadow, thick material and a hairline outline, stronger in the dark.
class ToastCapsule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = GlassPainter::isDark(palette());
        // The inset leaves room inside the widget for the shadow, with the most below, where the
        // shadow falls.
        const QRectF r = QRectF(rect()).adjusted(3, 1, -3, -4);
        // Three translucent capsules, largest first, build up a soft shadow. The first is moved
        // down 4 and grown by 3, the last moved about 1.3 and grown by 1. In the light each has
        // opacity 0.04, so where all three overlap the shadow reaches about 0.12.
        for (int i = 3; i >= 1; --i) {
            const QRectF s = r.translated(0, 4.0 * i / 3.0).adjusted(-i, -i, i, i);
            QColor c(0, 0, 0);
            c.setAlphaF(float((dark ? 0.32 : 0.16) / 4));
            painter.fillPath(GlassPainter::capsule(s), c);
        }
        QColor material = palette().color(QPalette::Window);
        material.setAlphaF(0.96f);
        painter.fillPath(GlassPainter::capsule(r), material);
        painter.setPen(QPen(GlassPainter::primary(palette(), dark ? 0.16 : 0.09), 0.5));
        // Moved in by half the pen's width, so the 0.5 line stays within the capsule's edge.
        painter.drawPath(GlassPainter::capsule(r.adjusted(0.25, 0.25, -0.25, -0.25)));
    }
};

// The hairline between the message and Undo, in the colour of the appearance it is drawn in.
class ToastDivider : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), GlassPainter::primary(palette(), 0.15)); }
};

// Cuts a text after its second line.
QString twoLines(const QString &text, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    QString first, rest = text;
    // Break the first line at the last space that fits.
    int cut = rest.size();
    // Starts with the whole text and steps back one space at a time until the piece fits. If only
    // "Moved note" fits of "Moved note to Trash", cut goes 19, 13, 10. Without a usable space it
    // drops single characters, so a long word is split.
    while (cut > 0 && metrics.horizontalAdvance(rest.left(cut)) > width) {
        const int space = rest.lastIndexOf(QLatin1Char(' '), cut - 1);
        cut = space > 0 ? space : cut - 1;
    }
    if (cut >= rest.size())
        return text;
    first = rest.left(cut);
    // The rest begins with the space it was cut at; trimming keeps the second line from starting
    // with a gap.
    rest = rest.mid(cut).trimmed();
    return first + QLatin1Char('\n') + metrics.elidedText(rest, Qt::ElideRight, width);
}
}  // namespace

LibraryActionFeedbackView::LibraryActionFeedbackView(NoteStore &store, Scheduler &scheduler, QWidget *parent)
    : QWidget(parent), m_store(store), m_toast(new FeedbackToast(store, scheduler, this)),
      m_shown(0, [this](double) {
          m_opacity->setOpacity(std::clamp(m_shown.value(), 0.0, 1.0));
          if (m_placed)
              placeIn(m_area, m_inset);
          // The target is checked too, because a fade in also starts at 0 and must not hide the
          // toast on its first step.
          if (m_shown.value() <= 0 && m_shown.target() <= 0)
              hide();
      })
{
    setObjectName(QStringLiteral("libraryActionFeedback"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *centring = new QHBoxLayout(this);
    centring->setContentsMargins(0, 0, 0, 0);
    auto *capsule = new ToastCapsule(this);
    capsule->setObjectName(QStringLiteral("toastCapsule"));
    // Equal stretches on both sides keep the capsule at its own width in the middle.
    centring->addStretch(1);
    centring->addWidget(capsule);
    centring->addStretch(1);
    auto *row = new QHBoxLayout(capsule);
    row->setContentsMargins(16, 6, 16, 9);
    row->setSpacing(8);
    const QFont font = AppFontStyles::font(store.appFontStyle(), 11);
    m_check = new QLabel(capsule);
    m_check->setObjectName(QStringLiteral("toastCheck"));
    m_check->setFixedSize(13, 13);
    m_check->setAccessibleName(QString());
    row->addWidget(m_check);
    m_message = new QLabel(capsule);
    m_message->setObjectName(QStringLiteral("toastMessage"));
    m_message->setFont(font);
    // follow() also uses this maximum as the line width when it breaks the message.
    m_message->setMaximumWidth(260);
    row->addWidget(m_message, 1);
    auto *divider = new ToastDivider(capsule);
    divider->setFixedSize(1, 12);
    row->addWidget(divider);
    m_undo = new QPushButton(capsule);
    m_undo->setObjectName(QStringLiteral("toastUndo"));
    m_undo->setFlat(true);
    m_undo->setAccessibleName(QStringLiteral("Undo last action"));
    m_undo->setCursor(Qt::PointingHandCursor);
    auto *undoRow = new QHBoxLayout(m_undo);
    undoRow->setContentsMargins(0, 4, 0, 4);
    undoRow->setSpacing(5);
    auto *undoText = new QLabel(QStringLiteral("Undo"), m_undo);
    QFont medium = font;
    medium.setWeight(QFont::Medium);
    undoText->setFont(medium);
    undoText->setObjectName(QStringLiteral("toastUndoText"));
    undoText->setForegroundRole(QPalette::Link);
    // Lets clicks on the text reach the button beneath; the key hint does the same.
    undoText->setAttribute(Qt::WA_TransparentForMouseEvents);
    undoRow->addWidget(undoText);
    m_hint = new QLabel(m_toast->keyHint(), m_undo);
    m_hint->setObjectName(QStringLiteral("toastKeyHint"));
    m_hint->setFont(FontHelper::systemFont(10));
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    undoRow->addWidget(m_hint);
    row->addWidget(m_undo);
    connect(m_undo, &QPushButton::clicked, m_toast, &FeedbackToast::undo);

    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
    connect(m_toast, &FeedbackToast::changed, this, &LibraryActionFeedbackView::follow);
    hide();
    // Must come last: it can start the tween, whose callback uses m_opacity, and it reads the
    // labels made above.
    follow();
}

QSize LibraryActionFeedbackView::sizeHint() const
{
    return layout()->sizeHint();
}

void LibraryActionFeedbackView::follow()
{
    const bool shown = m_toast->isShown();
    // When hiding, the texts are left alone, so the old message stays in place while it fades.
    if (shown) {
        // Drawn and measured when first shown, not with the window: most sessions never show it.
        if (m_check->pixmap().isNull())
            // Tinted again whenever the appearance changes: the toast lives across changes.
            SymbolCatalog::showOn(m_check, QStringLiteral("checkmark.circle.fill"), 13,
                                  [](const QWidget &w) { return w.palette().color(QPalette::PlaceholderText); });
        m_message->setText(twoLines(m_toast->message(), m_message->font(), m_message->maximumWidth()));
        m_hint->setVisible(m_toast->showsKeyHint());
        // The button's labels sit in its own layout, which a push button's size hint does not
        // count, so its size is set here. The hint's visibility is decided first because a hidden
        // hint takes no room.
        m_undo->setFixedSize(m_undo->layout()->sizeHint().expandedTo(QSize(40, 22)));
        adjustSize();
        // The new message may have another size, so the toast is placed again before it is shown.
        if (m_placed)
            placeIn(m_area, m_inset);
        show();
        raise();
    }
    m_shown.animateTo(shown ? 1 : 0, AppDesign::Motion::toast());
    // With no animation running, no later step may come to hide the widget.
    if (!shown && !m_shown.isRunning())
        hide();
}

void LibraryActionFeedbackView::placeIn(const QRect &area, int bottomInset)
{
    m_area = area;
    m_inset = bottomInset;
    m_placed = true;
    const QSize size = sizeHint();
    const bool reduce = AccessibilityPreferences::shared().reduceMotion();
    // The distance still to rise: 6 at 0, 3 at 0.5 and 0 at 1. Under Reduce Motion it stays 0 and
    // only the opacity changes.
    const int sink = reduce ? 0 : int(std::lround(6 * (1 - std::clamp(m_shown.value(), 0.0, 1.0))));
    // In an area 600 high from 0, bottom() is 599; with an inset of 12 and a toast 40 high, the
    // top starts at 553 and rises to 547.
    setGeometry(area.center().x() - size.width() / 2, area.bottom() - bottomInset - size.height() + sink, size.width(), size.height());
}

}  // namespace Inkbay::MainWindow
