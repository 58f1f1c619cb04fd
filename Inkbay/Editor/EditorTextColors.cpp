#include "Inkbay/Editor/EditorTextColors.h"

#include "Inkbay/Editor/EditorColors.h"
#include "Inkbay/Editor/NoteQuotePresentation.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QTextBlock>
#include <QTextLayout>

namespace Inkbay {

EditorTextColors::EditorTextColors(QTextDocument *document, std::function<bool()> isDark, AttributesAt attributesAt)
    : QObject(document), m_document(document), m_isDark(std::move(isDark)), m_attributesAt(std::move(attributesAt))
{
    connect(document, &QTextDocument::contentsChange, this, &EditorTextColors::contentsChanged);
    refreshAll();
}

ContentOpacity::Drawing EditorTextColors::drawing() const
{
    ContentOpacity::Drawing drawing = m_drawing;
    drawing.dark = m_isDark && m_isDark();
    return drawing;
}

void EditorTextColors::setContentOpacity(double opacity, double noteFontSize, bool increasedContrast)
{
    if (m_drawing.contentOpacity == opacity && m_drawing.noteFontSize == noteFontSize && m_drawing.increasedContrast == increasedContrast)
        return;
    m_drawing.contentOpacity = opacity;
    m_drawing.noteFontSize = noteFontSize;
    m_drawing.increasedContrast = increasedContrast;
    refreshAll();
}

void EditorTextColors::refreshAll()
{
    if (!m_document)
        return;
    const ContentOpacity::Drawing d = drawing();
    ColorsByFormat known;
    // Between edits the editor's text and the document agree.
    const bool readText = bool(m_attributesAt);
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next())
        refresh(block, d, known, readText);
}

void EditorTextColors::contentsChanged(int from, int, int added)
{
    if (!m_document)
        return;
    const ContentOpacity::Drawing d = drawing();
    ColorsByFormat known;
    for (QTextBlock block = m_document->findBlock(from); block.isValid() && block.position() <= from + added; block = block.next())
        refresh(block, d, known, false);
}

void EditorTextColors::refresh(const QTextBlock &block, const ContentOpacity::Drawing &drawing, ColorsByFormat &known, bool readText)
{
    QTextLayout *layout = block.layout();
    if (!layout)
        return;
    // In light, at full strength, only quotes and links are drawn other than the document says.
    const bool everyRun = drawing.dark || drawing.contentOpacity < 1;
    static const int quoteProperty = RichText::DocumentBridge::displayKeyProperty(NoteQuotePresentation::blockKey);
    QList<QTextLayout::FormatRange> ranges;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        if (!everyRun && !format.hasProperty(quoteProperty) && !format.isAnchor())
            continue;
        // A note repeats a few formats over many fragments; each is read back into attributes once.
        auto colorsIt = known.constFind(fragment.charFormatIndex());
        if (colorsIt == known.constEnd()) {
            std::optional<RichText::Attributes> attributes = readText ? m_attributesAt(fragment.position()) : std::nullopt;
            if (!attributes)
                attributes = RichText::DocumentBridge::attributes(format, QTextBlockFormat());
            colorsIt = known.insert(fragment.charFormatIndex(), ContentOpacity::shown(*attributes, drawing));
        }
        const ContentOpacity::RunColors &colors = *colorsIt;
        if (colors.isEmpty())
            continue;
        QTextCharFormat shown;
        if (colors.foreground)
            shown.setForeground(colors.foreground->toQColor());
        if (colors.underline)
            shown.setUnderlineColor(colors.underline->toQColor());
        ranges.append(QTextLayout::FormatRange{fragment.position() - block.position(), fragment.length(), shown});
    }
    if (ranges.isEmpty() && layout->formats().isEmpty())
        return;
    layout->setFormats(ranges);
    m_document->markContentsDirty(block.position(), block.length());
}

}  // namespace Inkbay
