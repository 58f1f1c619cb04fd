#include "Inkbay/Editor/Core/NoteLinkPresentation.h"

#include "Inkbay/Editor/Core/NoteCodeBlockPresentation.h"
#include "Inkbay/Editor/Core/TextWalk.h"

#include <QHash>
#include <QRegularExpression>

#include <array>

namespace Inkbay::NoteLinkPresentation {

using RichText::Attributes;
using RichText::AttributeKey;

std::optional<QUrl> destination(const std::optional<QString> &link)
{
    if (!link || link->isEmpty())
        return std::nullopt;
    const QUrl url(*link, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

namespace {
// What each ASCII character may be in an address written the common way.
enum CharacterClass : unsigned char { HostCharacter = 1, PathCharacter = 2, LowerLetter = 4 };
constexpr auto characterClasses = [] {
    std::array<unsigned char, 128> classes{};
    for (char16_t c = u'a'; c <= u'z'; ++c)
        classes[c] = HostCharacter | PathCharacter | LowerLetter;
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        classes[c] = PathCharacter;
    for (char16_t c = u'0'; c <= u'9'; ++c)
        classes[c] = HostCharacter | PathCharacter;
    classes[u'-'] = HostCharacter | PathCharacter;
    for (char16_t c : {u'/', u'.', u'_', u'~'})
        classes[c] = PathCharacter;
    return classes;
}();

bool isCharacter(char16_t c, CharacterClass kind)
{
    return c < characterClasses.size() && (characterClasses[c] & kind);
}

// The host and path of an address written the common way, read off as written: "http://" or
// "https://", a host of lower-case names (letters, digits, inner hyphens; the last one holding a
// letter, so no number address) and a path of unreserved characters and slashes without "." or ".."
// steps. Nothing in such an address changes when it is parsed, so the parser is spared; anything
// else (upper case, ports, queries, escapes, international names) gets none here.
std::optional<QStringView> commonHostAndPath(const QString &address)
{
    qsizetype at = 0;
    if (address.startsWith(QLatin1String("https://")))
        at = 8;
    else if (address.startsWith(QLatin1String("http://")))
        at = 7;
    else
        return std::nullopt;
    const char16_t *characters = reinterpret_cast<const char16_t *>(address.constData());
    const qsizetype length = address.size();
    const qsizetype hostStart = at;
    qsizetype nameStart = at;
    bool letter = false;
    for (; at < length && characters[at] != u'/'; ++at) {
        const char16_t c = characters[at];
        if (c == u'.') {
            if (at == nameStart || characters[at - 1] == u'-' || at - nameStart > 63)
                return std::nullopt;
            nameStart = at + 1;
            letter = false;
            continue;
        }
        if (!isCharacter(c, HostCharacter) || (c == u'-' && (at == nameStart || characters[at - 1] == u'-')))
            return std::nullopt;
        letter = letter || isCharacter(c, LowerLetter);
    }
    if (at == nameStart || characters[at - 1] == u'-' || at - nameStart > 63 || !letter || at - hostStart > 253)
        return std::nullopt;
    qsizetype stepStart = at;
    for (qsizetype i = at; i <= length; ++i) {
        if (i == length || characters[i] == u'/') {
            // A "." or ".." step would be taken out by the parser.
            const qsizetype step = i - stepStart - 1;
            if (i > at && (step == 1 || step == 2) && characters[i - 1] == u'.' && characters[stepStart + 1] == u'.')
                return std::nullopt;
            stepStart = i;
            continue;
        }
        if (!isCharacter(characters[i], PathCharacter))
            return std::nullopt;
    }
    return QStringView(address).mid(hostStart);
}

// A label longer than 28 characters keeps its first 27 and an ellipsis.
void appendShortened(QString &to, QStringView label)
{
    if (label.size() > 28) {
        to.append(label.left(27));
        to.append(u'…');
    } else {
        to.append(label);
    }
}

// A chip is its label between an em space (room for the link symbol) and thin spaces.
constexpr QStringView chipFront = u"\u2003\u2009";
constexpr QChar chipBack = u'\u2009';

// The chip of an address: built straight from an address written the common way, in one allocation.
std::optional<QString> chipOf(const QString &address)
{
    if (const auto common = commonHostAndPath(address)) {
        QString chip;
        chip.reserve(std::min<qsizetype>(common->size(), 28) + 3);
        chip.append(chipFront);
        appendShortened(chip, *common);
        chip.append(chipBack);
        return chip;
    }
    const auto name = label(address);
    if (!name)
        return std::nullopt;
    return chipText(*name);
}
}  // namespace

std::optional<QString> label(const QString &address)
{
    if (const auto common = commonHostAndPath(address)) {
        QString shown;
        shown.reserve(std::min<qsizetype>(common->size(), 28));
        appendShortened(shown, *common);
        return shown;
    }
    return parsedLabel(address);
}

std::optional<QString> parsedLabel(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    QString base = url.host(QUrl::FullyEncoded);
    if (url.port() != -1)
        base += u':' + QString::number(url.port());
    base += url.path(QUrl::FullyEncoded);
    QString suffix;
    if (url.hasQuery())
        suffix = QStringLiteral("?…");
    else if (url.hasFragment())
        suffix = QStringLiteral("#…");
    const qsizetype limit = 28 - suffix.size();
    if (base.size() > limit)
        base = base.left(limit - 1) + QStringLiteral("…");
    return base + suffix;
}

QString chipText(const QString &label)
{
    QString chip;
    chip.reserve(label.size() + 3);
    chip.append(chipFront);
    chip.append(label);
    chip.append(chipBack);
    return chip;
}

bool isCode(const MutableAttributedText &text, Range range)
{
    bool code = false;
    text.enumerateRuns(range, [&](const Range &, const Attributes &a) {
        code = code || TextWalk::hasDisplayKey(a, NoteCodeBlockPresentation::blockKey)
            || NoteCodeBlockPresentation::isStorageMarker(a.backgroundColor);
    });
    return code;
}

namespace {
bool hasLink(const MutableAttributedText &text, Range range)
{
    bool linked = false;
    text.enumerateRuns(range, [&](const Range &, const Attributes &a) { linked = linked || a.link.has_value(); });
    return linked;
}

bool isLinked(const MutableAttributedText &text, Range range)
{
    bool linked = true;
    text.enumerateRuns(range, [&](const Range &, const Attributes &a) { linked = linked && a.link.has_value(); });
    return linked;
}

struct Match {
    Range range;
    QString url;
};

// The places where a web address can start, in text order: "http://", "https://" or "www." in any
// case (the expression decides the rest; an "s" it takes in another case is let through too). Every
// such start has a ":" or a "." a few characters on, and those are rare in text: they are found with
// the string's own vectorised search, and only their neighbourhood is read.
QList<qsizetype> webAddressStarts(QStringView string)
{
    auto lowered = [&](qsizetype i) { return char16_t(string[i].unicode() | 0x20); };
    auto http = [&](qsizetype at) { return lowered(at) == u'h' && lowered(at + 1) == u't' && lowered(at + 2) == u't' && lowered(at + 3) == u'p'; };
    QList<qsizetype> starts;
    for (qsizetype colon = string.indexOf(u':'); colon >= 0; colon = string.indexOf(u':', colon + 1)) {
        if (colon >= 5 && http(colon - 5))
            starts.append(colon - 5);
        else if (colon >= 4 && http(colon - 4))
            starts.append(colon - 4);
    }
    const qsizetype colons = starts.size();
    for (qsizetype dot = string.indexOf(u'.'); dot >= 0; dot = string.indexOf(u'.', dot + 1)) {
        if (dot >= 3 && lowered(dot - 3) == u'w' && lowered(dot - 2) == u'w' && lowered(dot - 1) == u'w')
            starts.append(dot - 3);
    }
    std::inplace_merge(starts.begin(), starts.begin() + colons, starts.end());
    return starts;
}

// Web addresses first, then e-mail addresses, in text order each. `linked` (when given) tells whether
// every character of a range is linked already: a word linked from a web address start to its end
// can only give matches that linking would pass over, so it is not read.
QList<Match> findLinks(const QString &string, const std::function<bool(Range)> &linked = {})
{
    static const QRegularExpression web(QStringLiteral("\\b(?:https?://|www\\.)[^\\s<>\"\\x{2003}\\x{2009}]+"),
                                        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression mail(QStringLiteral("\\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}\\b"));
    static const QString trailing = QStringLiteral(".,;:!?'\")]}");
    QList<Match> matches;
    // The expression is tried only where an address can start, anchored there; like a global match,
    // the search goes on after the whole match (before its trailing punctuation is taken off).
    const qsizetype length = string.size();
    const char16_t *data = reinterpret_cast<const char16_t *>(string.constData());
    qsizetype at = 0;
    for (const qsizetype candidate : webAddressStarts(string)) {
        if (candidate < at)
            continue;  // inside the address or the linked word before
        at = candidate;
        // The subject is cut at the first space after the start, where an address always ends (and
        // one character before it, for the word boundary): the expression then reads only the word.
        const qsizetype begin = at > 0 ? at - 1 : 0;
        qsizetype end = at;
        while (end < length && !QChar(data[end]).isSpace())
            ++end;
        if (linked && linked(Range{at, end - at})) {
            at = end;
            continue;
        }
        const auto m = web.match(QStringView(string).mid(begin, end - begin), at - begin, QRegularExpression::NormalMatch,
                                 QRegularExpression::AnchorAtOffsetMatchOption);
        if (!m.hasMatch())
            continue;
        const qsizetype start = begin + m.capturedStart(0);
        at = begin + m.capturedEnd(0);
        QString found = m.captured(0);
        // Addresses written one after another with only a comma or a semicolon between them are each
        // an address of their own: the search goes on at the next one.
        static const QRegularExpression nextAddress(QStringLiteral("[,;](?=https?://|www\\.)"), QRegularExpression::CaseInsensitiveOption);
        if (const auto next = nextAddress.match(found); next.hasMatch()) {
            found.truncate(next.capturedStart(0));
            at = start + found.size();
        }
        while (!found.isEmpty() && trailing.contains(found.back())) {
            // A closing bracket belongs to the address when it opened one.
            if (found.back() == u')' && found.count(u'(') >= found.count(u')'))
                break;
            found.chop(1);
        }
        if (found.isEmpty())
            continue;
        const QString url = found.startsWith(QLatin1String("www."), Qt::CaseInsensitive) ? QStringLiteral("http://") + found : found;
        matches.append(Match{Range{start, found.size()}, url});
    }
    // Every mail address holds an "@".
    if (!string.contains(u'@'))
        return matches;
    for (auto it = mail.globalMatch(string); it.hasNext();) {
        const auto m = it.next();
        matches.append(Match{Range{m.capturedStart(0), m.capturedLength(0)}, QStringLiteral("mailto:") + m.captured(0)});
    }
    return matches;
}
}  // namespace

namespace {
// Links the matches that name a web or mail destination, outside code and existing links. All of
// them in one change: a page of thousands of addresses is not rebuilt once an address. A match that
// meets one linked before it is passed over, as it would be were they linked one after the other.
bool linkMatches(MutableAttributedText &text, const QList<Match> &matches)
{
    // Web addresses come first, then mail addresses, each in text order: both are taken in text order.
    QList<const Match *> ordered;
    ordered.reserve(matches.size());
    for (const Match &m : matches)
        ordered.append(&m);
    std::stable_sort(ordered.begin(), ordered.end(), [](const Match *a, const Match *b) { return a->range.location < b->range.location; });
    const auto meets = [](Range a, Range b) { return a.location < b.end() && b.location < a.end(); };
    QList<const Match *> taken;
    for (const Match *m : std::as_const(ordered)) {
        // A match taken earlier in the list and meeting this one was linked first. Taken matches do not
        // meet each other, so only the few that reach this one's start are looked at.
        const qsizetype index = m - matches.constData();
        bool passed = false;
        for (qsizetype k = taken.size() - 1; k >= 0 && !passed && taken.at(k)->range.end() > m->range.location; --k)
            passed = meets(taken.at(k)->range, m->range) && taken.at(k) - matches.constData() < index;
        if (passed)
            continue;
        // Text already linked (every address of a reopened note) is ruled out before its address is parsed.
        if (isCode(text, m->range) || hasLink(text, m->range))
            continue;
        const QUrl url(m->url, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("mailto")))
            continue;
        // A later match in the list that meets this one, and was taken, loses to it.
        while (!taken.isEmpty() && meets(taken.constLast()->range, m->range))
            taken.removeLast();
        taken.append(m);
    }
    if (taken.isEmpty())
        return false;
    // The ranges and the address each one takes: one kind an address, so that the places linked to one
    // address share its sets.
    QList<Range> ranges;
    QList<qsizetype> kinds;
    QStringList addresses;
    QHash<QString, qsizetype> kindOf;
    ranges.reserve(taken.size());
    kinds.reserve(taken.size());
    for (const Match *m : std::as_const(taken)) {
        ranges.append(m->range);
        auto known = kindOf.constFind(m->url);
        if (known == kindOf.constEnd()) {
            known = kindOf.insert(m->url, addresses.size());
            addresses.append(m->url);
        }
        kinds.append(*known);
    }
    text.modifyAttributesOver(ranges, kinds, [&](qsizetype kind, Attributes &a) { a.link = addresses.at(kind); });
    return true;
}
}  // namespace

void detect(MutableAttributedText &text)
{
    if (text.isEmpty())
        return;
    linkMatches(text, findLinks(text.string(), [&](Range range) { return isLinked(text, range); }));
}

void detect(MutableAttributedText &text, Range within)
{
    const qsizetype length = text.length();
    const qsizetype start = std::clamp<qsizetype>(within.location, 0, length);
    const Range paragraphs = text.paragraphRange(Range{start, std::clamp<qsizetype>(within.end(), start, length) - start});
    if (paragraphs.isEmpty())
        return;
    QList<Match> matches = findLinks(text.string().mid(paragraphs.location, paragraphs.length), [&](Range range) {
        return isLinked(text, Range{range.location + paragraphs.location, range.length});
    });
    for (Match &m : matches)
        m.range.location += paragraphs.location;
    if (!matches.isEmpty())
        linkMatches(text, matches);
}

bool detectTyped(MutableAttributedText &text, Range edited, qsizetype caret)
{
    const qsizetype length = text.length();
    if (length == 0)
        return false;
    const qsizetype start = std::clamp<qsizetype>(edited.location, 0, length);
    const qsizetype end = std::clamp<qsizetype>(edited.end(), start, length);
    const Range paragraphs = text.paragraphRange(Range{start, end - start});
    if (paragraphs.isEmpty())
        return false;
    const QString string = text.string();
    // The word the caret is in or just after: an address there may still be growing, so it waits
    // for the space, return or other edit that ends it.
    qsizetype wordStart = std::clamp<qsizetype>(caret, 0, length);
    qsizetype wordEnd = wordStart;
    while (wordStart > 0 && !string.at(wordStart - 1).isSpace())
        --wordStart;
    while (wordEnd < length && !string.at(wordEnd).isSpace())
        ++wordEnd;
    QList<Match> matches;
    for (Match m : findLinks(string.mid(paragraphs.location, paragraphs.length))) {
        m.range.location += paragraphs.location;
        if (caret >= 0 && m.range.location <= wordEnd && m.range.end() >= wordStart)
            continue;
        matches.append(m);
    }
    return !matches.isEmpty() && linkMatches(text, matches);
}

namespace {
// The chip occurrences inside each link run whose destination has a label.
QList<std::pair<Range, QString>> chipOccurrences(const MutableAttributedText &text, Range within)
{
    QList<std::pair<Range, QString>> found;
    const QString string = text.string();
    text.enumerateAttribute(AttributeKey::Link, within, [&](const Range &r, const Attributes &a) {
        if (!a.link)
            return;
        const auto name = label(*a.link);
        if (!name)
            return;
        const QString chip = chipText(*name);
        const QString runText = string.mid(r.location, r.length);
        for (qsizetype at = runText.indexOf(chip); at >= 0; at = runText.indexOf(chip, at + chip.size()))
            found.append({Range{r.location + at, chip.size()}, *a.link});
    });
    return found;
}
}  // namespace

std::optional<QString> compactedText(const Attributes &run, QStringView text)
{
    if (!run.link || run.link->isEmpty())
        return std::nullopt;
    const QString &address = *run.link;
    if (text.isEmpty() || text.size() % address.size() != 0)
        return std::nullopt;
    for (qsizetype at = 0; at < text.size(); at += address.size()) {
        if (text.mid(at, address.size()) != address)
            return std::nullopt;
    }
    if (TextWalk::hasDisplayKey(run, NoteCodeBlockPresentation::blockKey) || NoteCodeBlockPresentation::isStorageMarker(run.backgroundColor))
        return std::nullopt;
    // Parsed last: only addresses that are their own text get this far.
    const auto chip = chipOf(address);
    if (!chip)
        return std::nullopt;
    const qsizetype times = text.size() / address.size();
    return times == 1 ? *chip : chip->repeated(times);
}

Attributes chipAttributes(Attributes run)
{
    run.display.insert(toolTipKey, *run.link);
    return run;
}

void compactDetected(MutableAttributedText &text)
{
    if (text.isEmpty())
        return;
    QList<RichText::TextReplacement> chips;
    {
        // Read straight from the runs: a link's range is the runs in a row that name it. The copy is
        // let go before the chips go in, so that a value is edited in its own memory.
        const AttributedString snapshot = text.snapshot();
        const QStringView string(snapshot.string());
        const QList<AttributedString::Run> &runs = snapshot.runs();
        for (qsizetype i = 0; i < runs.size();) {
            const Attributes &first = runs.at(i).attributes;
            qsizetype end = i + 1;
            while (end < runs.size() && runs.at(end).attributes->link == first.link)
                ++end;
            const Range r = TextWalk::runsRange(runs, i, end);
            bool uniform = true;
            for (qsizetype k = i + 1; uniform && k < end; ++k)
                uniform = runs.at(k).attributes == first;
            i = end;
            if (!uniform)
                continue;
            auto shown = compactedText(first, string.mid(r.location, r.length));
            if (!shown)
                continue;
            chips.append({r, AttributedString(std::move(*shown), chipAttributes(first))});
        }
    }
    if (auto *value = dynamic_cast<RichText::AttributedStringText *>(&text))
        value->replaceRanges(std::move(chips));
    else
        text.replaceRanges(chips);
}

void compact(MutableAttributedText &text)
{
    detect(text);
    compactDetected(text);
}

bool containsCompactLink(const MutableAttributedText &text)
{
    return !chipOccurrences(text, Range{0, text.length()}).isEmpty();
}

void canonical(MutableAttributedText &text)
{
    if (text.isEmpty())
        return;
    QList<RichText::TextReplacement> addresses;
    {
        const AttributedString snapshot = text.snapshot();
        const auto occurrences = chipOccurrences(text, Range{0, text.length()});
        addresses.reserve(occurrences.size());
        for (const auto &[chip, address] : occurrences) {
            Attributes a = snapshot.attributesAt(chip.location);
            a.display.remove(toolTipKey);
            addresses.append({chip, AttributedString(address, a)});
        }
    }
    if (addresses.isEmpty())
        return;
    // All of them in one pass over the text: a page of thousands of links is not moved once a link.
    if (auto *value = dynamic_cast<RichText::AttributedStringText *>(&text))
        value->replaceRanges(std::move(addresses));
    else
        text.replaceRanges(addresses);
}

std::optional<AttributedString> copiedSelection(const MutableAttributedText &text, Range range)
{
    if (range.location < 0 || range.length <= 0 || range.end() > text.length())
        return std::nullopt;
    QList<std::pair<Range, QString>> kept;
    text.enumerateAttribute(AttributeKey::Link, range, [&](const Range &r, const Attributes &a) {
        if (!a.link || !label(*a.link))
            return;
        const Range whole = text.effectiveRange(AttributeKey::Link, r.location);
        for (const auto &[chip, address] : chipOccurrences(text, whole)) {
            const qsizetype start = std::max(chip.location, range.location);
            const qsizetype end = std::min(chip.end(), range.end());
            const Range part{start, end - start};
            if (end > start && !std::any_of(kept.cbegin(), kept.cend(), [&](const auto &k) { return k.first == part; }))
                kept.append({part, address});
        }
    });
    if (kept.isEmpty())
        return std::nullopt;
    std::sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.first.location < b.first.location; });
    AttributedString copy = text.substring(range);
    for (auto it = kept.crbegin(); it != kept.crend(); ++it) {
        Attributes a = text.attributesAt(it->first.location);
        a.display.remove(toolTipKey);
        copy.replaceCharacters(Range{it->first.location - range.location, it->first.length}, AttributedString(it->second, a));
    }
    return copy;
}

}  // namespace Inkbay::NoteLinkPresentation
