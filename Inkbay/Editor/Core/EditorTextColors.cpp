#include "Inkbay/Editor/Core/EditorTextColors.h"

#include "Inkbay/Editor/Core/EditorColors.h"
#include "Inkbay/Editor/Core/NoteQuotePresentation.h"
#include "Inkbay/Editor/Core/TextWalk.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QTextBlock>
#include <QTextLayout>

#include <limits>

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
    refreshEvery(d, known, bool(m_attributesAt), true);
}

void EditorTextColors::refreshEvery(const ContentOpacity::Drawing &drawing, ShownByFormat &known, bool readText, bool mayCarryColours)
{
    refreshBlocks(m_document->begin(), 0, std::numeric_limits<int>::max(), drawing, known, readText, mayCarryColours);
}

void EditorTextColors::refreshBlocks(QTextBlock block, int position, int through, const ContentOpacity::Drawing &drawing,
                                     ShownByFormat &known, bool readText, bool mayCarryColours)
{
    // The layout is told once of every block whose colours changed: told a block at a time, it
    // places every following block again each time, which grows with the square of a long note.
    int dirtyFrom = -1;
    int dirtyTo = 0;
    for (; block.isValid() && position <= through; block = block.next()) {
        const int length = block.length();
        if (refresh(block, position, drawing, known, readText, mayCarryColours, false)) {
            dirtyFrom = dirtyFrom < 0 ? position : dirtyFrom;
            dirtyTo = position + length;
        }
        position += length;
    }
    if (dirtyFrom >= 0)
        m_document->markContentsDirty(dirtyFrom, dirtyTo - dirtyFrom);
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
        refreshEvery(d, known, readText, false);
        return;
    }
    // Otherwise only quotes and links can need colours: the blocks they lie in are found from the
    // text's runs, which give each character the format the document was filled with. Runs and
    // blocks are walked side by side, so no block's place is looked up in the document.
    QTextBlock block = m_document->begin();
    int blockPosition = 0;
    int dirtyFrom = -1;
    int dirtyTo = 0;
    for (const RichText::AttributedString::Run &run : text.runs()) {
        const RichText::Attributes &a = run.attributes;
        if (!a.link && !TextWalk::findDisplayKey(a, NoteQuotePresentation::blockKey))
            continue;
        const int start = int(run.range.location);
        const int end = int(run.range.end());
        for (; block.isValid() && blockPosition < end; block = block.next()) {
            const int length = block.length();
            if (blockPosition + length > start && refresh(block, blockPosition, d, known, readText, false, false)) {
                dirtyFrom = dirtyFrom < 0 ? blockPosition : dirtyFrom;
                dirtyTo = blockPosition + length;
            }
            blockPosition += length;
        }
    }
    // The layout learns of every coloured block at once.
    if (dirtyFrom >= 0)
        m_document->markContentsDirty(dirtyFrom, dirtyTo - dirtyFrom);
}

void EditorTextColors::contentsChanged(int from, int, int added)
{
    // New margins change no run's colours.
    if (!m_document || RichText::DocumentBridge::isReportingFrameChange(*m_document))
        return;
    // A key repeats the formats of the keys before it: each is read back into attributes once while
    // the drawing stays the same.
    const ContentOpacity::Drawing d = drawing();
    if (!m_afterEditDrawing || m_afterEditDrawing->contentOpacity != d.contentOpacity || m_afterEditDrawing->increasedContrast != d.increasedContrast
        || m_afterEditDrawing->noteFontSize != d.noteFontSize || m_afterEditDrawing->dark != d.dark) {
        m_afterEdit = ShownByFormat();
        m_afterEditDrawing = d;
    }
    const QTextBlock block = m_document->findBlock(from);
    refreshBlocks(block, block.position(), from + added, d, m_afterEdit, false, true);
}

QTextCharFormat EditorTextColors::ShownByFormat::format(const ContentOpacity::RunColors &colors)
{
    for (const auto &[c, f] : std::as_const(made)) {
        if (c.foreground == colors.foreground && c.underline == colors.underline)
            return f;
    }
    QTextCharFormat shown;
    if (colors.foreground)
        shown.setForeground(colors.foreground->toQColor());
    if (colors.underline)
        shown.setUnderlineColor(colors.underline->toQColor());
    made.append({colors, shown});
    return shown;
}

bool EditorTextColors::refresh(const QTextBlock &block, int blockPosition, const ContentOpacity::Drawing &drawing, ShownByFormat &known,
                               bool readText, bool mayCarryColours, bool markDirty)
{
    const bool everyRun = everyRunShown(drawing);
    static const int quoteProperty = RichText::DocumentBridge::displayKeyProperty(NoteQuotePresentation::blockKey);
    QList<QTextLayout::FormatRange> &ranges = known.ranges;
    ranges.clear();
    // A block's fragments follow each other from its start: their places are counted, not looked up.
    int fragmentPosition = blockPosition;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int position = fragmentPosition;
        fragmentPosition += fragment.length();
        // A note repeats a few formats over many fragments; each is read back into attributes once.
        const int formatIndex = fragment.charFormatIndex();
        const QTextCharFormat format = fragment.charFormat();
        auto shownIt = known.byIndex.constFind(formatIndex);
        if (shownIt == known.byIndex.constEnd() || shownIt->first != format) {
            QTextCharFormat shown;
            ++m_formatReads;
            if (everyRun || format.hasProperty(quoteProperty) || format.isAnchor()) {
                std::optional<RichText::Attributes> attributes = readText ? m_attributesAt(position) : std::nullopt;
                if (!attributes)
                    attributes = RichText::DocumentBridge::attributes(format, QTextBlockFormat());
                shown = known.format(ContentOpacity::shown(*attributes, drawing));
            }
            shownIt = known.byIndex.insert(formatIndex, {format, shown});
        }
        if (shownIt->second.isEmpty())
            continue;
        ranges.append(QTextLayout::FormatRange{position - blockPosition, fragment.length(), shownIt->second});
    }
    // A block's layout is made on first asking: one that needs no colours and can hold none from
    // before is not asked for it.
    if (ranges.isEmpty() && !mayCarryColours)
        return false;
    QTextLayout *layout = block.layout();
    if (!layout)
        return false;
    if (ranges.isEmpty() && layout->formats().isEmpty())
        return false;
    layout->setFormats(ranges);
    if (markDirty)
        m_document->markContentsDirty(blockPosition, block.length());
    return true;
}

}  // namespace Inkbay
