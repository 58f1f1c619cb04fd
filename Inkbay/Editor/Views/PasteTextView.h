#pragma once

#include "Inkbay/RichText/AttributedString.h"

#include <QTextEdit>

#include <functional>
#include <memory>
#include <optional>

namespace Inkbay {

class ViewportMetrics;

// The note's text view. The document's own undo, auto-formatting, tab focus, overwrite and the
// placeholder are off: the editor keeps its own history and draws its own empty-note text.
class PasteTextView : public QTextEdit {
    Q_OBJECT
public:
    // What the editor's decorations hook into, in the order the view calls them: drawing below the
    // text and above it (painter and rectangle in document coordinates), a press before the standard
    // handling (true uses it up), pointer movement and leaving, and a layout or scroll change. A view
    // without decorations draws and handles nothing of its own.
    class Decorator {
    public:
        virtual ~Decorator() = default;
        virtual void paintBelowText(QPainter &, const QRectF &) {}
        virtual void paintAboveText(QPainter &, const QRectF &) {}
        virtual bool mousePress(QMouseEvent *) { return false; }
        virtual void mouseMove(QMouseEvent *) {}
        virtual void mouseLeave() {}
        virtual void layoutChanged() {}
    };

    // Where paste, copy and drops go: every way content arrives or leaves passes through it. Where it
    // gives no answer (a view without one, or one whose editor is going), the view takes nothing
    // pasted and copies as Qt does.
    class Transfer {
    public:
        virtual ~Transfer() = default;
        // Whether `source` may be pasted; none: as Qt decides.
        virtual std::optional<bool> canPaste(const QMimeData &) { return std::nullopt; }
        virtual void paste(const QMimeData &) {}
        // The selection as copied, owned by the caller; null: as Qt copies it.
        virtual QMimeData *copiedSelection() { return nullptr; }
    };

    // The view keeps the decorator and the transfer for its lifetime; without a decorator it draws
    // and handles nothing of its own.
    explicit PasteTextView(std::unique_ptr<Decorator> decorator = nullptr, std::unique_ptr<Transfer> transfer = nullptr,
                           QWidget *parent = nullptr);
    ~PasteTextView() override;

    bool isRetiringFromNavigation() const { return m_retiring; }
    void setRetiringFromNavigation(bool retiring) { m_retiring = retiring; }

    // Insets of the text: horizontal 12, vertical as the editor asks (the root frame's margins).
    // Kept across document resets (clearing a document resets its root frame).
    void setTextInsets(double horizontal, double vertical);
    void applyTextInsets();
    double horizontalInset() const { return m_horizontalInset; }
    double verticalInset() const { return m_verticalInset; }
    // With a maximum text width the text is centred, never closer than 12 to either side.
    void setMaximumTextWidth(std::optional<double> width);
    std::optional<double> maximumTextWidth() const { return m_maximumTextWidth; }

    // Runs `change` with the text laid out at the width it has once the note scrolls. A change that
    // makes a short note scroll is then laid out once: the vertical bar, shown only when the text
    // needs it, would otherwise narrow the viewport right after and have all of it laid out twice
    // more in the same turn (a long paragraph's layout is a stretch the window feels). A note that
    // scrolls already, whose bar never shows, or that is not shown, is laid out as usual.
    void changeAtScrollingWidth(const std::function<void()> &change);

    // With a picture of what lies behind the text painted under it, a scroll repaints the whole text
    // instead of moving its pixels: the picture stays where it is while the text moves. The widgets on
    // the text are moved along as a scroll would move them.
    void setScrollRepaintsWhole(bool whole) { m_scrollRepaintsWhole = whole; }
    bool scrollRepaintsWhole() const { return m_scrollRepaintsWhole; }

    // A viewport point in document coordinates and back.
    QPointF documentPoint(const QPointF &viewportPoint) const;
    QPointF viewportPoint(const QPointF &documentPoint) const;

    // "Start a thought…" in the note's body font and the placeholder colour: never drawn itself, it
    // lends both to the empty-note prompt.
    void setPlaceholderText(const RichText::AttributedString &placeholder) { m_placeholderText = placeholder; }
    // No prompt at all (a note still being read is not an empty note).
    void clearPlaceholderText() { m_placeholderText.reset(); }
    const std::optional<RichText::AttributedString> &placeholderText() const { return m_placeholderText; }
    // The prompt's font and its colour under the view's light or dark palette; none without a placeholder.
    std::optional<std::pair<QFont, QColor>> placeholderLook() const;

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
    QVariant loadResource(int type, const QUrl &name) override;

private:
    // Repaints only the part of the layout's update an edit can have changed (see the constructor).
    void narrowEditRepaints();
    // Where an overlay scroll bar lying over the text's right inset begins, across the viewport.
    std::optional<int> overlayBarLeft() const;

    bool m_retiring = false;
    bool m_scrollRepaintsWhole = false;
    // Where the edit being laid out starts, between the document's report of it and the end of it.
    std::optional<int> m_editFrom;
    double m_horizontalInset = 12;
    double m_verticalInset = 0;
    std::optional<double> m_maximumTextWidth;
    const std::unique_ptr<Decorator> m_decorator;
    const std::unique_ptr<Transfer> m_transfer;
    // The viewport's metrics as the document's layout reads them, read again as the viewport shows,
    // resizes or moves to another screen, and before each key.
    const std::unique_ptr<ViewportMetrics> m_metrics;
    std::optional<RichText::AttributedString> m_placeholderText;

signals:
    // Editing ended: the view lost the keyboard to another widget or window.
    void editingEnded();
};

}  // namespace Inkbay
