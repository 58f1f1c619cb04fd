#include "Inkbay/Editor/EditorTextColors.h"

#include "Inkbay/Editor/EditorColors.h"
#include "Inkbay/RichText/DocumentBridge.h"

#include <QTextBlock>
#include <QTextLayout>

namespace Inkbay {

EditorTextColors::EditorTextColors(QTextDocument *document, std::function<bool()> isDark)
    : QObject(document), m_document(document), m_isDark(std::move(isDark))
{
    connect(document, &QTextDocument::contentsChange, this, &EditorTextColors::contentsChanged);
    refreshAll();
}

void EditorTextColors::refreshAll()
{
    if (!m_document)
        return;
    const bool dark = m_isDark && m_isDark();
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next())
        refresh(block, dark);
}

void EditorTextColors::contentsChanged(int from, int, int added)
{
    if (!m_document)
        return;
    const bool dark = m_isDark && m_isDark();
    for (QTextBlock block = m_document->findBlock(from); block.isValid() && block.position() <= from + added; block = block.next())
        refresh(block, dark);
}

void EditorTextColors::refresh(const QTextBlock &block, bool dark)
{
    QTextLayout *layout = block.layout();
    if (!layout || (!dark && layout->formats().isEmpty()))
        return;
    QList<QTextLayout::FormatRange> ranges;
    if (dark) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const RichText::Attributes a = RichText::DocumentBridge::attributes(fragment.charFormat(), QTextBlockFormat());
            QTextCharFormat shown;
            bool changed = false;
            if (a.foregroundColor && !a.foregroundColor->catalogName.isEmpty()) {
                shown.setForeground(EditorColors::resolved(*a.foregroundColor, true).toQColor());
                changed = true;
            }
            if (a.underlineColor && !a.underlineColor->catalogName.isEmpty()) {
                shown.setUnderlineColor(EditorColors::resolved(*a.underlineColor, true).toQColor());
                changed = true;
            }
            if (changed)
                ranges.append(QTextLayout::FormatRange{fragment.position() - block.position(), fragment.length(), shown});
        }
    }
    if (ranges.isEmpty() && layout->formats().isEmpty())
        return;
    layout->setFormats(ranges);
    m_document->markContentsDirty(block.position(), block.length());
}

}  // namespace Inkbay
