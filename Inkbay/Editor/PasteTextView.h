#pragma once

#include <QTextEdit>

namespace Inkbay {

class EditorMedia;

// The note's text view. The document's own undo, auto-formatting, tab focus, overwrite and the
// placeholder are off: the editor keeps its own history and draws its own empty-note text.
class PasteTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit PasteTextView(QWidget *parent = nullptr);

    bool isRetiringFromNavigation() const { return m_retiring; }
    void setRetiringFromNavigation(bool retiring) { m_retiring = retiring; }

    // Insets of the text: horizontal 12, vertical as the editor asks (the root frame's margins).
    // Kept across document resets (clearing a document resets its root frame).
    void setTextInsets(double horizontal, double vertical);
    void applyTextInsets();
    double horizontalInset() const { return m_horizontalInset; }

    // Where paste, copy and drops go: every way content arrives or leaves passes through it.
    void setMedia(EditorMedia *media) { m_media = media; }

protected:
    void focusInEvent(QFocusEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
    QVariant loadResource(int type, const QUrl &name) override;

private:
    EditorMedia *m_media = nullptr;
    bool m_retiring = false;
    double m_horizontalInset = 12;
    double m_verticalInset = 0;
};

}  // namespace Inkbay
