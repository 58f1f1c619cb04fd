#include "Inkbay/Editor/EditorTextColors.h"

#include "Inkbay/Editor/EditorColors.h"
#include "Inkbay/Editor/NoteQuotePresentation.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QTextBlock>
#include <QTextLayout>

namespace Inkbay {

namespace {
// In light, at full strength, only quotes and links are drawn other than the document says.
bool everyRunShown(const ContentOpacity::Drawing &drawing)
{
    return drawing.dark || drawing.contentOpacity < 1;
}
}  // namespace

EditorTextColors::EditorTextColors(QTextDocument *document, std::function<bool()> isDark, AttributesAt attributesAt,
                                   const ContentOpacity::Drawing &drawing, const RichText::AttributedString *filledWith)
    : QObject(document), m_document(document), m_isDark(std::move(isDark)), m_attributesAt(std::move(attributesAt)), m_drawing(drawing)
{
    connect(document, &QTextDocument::contentsChange, this, &EditorTextColors::contentsChanged);
    if (filledWith)
        colourFilled(*filledWith);
    else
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
    ShownByFormat known;
    // Between edits the editor's text and the document agree.
    const bool readText = bool(m_attributesAt);
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next())
        refresh(block, d, known, readText);
}

void EditorTextColors::colourFilled(const RichText::AttributedString &text)
{
    if (!m_document)
        return;
    const ContentOpacity::Drawing d = drawing();
    ShownByFormat known;
    const bool readText = bool(m_attributesAt);
    // Where every run is drawn its own way, or where the text's positions are not the document's
    // (paragraphs ending in CR LF), every block is looked at.
    if (everyRunShown(d) || text.length() != m_document->characterCount() - 1) {
        for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next())
            refresh(block, d, known, readText, false);
        return;
    }
    // Otherwise only quotes and links can need colours: the blocks they lie in are found from the
    // text's runs, which give each character the format the document was filled with.
    int unvisited = 0;
    for (const RichText::AttributedString::Run &run : text.runs()) {
        const RichText::Attributes &a = run.attributes;
        if (!a.link && !a.display.contains(NoteQuotePresentation::blockKey))
            continue;
        const int end = int(run.range.end());
        for (QTextBlock block = m_document->findBlock(std::max(int(run.range.location), unvisited)); block.isValid(); block = block.next()) {
            const int position = block.position();
            if (position >= end)
                break;
            refresh(block, d, known, readText, false);
            unvisited = position + block.length();
        }
    }
}

void EditorTextColors::contentsChanged(int from, int, int added)
{
    if (!m_document)
        return;
    const ContentOpacity::Drawing d = drawing();
    ShownByFormat known;
    for (QTextBlock block = m_document->findBlock(from); block.isValid() && block.position() <= from + added; block = block.next())
        refresh(block, d, known, false);
}

void EditorTextColors::refresh(const QTextBlock &block, const ContentOpacity::Drawing &drawing, ShownByFormat &known, bool readText,
                               bool mayCarryColours)
{
    const bool everyRun = everyRunShown(drawing);
    static const int quoteProperty = RichText::DocumentBridge::displayKeyProperty(NoteQuotePresentation::blockKey);
    const int blockPosition = block.position();
    QList<QTextLayout::FormatRange> ranges;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // A note repeats a few formats over many fragments; each is read back into attributes once.
        const int formatIndex = fragment.charFormatIndex();
        auto shownIt = known.constFind(formatIndex);
        if (shownIt == known.constEnd()) {
            const QTextCharFormat format = fragment.charFormat();
            QTextCharFormat shown;
            if (everyRun || format.hasProperty(quoteProperty) || format.isAnchor()) {
                std::optional<RichText::Attributes> attributes = readText ? m_attributesAt(fragment.position()) : std::nullopt;
                if (!attributes)
                    attributes = RichText::DocumentBridge::attributes(format, QTextBlockFormat());
                const ContentOpacity::RunColors colors = ContentOpacity::shown(*attributes, drawing);
                if (colors.foreground)
                    shown.setForeground(colors.foreground->toQColor());
                if (colors.underline)
                    shown.setUnderlineColor(colors.underline->toQColor());
            }
            shownIt = known.insert(formatIndex, shown);
        }
        if (shownIt->isEmpty())
            continue;
        ranges.append(QTextLayout::FormatRange{fragment.position() - blockPosition, fragment.length(), *shownIt});
    }
    // A block's layout is made on first asking: one that needs no colours and can hold none from
    // before is not asked for it.
    if (ranges.isEmpty() && !mayCarryColours)
        return;
    QTextLayout *layout = block.layout();
    if (!layout)
        return;
    if (ranges.isEmpty() && layout->formats().isEmpty())
        return;
    layout->setFormats(ranges);
    m_document->markContentsDirty(blockPosition, block.length());
}

}  // namespace Inkbay
