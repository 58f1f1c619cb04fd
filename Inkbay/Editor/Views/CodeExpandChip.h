#pragma once

#include <QPushButton>

namespace Inkbay {

// The "Show more" chip of a collapsed code block: a capsule of the same glass as the block's copy and
// fold buttons, with the number of lines the fold hides.
class CodeExpandChip : public QPushButton {
public:
    CodeExpandChip(int lineCount, bool dark, QWidget *parent);
    void configure(int lineCount, bool dark);
    int lineCount() const { return m_lineCount; }
    bool dark() const { return m_dark; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_lineCount = 0;
    bool m_dark = false;
};

}  // namespace Inkbay
