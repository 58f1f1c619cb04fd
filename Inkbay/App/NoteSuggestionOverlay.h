#pragma once

#include "Inkbay/App/Core/NoteSuggestion.h"

#include <QPointer>
#include <QWidget>

class QTextEdit;

namespace Inkbay {

// Draws the empty-note prompt over a text view's viewport: the prompt in the view's placeholder
// colour and font, in place of the text, until the first character is typed. Mouse and keys pass
// through to the text view.
class NoteSuggestionOverlay final : public QWidget {
    Q_OBJECT

public:
    NoteSuggestionOverlay(QTextEdit *view, std::shared_ptr<Scheduler> scheduler = Scheduler::system(),
                          SuggestionRandom random = SuggestionRandom::system());

    NoteSuggestionCycler &cycler() { return m_cycler; }
    // Whether a prompt is due now, by the rules of the cycler.
    bool isDue() const;
    // Checks again whether a prompt is due (after every change of the text; also run on its own).
    void refresh();
    // The frame of the view's text, as the prompt is placed in it.
    SuggestionFrame frame() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QTextEdit> m_view;
    NoteSuggestionCycler m_cycler;
};

}  // namespace Inkbay
