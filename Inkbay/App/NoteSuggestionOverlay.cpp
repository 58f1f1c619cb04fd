#include "Inkbay/App/NoteSuggestionOverlay.h"

#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <algorithm>
#include <utility>

namespace Inkbay {

NoteSuggestionOverlay::NoteSuggestionOverlay(QTextEdit *view, std::shared_ptr<Scheduler> scheduler, SuggestionRandom random)
    : QWidget(view->viewport()), m_view(view), m_cycler(std::move(scheduler), std::move(random))
{
    setObjectName(QStringLiteral("noteSuggestion"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(view->viewport()->rect());
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    m_cycler.setWindowVisible([this] { return m_view && m_view->window()->isVisible() && !m_view->window()->isMinimized(); });
    m_cycler.setReduceMotion([] { return AccessibilityPreferences::shared().reduceMotion(); });
    connect(&m_cycler, &NoteSuggestionCycler::needsDisplay, this, qOverload<>(&QWidget::update));
    connect(view, &QTextEdit::textChanged, this, &NoteSuggestionOverlay::refresh);
    refresh();
}

bool NoteSuggestionOverlay::isDue() const
{
    if (!m_view)
        return false;
    // An editor that hands its note back as the window moves on shows no prompt any more.
    const auto *textView = qobject_cast<const PasteTextView *>(m_view.data());
    // The editor's prompt needs its placeholder, which lends it font and colour.
    if (textView && !textView->placeholderText())
        return false;
    const bool retiring = (textView && textView->isRetiringFromNavigation()) || m_view->property("retiringFromNavigation").toBool()
                          || !m_view->isEnabled();
    // A hidden window keeps its prompt cycling; the cycler only holds the prompt still meanwhile.
    // Asked on every edit: the document knows whether it is empty without the whole text being copied.
    return NoteSuggestionCycler::isDueWhen(m_view->document()->isEmpty(), true, true, retiring);
}

void NoteSuggestionOverlay::refresh()
{
    const bool due = isDue();
    m_cycler.update(due);
    setVisible(due);
    update();
}

SuggestionFrame NoteSuggestionOverlay::frame() const
{
    SuggestionFrame frame;
    if (!m_view)
        return frame;
    const QTextFrameFormat format = m_view->document()->rootFrame()->frameFormat();
    const double margin = m_view->document()->documentMargin();
    frame.originX = format.leftMargin() + margin;
    frame.originY = format.topMargin() + margin;
    frame.width = width();
    frame.height = height();
    return frame;
}

void NoteSuggestionOverlay::paintEvent(QPaintEvent *)
{
    if (!m_view || !isDue())
        return;
    QPainter painter(this);
    // The editor's placeholder lends the prompt its font and colour; a plain text edit has its own.
    const auto *textView = qobject_cast<const PasteTextView *>(m_view.data());
    const auto look = textView ? textView->placeholderLook() : std::nullopt;
    const QColor base = look ? look->second : m_view->palette().color(QPalette::PlaceholderText);
    QFont font = m_view->document()->defaultFont();
    if (look)
        font = look->first;
    else if (m_view->currentFont().pointSizeF() > 0 || m_view->currentFont().pixelSize() > 0)
        font = m_view->currentFont();
    painter.setFont(font);
    const SuggestionDrawing drawing = m_cycler.drawing(frame(), base.alphaF());
    const QFontMetricsF metrics(font);
    // The headline and the subline are separate paragraphs 4 points apart.
    const auto drawText = [&](const QString &text, const QRectF &rect, double alpha) {
        QColor colour = base;
        colour.setAlphaF(std::clamp(alpha, 0.0, 1.0));
        painter.setPen(colour);
        double y = rect.top();
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            const QRectF bounds = metrics.boundingRect(QRectF(rect.left(), y, rect.width(), rect.height()),
                                                       Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, line);
            painter.drawText(QRectF(rect.left(), y, rect.width(), rect.bottom() - y), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                             line);
            y += bounds.height() + 4;
        }
    };
    if (drawing.outgoingRect && m_cycler.outgoing())
        drawText(m_cycler.outgoing()->text, *drawing.outgoingRect, drawing.outgoingAlpha);
    drawText(m_cycler.suggestion().text, drawing.currentRect, drawing.currentAlpha);
}

bool NoteSuggestionOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (m_view && watched == m_view->viewport() && event->type() == QEvent::Resize)
        setGeometry(m_view->viewport()->rect());
    if (m_view && watched == m_view
        && (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::EnabledChange))
        refresh();
    return false;
}

}  // namespace Inkbay
