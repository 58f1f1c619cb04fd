#include "Inkbay/Editor/Views/PasteTextView.h"

#include "Inkbay/Editor/Views/ViewportMetrics.h"

#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Editor/Core/EditorColors.h"
#include "Inkbay/Editor/Core/EditorDecorationGeometry.h"
#include "Inkbay/Editor/Core/PlaceholderPictures.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextFrame>
#include <QTextFrameFormat>

namespace Inkbay {

PasteTextView::PasteTextView(std::unique_ptr<Decorator> decorator, std::unique_ptr<Transfer> transfer, QWidget *parent)
    : QTextEdit(parent), m_decorator(decorator ? std::move(decorator) : std::make_unique<Decorator>()),
      m_transfer(transfer ? std::move(transfer) : std::make_unique<Transfer>()), m_metrics(std::make_unique<ViewportMetrics>(*viewport()))
{
    // The layout asks for the resolution at every line it places, and again for every line below an
    // edit that it moves: answered from what the viewport said last, not found on its screen each time.
    document()->documentLayout()->setPaintDevice(m_metrics.get());
    setUndoRedoEnabled(false);
    document()->setUndoRedoEnabled(false);
    setAutoFormatting(QTextEdit::AutoNone);
    setTabChangesFocus(false);
    setOverwriteMode(false);
    QTextEdit::setPlaceholderText(QString());
    setAcceptRichText(true);
    setFrameShape(QFrame::NoFrame);
    setAccessibleName(QStringLiteral("Note content"));
    document()->setDocumentMargin(0);
    setTextInsets(12, 0);
    viewport()->setMouseTracking(true);
    narrowEditRepaints();
}

void PasteTextView::narrowEditRepaints()
{
    // The layout asks to repaint every paragraph an edit laid out again, from its top: a key at the
    // end of a long paragraph would repaint all its lines, and every translucent surface behind them.
    // The lines above the one the edit starts in are laid out as they were, save the one just above
    // (a new break opportunity can pull a word up into it): the repaint starts there. The standard
    // view hands the layout's requests on to its text control; they go through here instead.
    QAbstractTextDocumentLayout *layout = document()->documentLayout();
    QObject *control = nullptr;
    for (QObject *child : children())
        if (child->inherits("QWidgetTextControl"))
            control = child;
    // Looked up once: a lookup by name on every key costs more than the call.
    const QMetaMethod updateRequest = control ? control->metaObject()->method(control->metaObject()->indexOfMethod("updateRequest(QRectF)")) : QMetaMethod();
    if (!updateRequest.isValid() || !QObject::disconnect(layout, SIGNAL(update(QRectF)), control, nullptr))
        return;
    connect(document(), &QTextDocument::contentsChange, this, [this](int from, int, int) {
        m_editFrom = std::min(from, m_editFrom.value_or(from));
    });
    connect(document(), &QTextDocument::contentsChanged, this, [this] { m_editFrom.reset(); });
    connect(layout, &QAbstractTextDocumentLayout::update, control, [this, control, updateRequest](const QRectF &rect) {
        QRectF repaint = rect;
        if (m_editFrom) {
            const QTextBlock block = document()->findBlock(*m_editFrom);
            const QTextLayout *lines = block.isValid() ? block.layout() : nullptr;
            QTextLine line = lines ? lines->lineForTextPosition(*m_editFrom - block.position()) : QTextLine();
            if (line.isValid() && line.lineNumber() > 0)
                line = lines->lineAt(line.lineNumber() - 1);
            const double top = line.isValid() ? lines->position().y() + line.y() : rect.top();
            if (top > rect.top() && top < rect.bottom())
                repaint.setTop(top);
            // Nor does an edit reach under an overlay scroll bar beside the text's inset: kept off its
            // strip, the repaint leaves the bar out, which would otherwise have the toolkit repaint
            // from the window down through every widget over the text.
            if (const std::optional<int> strip = overlayBarLeft())
                repaint.setRight(std::min(repaint.right(), double(*strip + horizontalScrollBar()->value())));
        }
        updateRequest.invoke(control, Qt::DirectConnection, Q_ARG(QRectF, repaint));
    });
}

std::optional<int> PasteTextView::overlayBarLeft() const
{
    const QWidget *bar = verticalScrollBar()->parentWidget();
    if (!bar || bar == this || !bar->isVisible())
        return std::nullopt;
    const QRect over = bar->geometry().intersected(viewport()->geometry()).translated(-viewport()->pos());
    // Only where it lies over the inset at the right, beside every line of the text.
    if (over.isEmpty() || over.right() < viewport()->width() - 1 || over.left() < viewport()->width() - m_horizontalInset)
        return std::nullopt;
    return over.left();
}

void PasteTextView::setMaximumTextWidth(std::optional<double> width)
{
    m_maximumTextWidth = width;
    const double inset = EditorDecorationGeometry::horizontalInset(viewport()->width(), m_maximumTextWidth, m_horizontalInset);
    if (inset != m_horizontalInset)
        setTextInsets(inset, m_verticalInset);
}

void PasteTextView::changeAtScrollingWidth(const std::function<void()> &change)
{
    if (!isVisible() || verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded || verticalScrollBar()->isVisibleTo(this)) {
        change();
        return;
    }
    // Laid out narrower first while the note is short (a viewport's worth at most), then the change
    // at the width it keeps if it scrolls; one that does not leaves the bar as it found it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The new width lays the short text out a part at a time, the rest later; finished now, so that
    // the change does not lay out again (from where that stopped) what it has just laid out itself.
    document()->documentLayout()->documentSize();
    change();
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

QPointF PasteTextView::documentPoint(const QPointF &viewportPoint) const
{
    return viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

QPointF PasteTextView::viewportPoint(const QPointF &documentPoint) const
{
    return documentPoint - QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void PasteTextView::paintEvent(QPaintEvent *event)
{
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRectF dirty = QRectF(event->rect()).translated(offset);
    {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-offset);
        m_decorator->paintBelowText(painter, dirty);
    }
    QTextEdit::paintEvent(event);
    {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-offset);
        m_decorator->paintAboveText(painter, dirty);
    }
}

void PasteTextView::mousePressEvent(QMouseEvent *event)
{
    if (m_decorator->mousePress(event)) {
        event->accept();
        return;
    }
    QTextEdit::mousePressEvent(event);
}

void PasteTextView::mouseMoveEvent(QMouseEvent *event)
{
    QTextEdit::mouseMoveEvent(event);
    m_decorator->mouseMove(event);
}

PasteTextView::~PasteTextView()
{
    // The document may outlive the view (its parent is the view's control, gone first or not).
    if (document()->documentLayout()->paintDevice() == m_metrics.get())
        document()->documentLayout()->setPaintDevice(nullptr);
}

bool PasteTextView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::Leave:
        m_decorator->mouseLeave();
        break;
    case QEvent::Show:
    case QEvent::Resize:
    case QEvent::ScreenChangeInternal:
        m_metrics->refresh();
        break;
    default:
        break;
    }
    return QTextEdit::viewportEvent(event);
}

void PasteTextView::keyPressEvent(QKeyEvent *event)
{
    m_metrics->refresh();
    QTextEdit::keyPressEvent(event);
}

void PasteTextView::inputMethodEvent(QInputMethodEvent *event)
{
    m_metrics->refresh();
    QTextEdit::inputMethodEvent(event);
}

void PasteTextView::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    const double inset = EditorDecorationGeometry::horizontalInset(viewport()->width(), m_maximumTextWidth, m_horizontalInset);
    if (inset != m_horizontalInset)
        setTextInsets(inset, m_verticalInset);
    m_decorator->layoutChanged();
}

void PasteTextView::scrollContentsBy(int dx, int dy)
{
    if (!m_scrollRepaintsWhole) {
        QTextEdit::scrollContentsBy(dx, dy);
        m_decorator->layoutChanged();
        return;
    }
    // The toolkit's scroll would move the pixels, and where it cannot (the overlay bar lies over the
    // text) it marks everything behind the text as lost, down to the window's glass beside the card's
    // rounded corners: each line a typist adds at the bottom would repaint the glass and draw the
    // picture behind the text anew. An update of the text alone repaints only the text.
    const QPoint by(isRightToLeft() ? -dx : dx, dy);
    for (QObject *child : viewport()->children())
        if (auto *widget = qobject_cast<QWidget *>(child); widget && !widget->isWindow())
            widget->move(widget->pos() + by);
    viewport()->update();
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImAnchorRectangle);
    m_decorator->layoutChanged();
}

void PasteTextView::setTextInsets(double horizontal, double vertical)
{
    m_horizontalInset = horizontal;
    m_verticalInset = vertical;
    applyTextInsets();
}

void PasteTextView::applyTextInsets()
{
    RichText::DocumentBridge::setFrameMargins(*document(), m_horizontalInset, m_verticalInset);
}

void PasteTextView::focusInEvent(QFocusEvent *event)
{
    // A view leaving its note takes no focus any more.
    if (m_retiring) {
        clearFocus();
        return;
    }
    QTextEdit::focusInEvent(event);
}

void PasteTextView::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    // A popup of our own (the context menu) takes the keyboard only for a moment: editing goes on.
    if (event->reason() != Qt::PopupFocusReason)
        emit editingEnded();
}

std::optional<std::pair<QFont, QColor>> PasteTextView::placeholderLook() const
{
    if (!m_placeholderText || m_placeholderText->length() == 0)
        return std::nullopt;
    const RichText::Attributes a = m_placeholderText->attributesAt(0);
    QFont font = a.font ? RichText::DocumentBridge::qFont(*a.font) : document()->defaultFont();
    QColor colour = palette().color(QPalette::PlaceholderText);
    if (a.foregroundColor)
        colour = EditorColors::resolved(*a.foregroundColor, GlassPainter::isDark(palette())).toQColor();
    return std::pair{font, colour};
}

bool PasteTextView::canInsertFromMimeData(const QMimeData *source) const
{
    if (!source)
        return false;
    const std::optional<bool> answer = m_transfer->canPaste(*source);
    return answer ? *answer : QTextEdit::canInsertFromMimeData(source);
}

void PasteTextView::insertFromMimeData(const QMimeData *source)
{
    // Qt's own insertion would take HTML as it comes (remote images, foreign styles): never used.
    if (source)
        m_transfer->paste(*source);
}

QMimeData *PasteTextView::createMimeDataFromSelection() const
{
    if (QMimeData *copied = m_transfer->copiedSelection())
        return copied;
    return QTextEdit::createMimeDataFromSelection();
}

QVariant PasteTextView::loadResource(int type, const QUrl &name)
{
    if (const QVariant placeholder = PlaceholderPictures::resource(type, name); placeholder.isValid())
        return placeholder;
    return QTextEdit::loadResource(type, name);
}

}  // namespace Inkbay
