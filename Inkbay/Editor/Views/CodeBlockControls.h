#pragma once

#include "Inkbay/Editor/Core/CodeBlockButtons.h"
#include "Inkbay/Platform/Scheduler.h"

#include <QHash>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

class QWidget;

namespace Inkbay {

class CodeExpandChip;
class EditorGlassIconControl;

// The code cards' copy and fold buttons and the "Show more" chip, as widgets on the text view's
// viewport: it shows what CodeBlockButtons says and reports a press; the editor does the rest.
class CodeBlockControls {
public:
    struct Host {
        std::function<void(const QString &codeBlockID)> copy;
        std::function<void(const QString &codeBlockID)> toggleFold;
        std::function<void(const QString &codeBlockID)> expand;
        // A point in document coordinates as a point on the viewport.
        std::function<QPointF(const QPointF &)> toView;
    };

    CodeBlockControls(QWidget &viewport, std::shared_ptr<Scheduler> scheduler, Host host);
    ~CodeBlockControls();
    CodeBlockControls(const CodeBlockControls &) = delete;
    CodeBlockControls &operator=(const CodeBlockControls &) = delete;

    // Exactly these buttons are shown (made, moved, relabelled or removed).
    void showButtons(const QList<CodeBlockButtons::Button> &buttons, bool dark);
    void showChip(const std::optional<CodeBlockButtons::Chip> &chip, bool dark);
    // The copy button of a block confirms for a moment.
    void confirmCopy(const QString &codeBlockID);
    void removeAll();

    // "copy:" or "fold:" and the block's identifier, to the button.
    QHash<QString, EditorGlassIconControl *> buttons() const;
    QWidget *chip() const;
    // Where the chip stands on the viewport while it shows.
    std::optional<QRect> shownChipGeometry() const;

private:
    QWidget &m_viewport;
    std::shared_ptr<Scheduler> m_scheduler;
    Host m_host;
    std::map<std::pair<CodeBlockButtons::Button::Kind, QString>, QPointer<EditorGlassIconControl>> m_buttons;
    QPointer<CodeExpandChip> m_chip;
    QString m_chipID;
};

}  // namespace Inkbay
