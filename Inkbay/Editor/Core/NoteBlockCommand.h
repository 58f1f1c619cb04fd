#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace Inkbay {

// The block kinds a user can ask for by the slash menu or a typed prefix, plus the two mode switches.
enum class NoteBlockCommand {
    heading, heading1, heading2, heading3, body, quote, checklist, list, bulletList, numberedList, codeBlock, divider,
    zenMode, copyMode
};

namespace NoteBlockCommands {
const QList<NoteBlockCommand> &all();
QString rawValue(NoteBlockCommand command);
// Exactly the case names; anything else (other capitalisation included) is none.
std::optional<NoteBlockCommand> fromRawValue(const QString &text);
QString title(NoteBlockCommand command);
QString hint(NoteBlockCommand command);
QString symbol(NoteBlockCommand command);
// The block a typed prefix asks for (the text from the paragraph start to the caret, just after a
// typed space).
std::optional<NoteBlockCommand> forTypedPrefix(const QString &typedPrefix);

const QList<NoteBlockCommand> &mainPage();
const QList<NoteBlockCommand> &headingsPage();
const QList<NoteBlockCommand> &listsPage();

// The main page filtered by the query: a command matches when its title or case name contains the
// query, compared without case and diacritics; `list` also matches through its two sub-items.
QList<NoteBlockCommand> matching(const QString &query);
// Containment ignoring case and diacritics (canonical decomposition, marks dropped, case folded).
bool looselyContains(const QString &text, const QString &query);
}  // namespace NoteBlockCommands

// The state of one open slash menu.
class SlashCommandMenuModel : public QObject {
    Q_OBJECT
public:
    enum class Page { main, headings, lists };

    explicit SlashCommandMenuModel(QObject *parent = nullptr) : QObject(parent) {}

    QString query() const { return m_query; }
    int selected() const { return m_selected; }
    Page page() const { return m_page; }
    void setQuery(const QString &query);
    void setSelected(int selected);
    void setPage(Page page);

    QList<NoteBlockCommand> choices() const;
    // Moves the highlight by delta, wrapping around; nothing without choices.
    void move(int delta);

signals:
    void queryChanged();
    void selectedChanged();
    void pageChanged();

private:
    QString m_query;
    int m_selected = 0;
    Page m_page = Page::main;
};

}  // namespace Inkbay
