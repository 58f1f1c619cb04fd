#pragma once

#include "Inkbay/Editor/ContentOpacity.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTextDocument>

#include <functional>
#include <optional>

class QTextBlock;

namespace Inkbay {

// Shows the named colours of the text (label, link, code, placeholder ...) with their value for the
// view's appearance, and the text at the note's content opacity. The document keeps the light values
// at full strength, so the stored form, the undo history and copied text never change with the
// appearance; only the drawing does, through additional formats of the block layouts (which, unlike
// edits, raise no change signals).
class EditorTextColors : public QObject {
    Q_OBJECT
public:
    // `attributesAt`, when given, answers with the attributes of the character at a position of the
    // document as the editor holds them, which is cheaper than reading them back from a format; it
    // answers nothing when it has no text to ask.
    using AttributesAt = std::function<std::optional<RichText::Attributes>(qsizetype position)>;
    EditorTextColors(QTextDocument *document, std::function<bool()> isDark, AttributesAt attributesAt = {});
    // Every block again (the appearance changed).
    void refreshAll();
    // The note's content opacity and body size, and whether more contrast is asked for; every block is
    // drawn again when one changes.
    void setContentOpacity(double opacity, double noteFontSize, bool increasedContrast);
    ContentOpacity::Drawing drawing() const;

private:
    void contentsChanged(int from, int removed, int added);
    // The colours of each character format already met in one pass over the blocks, by its index.
    using ColorsByFormat = QHash<int, ContentOpacity::RunColors>;
    void refresh(const QTextBlock &block, const ContentOpacity::Drawing &drawing, ColorsByFormat &known, bool readText);
    QPointer<QTextDocument> m_document;
    std::function<bool()> m_isDark;
    AttributesAt m_attributesAt;
    ContentOpacity::Drawing m_drawing;
};

}  // namespace Inkbay
