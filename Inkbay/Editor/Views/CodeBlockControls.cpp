/*
 * Keeps the floating buttons and the expand chip of code blocks in step with the lists it is
 * given. showButtons matches widgets by kind and block ID, so existing ones are updated, new ones
 * made and those no longer listed deleted. Presses go out through the callbacks in m_host, whose
 * toView also turns document positions into viewport ones, so placements are right only for the
 * scroll position at the time of the call. The widgets are children of the viewport and are held
 * by QPointer, which turns null if the viewport deletes them first.
 */
#include "Inkbay/Editor/Views/CodeBlockControls.h"

#include "Inkbay/Design/EditorGlassIconControl.h"
#include "Inkbay/Editor/Views/CodeExpandChip.h"

#include <QWidget>

#include <cmath>
#include <set>

namespace Inkbay {

using Kind = CodeBlockButtons::Button::Kind;

CodeBlockControls::CodeBlockControls(QWidget &viewport, std::shared_ptr<Scheduler> scheduler, Host host)
    : m_viewport(viewport), m_scheduler(std::move(scheduler)), m_host(std::move(host))
{
}

CodeBlockControls::~CodeBlockControls() { removeAll(); }

void CodeBlockControls::showButtons(const QList<CodeBlockButtons::Button> &buttons, bool dark)
{
    std::set<std::pair<Kind, QString>> shown;
    for (const CodeBlockButtons::Button &button : buttons) {
        const auto key = std::make_pair(button.kind, button.codeBlockID);
        shown.insert(key);
        // The lookup adds a null entry for a new key. A widget deleted elsewhere reads as null as
        // well, so both cases build a fresh control.
        QPointer<EditorGlassIconControl> &control = m_buttons[key];
        if (!control) {
            control = new EditorGlassIconControl(m_scheduler, &m_viewport);
            control->setCursor(Qt::ArrowCursor);
            control->show();
            const auto &press = button.kind == Kind::copy ? m_host.copy : m_host.toggleFold;
            // The lambda keeps its own copies of the callback and the ID, as the button being read
            // belongs to the caller's list.
            control->onPress = [press, id = button.codeBlockID] { press(id); };
        }
        control->configure(button.symbol, button.label, dark);
        const QRect target = QRectF(m_host.toView(button.frame.topLeft()), button.frame.size()).toRect();
        if (control->geometry() != target)
            control->setGeometry(target);
    }
    // Deletes controls missing from the list; erase returns the next entry, which keeps the loop
    // valid.
    for (auto it = m_buttons.begin(); it != m_buttons.end();) {
        if (!shown.count(it->first) || !it->second) {
            delete it->second.data();
            it = m_buttons.erase(it);
        } else {
            ++it;
        }
    }
}

void CodeBlockControls::showChip(const std::optional<CodeBlockButtons::Chip> &chip, bool dark)
{
    if (!chip) {
        // Hidden, not deleted, so the chip can be shown again for the same block.
        if (m_chip)
            m_chip->hide();
        return;
    }
    // The click handler holds a fixed block ID, so a chip for another block is built anew, while a
    // change of line count or appearance only reconfigures it.
    if (!m_chip || m_chipID != chip->codeBlockID) {
        delete m_chip.data();
        m_chip = new CodeExpandChip(chip->lineCount, dark, &m_viewport);
        m_chipID = chip->codeBlockID;
        QObject::connect(m_chip.data(), &QPushButton::clicked, m_chip.data(), [expand = m_host.expand, id = chip->codeBlockID] { expand(id); });
    } else if (m_chip->dark() != dark || m_chip->lineCount() != chip->lineCount) {
        m_chip->configure(chip->lineCount, dark);
    }
    const QPointF centre = m_host.toView(chip->centre);
    // The chip is placed by its centre: centre 100 and width 45 give 77.5, rounded to 78.
    m_chip->move(int(std::lround(centre.x() - m_chip->width() / 2.0)), int(std::lround(centre.y() - m_chip->height() / 2.0)));
    m_chip->show();
    m_chip->raise();
}

void CodeBlockControls::confirmCopy(const QString &codeBlockID)
{
    // find leaves the map alone, where the index operator would add an empty entry for an unknown
    // block.
    const auto control = m_buttons.find({Kind::copy, codeBlockID});
    if (control != m_buttons.end() && control->second)
        control->second->showConfirmation();
}

void CodeBlockControls::removeAll()
{
    for (auto &[key, control] : m_buttons)
        delete control.data();
    // Everything is back to the starting state, so later show calls can build the controls again.
    m_buttons.clear();
    delete m_chip.data();
    m_chipID.clear();
}

QHash<QString, EditorGlassIconControl *> CodeBlockControls::buttons() const
{
    QHash<QString, EditorGlassIconControl *> controls;
    // The prefix keeps the copy and fold buttons of one block apart, as both share its ID.
    for (const auto &[key, control] : m_buttons)
        if (control)
            controls.insert((key.first == Kind::copy ? QStringLiteral("copy:") : QStringLiteral("fold:")) + key.second, control);
    return controls;
}

QWidget *CodeBlockControls::chip() const { return m_chip; }

std::optional<QRect> CodeBlockControls::shownChipGeometry() const
{
    // A hidden chip still exists, so its visibility is checked as well as the pointer.
    if (m_chip && m_chip->isVisible())
        return m_chip->geometry();
    return std::nullopt;
}

}  // namespace Inkbay
