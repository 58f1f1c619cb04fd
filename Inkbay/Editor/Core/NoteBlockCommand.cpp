/*
 * Holds the table of block commands and the lookups over it, and the state of the slash menu that
 * offers them. A command is found from its raw value, from a marker typed at the start of a
 * paragraph, or by a query over titles and raw values. SlashCommandMenuModel keeps the page, query
 * and selected index; choices works out the list from page and query on each call, and move steps
 * the index through that list.
 */
#include "Inkbay/Editor/Core/NoteBlockCommand.h"

#include "Inkbay/Library/NoteBlockPatterns.h"
#include "Inkbay/Platform/TextFolding.h"

namespace Inkbay {

namespace {
struct CommandRow {
    NoteBlockCommand command;
    const char *raw;
    const char *title;
    const char *hint;
    const char *symbol;
};

// Rows must stand in the order of the enumerators, because rowOf uses the command's integer value
// as the index. A command added to the enum without a row in the same place would show another
// command's texts or read past the end. The strings are read as Latin-1, so other characters would
// come out garbled.
const CommandRow rows[] = {
    {NoteBlockCommand::heading, "heading", "Heading", "Choose a heading size", "textformat.size.larger"},
    {NoteBlockCommand::heading1, "heading1", "Heading 1", "Primary section title", "textformat.size.larger"},
    {NoteBlockCommand::heading2, "heading2", "Heading 2", "Secondary section title", "textformat.size.larger"},
    {NoteBlockCommand::heading3, "heading3", "Heading 3", "Tertiary section title", "textformat.size.larger"},
    {NoteBlockCommand::body, "body", "Body text", "Regular paragraph", "text.alignleft"},
    {NoteBlockCommand::quote, "quote", "Quote", "Call out a quotation or key point", "text.quote"},
    {NoteBlockCommand::checklist, "checklist", "Checkbox", "A task you can tick off", "checkmark.square"},
    {NoteBlockCommand::list, "list", "List", "Choose a list type", "list.bullet"},
    {NoteBlockCommand::bulletList, "bulletList", "Bulleted list", "A simple list", "list.bullet"},
    {NoteBlockCommand::numberedList, "numberedList", "Numbered list", "A numbered list", "list.number"},
    {NoteBlockCommand::codeBlock, "codeBlock", "Code block", "Paste formatted code here", "chevron.left.forwardslash.chevron.right"},
    {NoteBlockCommand::divider, "divider", "Divider", "Separate sections with a line", "minus"},
    {NoteBlockCommand::zenMode, "zenMode", "Zen mode", "Write without distractions", "moon"},
    {NoteBlockCommand::copyMode, "copyMode", "Copy Mode", "Add everything you copy to this note", "doc.on.clipboard"},
};

const CommandRow &rowOf(NoteBlockCommand command) { return rows[int(command)]; }

QString folded(const QString &text) { return TextFolding::withoutMarks(text, QString::NormalizationForm_D); }
}  // namespace

namespace NoteBlockCommands {

// Built from the table on the first call, so its order is the row order and a new row appears here
// by itself.
const QList<NoteBlockCommand> &all()
{
    static const QList<NoteBlockCommand> list = [] {
        QList<NoteBlockCommand> l;
        for (const CommandRow &row : rows)
            l.append(row.command);
        return l;
    }();
    return list;
}

QString rawValue(NoteBlockCommand command) { return QString::fromLatin1(rowOf(command).raw); }
QString title(NoteBlockCommand command) { return QString::fromLatin1(rowOf(command).title); }
QString hint(NoteBlockCommand command) { return QString::fromLatin1(rowOf(command).hint); }
QString symbol(NoteBlockCommand command) { return QString::fromLatin1(rowOf(command).symbol); }

// The comparison is exact, including case: "heading1" is found, "Heading1" is not. Changing a raw
// string in the table therefore makes values written with the old one unknown.
std::optional<NoteBlockCommand> fromRawValue(const QString &text)
{
    for (const CommandRow &row : rows) {
        if (text == QLatin1String(row.raw))
            return row.command;
    }
    return std::nullopt;
}

// What follows the indentation must be the whole marker with its closing space. Two spaces and "-
// " give a bulleted list, while "-" alone or "- a" gives none, so a marker counts only at the
// moment it is completed. The number marker is compared with the entire rest for the same reason,
// and the check for an empty rest keeps a blank prefix from equalling an empty marker.
std::optional<NoteBlockCommand> forTypedPrefix(const QString &typedPrefix)
{
    const QString rest = typedPrefix.mid(NoteBlockPatterns::indentation(typedPrefix).size());
    if (rest == QLatin1String("# "))
        return NoteBlockCommand::heading1;
    if (rest == QLatin1String("## "))
        return NoteBlockCommand::heading2;
    if (rest == QLatin1String("### "))
        return NoteBlockCommand::heading3;
    if (rest == QLatin1String("- ") || rest == QLatin1String("* "))
        return NoteBlockCommand::bulletList;
    if (rest == QLatin1String("[] ") || rest == QLatin1String("[ ] "))
        return NoteBlockCommand::checklist;
    if (rest == QLatin1String("> "))
        return NoteBlockCommand::quote;
    // A number marker and nothing after it ("3. ", "1.2. ").
    if (!rest.isEmpty() && NoteBlockPatterns::numberMarker(rest) == rest)
        return NoteBlockCommand::numberedList;
    return std::nullopt;
}

// This order is also the order of search results, since matching filters this page rather than the
// whole table.
const QList<NoteBlockCommand> &mainPage()
{
    static const QList<NoteBlockCommand> page{NoteBlockCommand::heading, NoteBlockCommand::body, NoteBlockCommand::quote,
                                              NoteBlockCommand::checklist, NoteBlockCommand::list, NoteBlockCommand::codeBlock,
                                              NoteBlockCommand::divider, NoteBlockCommand::copyMode, NoteBlockCommand::zenMode};
    return page;
}

const QList<NoteBlockCommand> &headingsPage()
{
    static const QList<NoteBlockCommand> page{NoteBlockCommand::heading1, NoteBlockCommand::heading2, NoteBlockCommand::heading3};
    return page;
}

const QList<NoteBlockCommand> &listsPage()
{
    static const QList<NoteBlockCommand> page{NoteBlockCommand::bulletList, NoteBlockCommand::numberedList};
    return page;
}

// Both sides go through the same folding, so a query and a title that differ only in what it
// removes still meet.
bool looselyContains(const QString &text, const QString &query)
{
    return folded(text).contains(folded(query));
}

QList<NoteBlockCommand> matching(const QString &query)
{
    if (query.isEmpty())
        return mainPage();
    // Raw values are searched as well as titles, so "checklist" finds the command titled
    // "Checkbox".
    auto matches = [&](NoteBlockCommand c) { return looselyContains(title(c), query) || looselyContains(rawValue(c), query); };
    QList<NoteBlockCommand> result;
    for (NoteBlockCommand c : mainPage()) {
        // The two list kinds are not on the main page, so a query that fits either one brings up
        // the List entry that leads to them: "number" matches numberedList and yields list.
        if (matches(c) || (c == NoteBlockCommand::list && (matches(NoteBlockCommand::bulletList) || matches(NoteBlockCommand::numberedList))))
            result.append(c);
    }
    return result;
}

}  // namespace NoteBlockCommands

// As in the other setters, an equal value returns early, which stops two-way bindings from
// looping, and the signal follows the assignment so that receivers read the new value.
void SlashCommandMenuModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged();
}

void SlashCommandMenuModel::setSelected(int selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    emit selectedChanged();
}

void SlashCommandMenuModel::setPage(Page page)
{
    if (page == m_page)
        return;
    m_page = page;
    emit pageChanged();
}

// The query narrows the main page only; the headings and lists pages stay complete whatever has
// been typed.
QList<NoteBlockCommand> SlashCommandMenuModel::choices() const
{
    switch (m_page) {
    case Page::main: return NoteBlockCommands::matching(m_query);
    case Page::headings: return NoteBlockCommands::headingsPage();
    case Page::lists: return NoteBlockCommands::listsPage();
    }
    return {};
}

void SlashCommandMenuModel::move(int delta)
{
    const int n = int(choices().size());
    // A query may match nothing, and the remainder by zero below would be undefined.
    if (n == 0)
        return;
    // The remainder of a negative number is negative in C++, so n is added before the second one.
    // With 9 choices, moving -1 from 0 gives -1, then 8, the last entry. An index left over from a
    // longer list is also brought into range: 7 moved by 1 among 3 choices gives 2.
    setSelected(((m_selected + delta) % n + n) % n);
}

}  // namespace Inkbay
