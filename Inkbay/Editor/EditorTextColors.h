#pragma once

#include <QObject>
#include <QPointer>
#include <QTextDocument>

#include <functional>

class QTextBlock;

namespace Inkbay {

// Shows the named colours of the text (label, link, code, placeholder ...) with their value for the
// view's appearance. The document keeps the light values, so the stored form, the undo history and
// copied text never change with the appearance; only the drawing does, through additional formats of
// the block layouts (which, unlike edits, raise no change signals).
class EditorTextColors : public QObject {
    Q_OBJECT
public:
    EditorTextColors(QTextDocument *document, std::function<bool()> isDark);
    // Every block again (the appearance changed).
    void refreshAll();

private:
    void contentsChanged(int from, int removed, int added);
    void refresh(const QTextBlock &block, bool dark);
    QPointer<QTextDocument> m_document;
    std::function<bool()> m_isDark;
};

}  // namespace Inkbay
