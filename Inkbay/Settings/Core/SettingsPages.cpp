/*
 * Supplies the fixed texts of the settings pages, the account sub-pages and the deletion alerts,
 * and searches the pages. One table indexed by page holds the raw name, symbol, subtitle and
 * keywords, and the title is derived from the raw name. A query filters the full page list, and
 * visiblePages then narrows a sidebar group to those matches. The account sub-pages have a search
 * of their own that picks one at most. PendingDeletion derives its id and alert texts from its
 * kind.
 */
#include "Inkbay/Settings/Core/SettingsPages.h"

namespace Inkbay {

namespace SettingsPages {

namespace {
// The raw name and symbol are decoded as Latin-1, the subtitle and keywords as UTF-8, so other
// characters belong only in the last two.
struct PageInfo {
    const char *raw;
    const char *symbol;
    const char *subtitle;
    const char *keywords;
};

const PageInfo &info(SettingsPage page)
{
    static const PageInfo table[] = {
        {"account", "person.crop.circle", "Sign in and keep your notes in sync, if you want to",
         "account profile login sign in email cloud sync"},
        {"general", "gearshape", "Window behavior, sound, and getting started",
         "window pin always on top hover sound volume tour onboarding quick start guide getting started"},
        {"appearance", "circle.lefthalf.filled", "The look and feel of Quillnest",
         "theme light dark system font glass tint transparent blur note cards subtitle preview zoom text size"},
        {"writing", "text.alignleft", "Text and focus-mode defaults",
         "note editor font size style line height spacing opacity zen focus"},
        {"spaces", "square.stack", "Organize the places where your notes live",
         "spaces create rename delete organize archive archived restore"},
        {"keyboard", "keyboard", "Quick ways to move around",
         "keyboard shortcuts hotkey command escape search navigation"},
        {"trash", "trash", "Recover or permanently remove deleted notes", "trash restore retention permanently delete"},
        {"about", "info.circle", "Your local library and app information",
         "about version local data finder backup export import restore merge reinstall"},
    };
    // The enum value is the row index with no bounds check, so the rows must stand in the order of
    // the enum's values, and a new page needs its row here.
    return table[int(page)];
}

bool contains(const QString &text, const QString &query)
{
    return text.contains(query, Qt::CaseInsensitive);
}
}  // namespace

const QList<SettingsPage> &all()
{
    // Search results come back in this order. A page left out here could be neither found by a
    // query nor read back from its raw name.
    static const QList<SettingsPage> pages = {SettingsPage::account, SettingsPage::general,  SettingsPage::appearance,
                                              SettingsPage::writing, SettingsPage::spaces,   SettingsPage::keyboard,
                                              SettingsPage::trash,   SettingsPage::about};
    return pages;
}

QString rawValue(SettingsPage page)
{
    return QString::fromLatin1(info(page).raw);
}

std::optional<SettingsPage> fromRawValue(const QString &text)
{
    // The comparison is exact and case-sensitive: "trash" is found, "Trash" is not.
    for (SettingsPage page : all())
        if (rawValue(page) == text)
            return page;
    return std::nullopt;
}

QString title(SettingsPage page)
{
    QString raw = rawValue(page);
    // Needs a raw name that is not empty. "trash" becomes "Trash", so renaming a raw value also
    // changes the visible title and what a search finds.
    raw[0] = raw[0].toUpper();
    return raw;
}

QString subtitle(SettingsPage page)
{
    return QString::fromUtf8(info(page).subtitle);
}

QString symbol(SettingsPage page)
{
    return QString::fromLatin1(info(page).symbol);
}

QString keywords(SettingsPage page)
{
    return QString::fromUtf8(info(page).keywords);
}

QList<SettingsPage> matching(const QString &query)
{
    const QString trimmed = query.trimmed();
    // A blank query means no filter, so the whole list is returned.
    if (trimmed.isEmpty())
        return all();
    QList<SettingsPage> result;
    // The query must occur as one piece within a single text: "sign in" finds the account page,
    // but "sync email" finds nothing, because no text has those words side by side in that order.
    for (SettingsPage page : all())
        if (contains(title(page), trimmed) || contains(subtitle(page), trimmed) || contains(keywords(page), trimmed))
            result.append(page);
    return result;
}

const QList<SidebarGroup> &sidebarGroups()
{
    // The sidebar has its own order: keyboard comes before spaces here but after it in all(). A
    // page missing from these groups would not show in any of them, even when a query matches it.
    static const QList<SidebarGroup> groups = {
        {QStringLiteral("ACCOUNT"), {SettingsPage::account}},
        {QStringLiteral("PREFERENCES"),
         {SettingsPage::general, SettingsPage::appearance, SettingsPage::writing, SettingsPage::keyboard}},
        {QStringLiteral("LIBRARY"), {SettingsPage::spaces, SettingsPage::trash}},
        {QStringLiteral("QUILLNEST"), {SettingsPage::about}},
    };
    return groups;
}

QList<SettingsPage> visiblePages(const SidebarGroup &group, const QString &query)
{
    const QList<SettingsPage> matches = matching(query);
    QList<SettingsPage> kept;
    // Walking the group rather than the matches keeps the sidebar's order. For "trash" the LIBRARY
    // group keeps only its trash page, and a group without a match gives an empty list.
    for (SettingsPage page : group.pages)
        if (matches.contains(page))
            kept.append(page);
    return kept;
}

}  // namespace SettingsPages

namespace AccountPages {

const QList<AccountPage> &all()
{
    static const QList<AccountPage> pages = {AccountPage::profile, AccountPage::cloud};
    return pages;
}

QString rawValue(AccountPage page)
{
    // Whatever is not profile reads as cloud, so a further sub-page would need its own case both
    // here and in title.
    return page == AccountPage::profile ? QStringLiteral("profile") : QStringLiteral("cloud");
}

std::optional<AccountPage> fromRawValue(const QString &text)
{
    for (AccountPage page : all())
        if (rawValue(page) == text)
            return page;
    return std::nullopt;
}

QString title(AccountPage page)
{
    return page == AccountPage::profile ? QStringLiteral("Profile") : QStringLiteral("Cloud Sync");
}

std::optional<AccountPage> matching(const QString &query)
{
    const QString q = query.trimmed().toLower();
    // Unlike the page search, a blank query selects nothing here.
    if (q.isEmpty())
        return std::nullopt;
    // Tested before the profile words, so "cloud account" gives cloud although it also contains
    // "account". The query must contain the whole word: "clo" finds the account page in the page
    // search but picks no sub-page here.
    if (q.contains(u"cloud") || q.contains(u"sync"))
        return AccountPage::cloud;
    for (const char *word : {"profile", "login", "sign in", "email", "account"})
        if (q.contains(QLatin1String(word)))
            return AccountPage::profile;
    return std::nullopt;
}

}  // namespace AccountPages

QString PendingDeletion::id() const
{
    // The prefix keeps the kinds apart for one target: the same space gets a "space-" id when
    // moved to Trash and a "forever-" id when deleted for good.
    const QString uuid = target.toString(QUuid::WithoutBraces).toUpper();
    switch (kind) {
    case Kind::space:
        return QStringLiteral("space-") + uuid;
    case Kind::noteForever:
        return QStringLiteral("note-") + uuid;
    case Kind::spaceForever:
        return QStringLiteral("forever-") + uuid;
    // Emptying the Trash has no single target, so its id is fixed and leaves the UUID out.
    case Kind::emptyTrash:
        break;
    }
    return QStringLiteral("empty");
}

QString PendingDeletion::alertTitle() const
{
    // There is no default case, which lets compilers that check switches warn about a kind added
    // later; until it gets a case, it would show the text for emptying the Trash.
    switch (kind) {
    case Kind::space:
        return QStringLiteral("Move this space to Trash?");
    case Kind::noteForever:
        return QStringLiteral("Delete this note permanently?");
    case Kind::spaceForever:
        return QStringLiteral("Delete this space permanently?");
    case Kind::emptyTrash:
        break;
    }
    return QStringLiteral("Empty Trash?");
}

QString PendingDeletion::alertMessage() const
{
    switch (kind) {
    case Kind::space:
        return QStringLiteral("The space and all its notes can be restored from Trash.");
    case Kind::noteForever:
        return QStringLiteral("This note cannot be restored afterward.");
    case Kind::spaceForever:
        return QStringLiteral("The space and its remaining trashed notes cannot be restored afterward.");
    case Kind::emptyTrash:
        break;
    }
    return QStringLiteral("All items in Trash will be permanently deleted.");
}

QString PendingDeletion::destructiveButton() const
{
    switch (kind) {
    case Kind::space:
        return QStringLiteral("Move to Trash");
    // Both permanent deletions share one label; a space that is only moved to Trash must keep a
    // different one, as it can be restored.
    case Kind::noteForever:
    case Kind::spaceForever:
        return QStringLiteral("Delete Permanently");
    case Kind::emptyTrash:
        break;
    }
    return QStringLiteral("Empty Trash");
}

}  // namespace Inkbay
