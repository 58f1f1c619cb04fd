#include "Inkbay/RichText/AttributedString.h"

#include "Inkbay/RichText/ParagraphEnds.h"

#include <QColor>
#include <QHash>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <cmath>
#include <utility>
#include <vector>

namespace Inkbay::RichText {

// ---- values ----------------------------------------------------------------------------------

Color Color::srgb(double r, double g, double b, double a)
{
    return Color{Space::SRGB, r, g, b, a, {}};
}

Color Color::genericRgb(double r, double g, double b, double a)
{
    return Color{Space::GenericRGB, r, g, b, a, {}};
}

Color Color::gray(double white, double a)
{
    return Color{Space::Gray, white, white, white, a, {}};
}

Color Color::named(const QString &catalogName, double r, double g, double b, double a)
{
    return Color{Space::SRGB, r, g, b, a, catalogName};
}

QColor Color::toQColor() const
{
    auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return QColor::fromRgbF(float(clamp(red)), float(clamp(green)), float(clamp(blue)), float(clamp(alpha)));
}

Color Color::fromQColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return srgb(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

Font Font::system(double pointSize, int weight, bool italic)
{
    return Font{SystemFamily, pointSize, weight, italic};
}

Font Font::systemMonospaced(double pointSize, int weight, bool italic)
{
    return Font{SystemMonospacedFamily, pointSize, weight, italic};
}

ParagraphStyle ParagraphStyle::standard()
{
    ParagraphStyle style;
    for (int i = 1; i <= 12; ++i)
        style.tabStops.append(TabStop{28.0 * i, TabStop::Kind::Left});
    return style;
}

QString Attachment::displayFileName() const
{
    static const QString marker = QStringLiteral("__#$!@%!#__");
    const qsizetype at = fileName.indexOf(marker);
    if (at <= 0)
        return fileName;
    for (qsizetype i = 0; i < at; ++i) {
        if (!fileName.at(i).isDigit())
            return fileName;
    }
    return fileName.mid(at + marker.size());
}

bool operator==(const Attributes &a, const Attributes &b)
{
    // Neighbouring runs of a note mostly differ in their display keys or a number; their shared
    // values (fonts, colours, paragraph styles) are mostly the same copy, equal at a glance. So the
    // sizes and numbers go first, and the display keys, compared key by key, last.
    // A member added to Attributes must be added here: the size check is a reminder.
    static_assert(sizeof(void *) != 8 || sizeof(Attributes) == 160, "compare every member of Attributes");
    return a.display.size() == b.display.size() && a.underlineStyle == b.underlineStyle && a.strikethroughStyle == b.strikethroughStyle
        && a.kern == b.kern && a.strokeWidth == b.strokeWidth && a.baselineOffset == b.baselineOffset && a.font == b.font
        && a.foregroundColor == b.foregroundColor && a.backgroundColor == b.backgroundColor && a.underlineColor == b.underlineColor
        && a.strikethroughColor == b.strikethroughColor && a.strokeColor == b.strokeColor && a.paragraphStyle == b.paragraphStyle
        && a.attachment == b.attachment && a.link == b.link && a.display == b.display;
}

bool Attributes::isEmpty() const
{
    return *this == Attributes{};
}

namespace {

bool sameValue(AttributeKey key, const Attributes &a, const Attributes &b)
{
    switch (key) {
    case AttributeKey::Font: return a.font == b.font;
    case AttributeKey::ForegroundColor: return a.foregroundColor == b.foregroundColor;
    case AttributeKey::BackgroundColor: return a.backgroundColor == b.backgroundColor;
    case AttributeKey::Kern: return a.kern == b.kern;
    case AttributeKey::Underline:
        return a.underlineStyle == b.underlineStyle && a.underlineColor == b.underlineColor;
    case AttributeKey::UnderlineColor: return a.underlineColor == b.underlineColor;
    case AttributeKey::Strikethrough:
        return a.strikethroughStyle == b.strikethroughStyle && a.strikethroughColor == b.strikethroughColor;
    case AttributeKey::StrikethroughColor: return a.strikethroughColor == b.strikethroughColor;
    case AttributeKey::StrokeWidth: return a.strokeWidth == b.strokeWidth;
    case AttributeKey::StrokeColor: return a.strokeColor == b.strokeColor;
    case AttributeKey::BaselineOffset: return a.baselineOffset == b.baselineOffset;
    case AttributeKey::Link: return a.link == b.link;
    case AttributeKey::ParagraphStyle: return a.paragraphStyle == b.paragraphStyle;
    case AttributeKey::Attachment: return a.attachment == b.attachment;
    case AttributeKey::Display: return a.display == b.display;
    }
    return true;
}

}  // namespace

void clearAttribute(AttributeKey key, Attributes &a)
{
    switch (key) {
    case AttributeKey::Font: a.font.reset(); break;
    case AttributeKey::ForegroundColor: a.foregroundColor.reset(); break;
    case AttributeKey::BackgroundColor: a.backgroundColor.reset(); break;
    case AttributeKey::Kern: a.kern.reset(); break;
    case AttributeKey::Underline:
        a.underlineStyle = LineStyle::None;
        a.underlineColor.reset();
        break;
    case AttributeKey::UnderlineColor: a.underlineColor.reset(); break;
    case AttributeKey::Strikethrough:
        a.strikethroughStyle = LineStyle::None;
        a.strikethroughColor.reset();
        break;
    case AttributeKey::StrikethroughColor: a.strikethroughColor.reset(); break;
    case AttributeKey::StrokeWidth: a.strokeWidth.reset(); break;
    case AttributeKey::StrokeColor: a.strokeColor.reset(); break;
    case AttributeKey::BaselineOffset: a.baselineOffset.reset(); break;
    case AttributeKey::Link: a.link.reset(); break;
    case AttributeKey::ParagraphStyle: a.paragraphStyle.reset(); break;
    case AttributeKey::Attachment: a.attachment.reset(); break;
    case AttributeKey::Display: a.display.clear(); break;
    }
}

// ---- AttributedString ------------------------------------------------------------------------

AttributedString::AttributedString(const QString &text, const Attributes &attributes) : m_text(text)
{
    if (!m_text.isEmpty())
        m_runs.emplaceBack(Range{0, m_text.size()}, attributes);
}

AttributedString AttributedString::fromAttachment(const Attachment &attachment, const Attributes &attributes)
{
    Attributes withAttachment = attributes;
    withAttachment.attachment = attachment;
    return AttributedString(QString(QChar(AttachmentCharacter)), withAttachment);
}

Range AttributedString::clipped(Range range) const
{
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(range.end(), start, m_text.size());
    return Range{start, end - start};
}

static qsizetype runIndexAt(const QList<AttributedString::Run> &runs, qsizetype index)
{
    auto it = std::upper_bound(runs.begin(), runs.end(), index,
                               [](qsizetype i, const AttributedString::Run &run) { return i < run.range.location; });
    return qsizetype(it - runs.begin()) - 1;
}

Attributes AttributedString::attributesAt(qsizetype index, Range *effectiveRange) const
{
    if (index < 0 || index >= m_text.size()) {
        if (effectiveRange)
            *effectiveRange = Range{};
        return {};
    }
    const Run &run = m_runs.at(runIndexAt(m_runs, index));
    if (effectiveRange)
        *effectiveRange = run.range;
    return run.attributes;
}

Range AttributedString::effectiveRange(AttributeKey key, qsizetype index, std::optional<Range> within) const
{
    if (index < 0 || index >= m_text.size())
        return Range{};
    const Range limit = within ? clipped(*within) : Range{0, m_text.size()};
    const qsizetype at = runIndexAt(m_runs, index);
    const Attributes &value = m_runs.at(at).attributes;
    qsizetype first = at;
    while (first > 0 && m_runs.at(first - 1).range.end() > limit.location
           && sameValue(key, m_runs.at(first - 1).attributes, value))
        --first;
    qsizetype last = at;
    while (last + 1 < m_runs.size() && m_runs.at(last + 1).range.location < limit.end()
           && sameValue(key, m_runs.at(last + 1).attributes, value))
        ++last;
    const qsizetype start = std::max(m_runs.at(first).range.location, limit.location);
    const qsizetype end = std::min(m_runs.at(last).range.end(), limit.end());
    return Range{start, std::max<qsizetype>(end - start, 0)};
}

Range AttributedString::effectiveDisplayRange(const QString &key, qsizetype index) const
{
    if (index < 0 || index >= m_text.size())
        return Range{};
    const qsizetype at = runIndexAt(m_runs, index);
    const QVariant value = m_runs.at(at).attributes->display.value(key);
    qsizetype first = at;
    while (first > 0 && m_runs.at(first - 1).attributes->display.value(key) == value)
        --first;
    qsizetype last = at;
    while (last + 1 < m_runs.size() && m_runs.at(last + 1).attributes->display.value(key) == value)
        ++last;
    return Range{m_runs.at(first).range.location, m_runs.at(last).range.end() - m_runs.at(first).range.location};
}

void AttributedString::enumerateRuns(Range range, const std::function<void(const Range &, const Attributes &)> &visit) const
{
    range = clipped(range);
    if (range.isEmpty())
        return;
    for (qsizetype i = runIndexAt(m_runs, range.location); i < m_runs.size(); ++i) {
        const Run &run = m_runs.at(i);
        if (run.range.location >= range.end())
            break;
        const qsizetype start = std::max(run.range.location, range.location);
        const qsizetype end = std::min(run.range.end(), range.end());
        visit(Range{start, end - start}, run.attributes);
    }
}

void AttributedString::enumerateAttribute(AttributeKey key, Range range,
                                          const std::function<void(const Range &, const Attributes &)> &visit) const
{
    range = clipped(range);
    qsizetype position = range.location;
    while (position < range.end()) {
        const Range effective = effectiveRange(key, position, range);
        visit(effective, attributesAt(effective.location));
        position = effective.end();
    }
}

qsizetype AttributedString::splitAt(qsizetype position)
{
    if (position >= m_text.size())
        return m_runs.size();
    const qsizetype at = runIndexAt(m_runs, position);
    Run &run = m_runs[at];
    if (run.range.location == position)
        return at;
    Run tail{Range{position, run.range.end() - position}, run.attributes};
    run.range.length = position - run.range.location;
    m_runs.insert(at + 1, tail);
    return at + 1;
}

void AttributedString::mergeAround(qsizetype firstRun, qsizetype lastRun)
{
    firstRun = std::max<qsizetype>(firstRun - 1, 0);
    lastRun = std::min<qsizetype>(lastRun + 1, m_runs.size() - 1);
    if (lastRun <= firstRun)
        return;
    // In one pass: the runs kept slide down over the merged ones, and the gap left before the later
    // runs closes once. Merging one neighbour at a time would move all of them for every merge, and a
    // change over thousands of runs that become one (colours of pasted code made the note's) merges
    // thousands.
    Run *const runs = m_runs.data();
    qsizetype kept = firstRun;
    for (qsizetype i = firstRun + 1; i <= lastRun; ++i) {
        if (runs[kept].attributes == runs[i].attributes) {
            runs[kept].range.length += runs[i].range.length;
        } else if (++kept != i) {
            runs[kept] = std::move(runs[i]);
        }
    }
    if (lastRun > kept)
        m_runs.remove(kept + 1, lastRun - kept);
}

namespace {

// The set each set of a range became, by the identity of the set before. Both are held, so that no
// set freed during the change can have its address given to another one. A range mostly holds a
// few sets; they are looked for in order, and past a few through a hash.
class SetMap {
public:
    const Shared<Attributes> *find(const Shared<Attributes> &before, qsizetype kind = 0) const
    {
        if (m_index.isEmpty()) {
            for (const auto &[from, to] : m_pairs) {
                if (from.first.identity() == before.identity() && from.second == kind)
                    return &to;
            }
            return nullptr;
        }
        const auto found = m_index.constFind({before.identity(), kind});
        return found == m_index.constEnd() ? nullptr : &m_pairs.at(*found).second;
    }
    void insert(const Shared<Attributes> &before, const Shared<Attributes> &after, qsizetype kind = 0)
    {
        m_pairs.emplace_back(std::pair{before, kind}, after);
        if (m_pairs.size() == Linear) {
            for (size_t i = 0; i < m_pairs.size(); ++i)
                m_index.insert({m_pairs.at(i).first.first.identity(), m_pairs.at(i).first.second}, i);
        } else if (m_pairs.size() > Linear) {
            m_index.insert({before.identity(), kind}, m_pairs.size() - 1);
        }
    }

private:
    static constexpr size_t Linear = 8;
    std::vector<std::pair<std::pair<Shared<Attributes>, qsizetype>, Shared<Attributes>>> m_pairs;
    QHash<std::pair<const void *, qsizetype>, size_t> m_index;
};

// Sets changed by an edit of their attributes. Runs that held one set before the change hold one
// after it, however many sets the range cycles through; and the runs just before the range (changed
// the same way a moment ago, as a reader styles paragraph after paragraph) often hold a changed set
// already, as do equal sets held apart before: each set made is looked for among those neighbours and
// the last few made before it is stored anew.
class SetEditor {
public:
    using Edit = std::function<void(qsizetype, Attributes &)>;
    explicit SetEditor(const Edit &edit) : m_edit(edit) {}

    // The sets of the runs just before the range.
    void seed(const QList<AttributedString::Run> &runs, qsizetype location)
    {
        if (location <= 0)
            return;
        const qsizetype before = runIndexAt(runs, location - 1);
        for (qsizetype i = std::max<qsizetype>(before - 1, 0); i <= before; ++i)
            m_recent[m_next++] = runs.at(i).attributes;
    }
    Shared<Attributes> operator()(const Shared<Attributes> &before, qsizetype kind = 0)
    {
        Attributes changed = *before;
        m_edit(kind, changed);
        if (changed == *before)
            return before;
        const auto known = std::find_if(m_recent.begin(), m_recent.end(), [&](const Shared<Attributes> &r) { return r.identity() && *r == changed; });
        if (known != m_recent.end())
            return *known;
        ++m_made;
        m_recent[m_next] = Shared<Attributes>(std::move(changed));
        return m_recent[std::exchange(m_next, (m_next + 1) % m_recent.size())];
    }
    qsizetype made() const { return m_made; }

private:
    const Edit &m_edit;
    std::array<Shared<Attributes>, 4> m_recent;
    size_t m_next = 0;
    qsizetype m_made = 0;
};

}  // namespace

qsizetype AttributedString::modifyAttributes(Range range, const std::function<void(Attributes &)> &edit)
{
    range = clipped(range);
    if (range.isEmpty())
        return 0;
    const SetEditor::Edit each = [&edit](qsizetype, Attributes &a) { edit(a); };
    SetEditor editor(each);
    editor.seed(m_runs, range.location);
    replaceAttributeSets(range, [&](const Shared<Attributes> &before) { return editor(before); });
    return editor.made();
}

qsizetype AttributedString::modifyAttributes(const QList<Range> &ranges, const std::function<void(Attributes &)> &edit)
{
    return modifyAttributes(ranges, QList<qsizetype>(ranges.size(), 0), [&edit](qsizetype, Attributes &a) { edit(a); });
}

qsizetype AttributedString::modifyAttributes(const QList<Range> &ranges, const QList<qsizetype> &kinds,
                                             const std::function<void(qsizetype kind, Attributes &)> &edit)
{
    Q_ASSERT(kinds.size() == ranges.size());
    QList<std::pair<Range, qsizetype>> within;
    within.reserve(ranges.size());
    qsizetype reached = 0;
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        const Range range = clipped(ranges.at(i));
        if (range.isEmpty())
            continue;
        if (range.location < reached) {
            // Out of order or overlapping: one range after the other.
            qsizetype made = 0;
            for (qsizetype k = 0; k < ranges.size(); ++k) {
                const qsizetype kind = kinds.value(k);
                made += modifyAttributes(ranges.at(k), [&](Attributes &a) { edit(kind, a); });
            }
            return made;
        }
        within.append({range, kinds.value(i)});
        reached = range.end();
    }
    if (within.isEmpty())
        return 0;
    if (within.size() == 1) {
        const qsizetype kind = within.first().second;
        return modifyAttributes(within.first().first, [&](Attributes &a) { edit(kind, a); });
    }
    // The runs are built anew in one pass and take the place of the old ones: splitting and merging
    // runs in place around each range would move every later run once a range.
    SetEditor editor(edit);
    editor.seed(m_runs, within.first().first.location);
    SetMap changes;
    const auto changed = [&](const Shared<Attributes> &before, qsizetype kind) {
        if (const Shared<Attributes> *known = changes.find(before, kind))
            return *known;
        Shared<Attributes> after = editor(before, kind);
        changes.insert(before, after, kind);
        return after;
    };
    QList<Run> runs;
    runs.reserve(m_runs.size() + 2 * within.size());
    const auto add = [&runs](qsizetype location, qsizetype length, const Shared<Attributes> &attributes) {
        if (!runs.isEmpty() && runs.constLast().attributes == attributes)
            runs.last().range.length += length;
        else
            runs.emplaceBack(Range{location, length}, attributes);
    };
    qsizetype next = 0;
    for (const Run &run : std::as_const(m_runs)) {
        qsizetype at = run.range.location;
        while (at < run.range.end()) {
            while (next < within.size() && within.at(next).first.end() <= at)
                ++next;
            if (next < within.size() && within.at(next).first.location <= at) {
                const qsizetype to = std::min(run.range.end(), within.at(next).first.end());
                add(at, to - at, changed(run.attributes, within.at(next).second));
                at = to;
            } else {
                const qsizetype to = next < within.size() ? std::min(run.range.end(), within.at(next).first.location) : run.range.end();
                add(at, to - at, run.attributes);
                at = to;
            }
        }
    }
    m_runs = std::move(runs);
    return editor.made();
}

void AttributedString::replaceAttributeSets(Range range, const std::function<Shared<Attributes>(const Shared<Attributes> &)> &replace)
{
    range = clipped(range);
    if (range.isEmpty())
        return;
    const qsizetype first = splitAt(range.location);
    const qsizetype endRun = splitAt(range.end());
    SetMap changes;
    for (qsizetype i = first; i < endRun; ++i) {
        Shared<Attributes> &held = m_runs[i].attributes;
        if (const Shared<Attributes> *known = changes.find(held)) {
            held = *known;
            continue;
        }
        const Shared<Attributes> before = held;
        held = replace(before);
        changes.insert(before, held);
    }
    mergeAround(first, endRun - 1);
}

void AttributedString::setAttributes(Range range, const Attributes &attributes)
{
    modifyAttributes(range, [&](Attributes &a) { a = attributes; });
}

void AttributedString::removeAttribute(AttributeKey key, Range range)
{
    modifyAttributes(range, [key](Attributes &a) { clearAttribute(key, a); });
}

void AttributedString::setFont(Range range, const Font &font)
{
    modifyAttributes(range, [&](Attributes &a) { a.font = font; });
}

void AttributedString::setForegroundColor(Range range, const Color &color)
{
    modifyAttributes(range, [&](Attributes &a) { a.foregroundColor = color; });
}

void AttributedString::setBackgroundColor(Range range, const Color &color)
{
    modifyAttributes(range, [&](Attributes &a) { a.backgroundColor = color; });
}

void AttributedString::setKern(Range range, double kern)
{
    modifyAttributes(range, [&](Attributes &a) { a.kern = kern; });
}

void AttributedString::setLink(Range range, const QString &destination)
{
    modifyAttributes(range, [&](Attributes &a) { a.link = destination; });
}

void AttributedString::setParagraphStyle(Range range, const ParagraphStyle &style)
{
    modifyAttributes(range, [&](Attributes &a) { a.paragraphStyle = style; });
}

void AttributedString::setDisplayAttribute(Range range, const QString &key, const QVariant &value)
{
    modifyAttributes(range, [&](Attributes &a) { a.display.insert(key, value); });
}

void AttributedString::removeDisplayAttribute(Range range, const QString &key)
{
    modifyAttributes(range, [&](Attributes &a) { a.display.remove(key); });
}

void AttributedString::replaceCharacters(Range range, const QString &text)
{
    range = clipped(range);
    // The inserted text holds the very set of the character it inherits from.
    AttributedString inserted;
    inserted.m_text = text;
    if (!text.isEmpty()) {
        const qsizetype from = !range.isEmpty() ? range.location : std::max<qsizetype>(range.location - 1, 0);
        inserted.m_runs.emplaceBack(Range{0, text.size()}, from < m_text.size() ? m_runs.at(runIndexAt(m_runs, from)).attributes : Shared<Attributes>());
    }
    replaceCharacters(range, inserted);
}

void AttributedString::replaceCharacters(Range range, const AttributedString &text)
{
    range = clipped(range);
    if (range.isEmpty() && text.isEmpty())
        return;
    // The runs the range meets, with one neighbour on either side, are built again as merged pieces
    // and written back in their places: the later runs of a long text move only when the number of
    // runs changes, and then once.
    const qsizetype count = m_runs.size();
    qsizetype spanStart = count;
    qsizetype spanEnd = count;
    if (count > 0) {
        spanStart = std::max<qsizetype>((range.location < m_text.size() ? runIndexAt(m_runs, range.location) : count) - 1, 0);
        spanEnd = std::min<qsizetype>((range.end() < m_text.size() ? runIndexAt(m_runs, range.end()) + 1 : count) + 1, count);
    }
    const qsizetype delta = text.length() - range.length;
    QList<Run> pieces;
    pieces.reserve(spanEnd - spanStart + text.m_runs.size() + 1);
    auto add = [&pieces](Range r, const Shared<Attributes> &attributes) {
        if (r.isEmpty())
            return;
        if (!pieces.isEmpty() && pieces.constLast().attributes == attributes)
            pieces.last().range.length += r.length;
        else
            pieces.emplaceBack(r, attributes);
    };
    for (qsizetype i = spanStart; i < spanEnd; ++i) {
        const Run &run = m_runs.at(i);
        add(Range{run.range.location, std::min(run.range.end(), range.location) - run.range.location}, run.attributes);
    }
    for (const Run &run : text.m_runs)
        add(Range{run.range.location + range.location, run.range.length}, run.attributes);
    for (qsizetype i = spanStart; i < spanEnd; ++i) {
        const Run &run = m_runs.at(i);
        const qsizetype start = std::max(run.range.location, range.end());
        add(Range{start + delta, run.range.end() - start}, run.attributes);
    }
    const qsizetype old = spanEnd - spanStart;
    if (pieces.size() > old)
        m_runs.insert(spanEnd, pieces.size() - old, Run{});
    else if (pieces.size() < old)
        m_runs.remove(spanStart + pieces.size(), old - pieces.size());
    for (qsizetype i = 0; i < pieces.size(); ++i)
        m_runs[spanStart + i] = std::move(pieces[i]);
    if (delta != 0) {
        // Through the array itself: the list's operator[] checks for sharing on every run, and a long
        // note has thousands of runs after a key.
        Run *const runs = m_runs.data();
        for (qsizetype i = spanStart + pieces.size(), count = m_runs.size(); i < count; ++i)
            runs[i].range.location += delta;
    }
    m_text.replace(range.location, range.length, text.m_text);
}

void AttributedString::replaceCharacters(Range range, const AttributedString &text, AttributedString &spare)
{
    range = clipped(range);
    if (m_text.isDetached() && m_runs.isDetached()) {
        replaceCharacters(range, text);
        return;
    }
    if (!spare.m_text.isDetached() || !spare.m_runs.isDetached()) {
        // No memory of our own yet: this change copies, and the old memory is kept for the next one.
        spare = *this;
        replaceCharacters(range, text);
        return;
    }
    // Emptied, keeping their memory.
    spare.m_text.resize(0);
    spare.m_runs.clear();
    spare.m_text.reserve(m_text.size() - range.length + text.length());
    spare.appendPart(*this, Range{0, range.location});
    spare.append(text);
    spare.appendPart(*this, Range{range.end(), m_text.size() - range.end()});
    std::swap(*this, spare);
}

void AttributedString::insert(qsizetype index, const AttributedString &text)
{
    replaceCharacters(Range{index, 0}, text);
}

void AttributedString::append(const AttributedString &text)
{
    if (text.isEmpty())
        return;
    if (m_runs.capacity() - m_runs.size() < text.m_runs.size())
        m_runs.reserve(std::max(m_runs.size() + text.m_runs.size(), m_runs.size() * 2));
    const qsizetype first = m_runs.size();
    const qsizetype offset = m_text.size();
    m_text += text.m_text;
    for (const Run &run : text.m_runs)
        m_runs.emplaceBack(Range{run.range.location + offset, run.range.length}, run.attributes);
    if (first > 0)
        mergeAround(first, first);
}

template <typename A>
void AttributedString::appendRun(const QString &text, A &&attributes)
{
    if (text.isEmpty())
        return;
    if (!m_runs.isEmpty() && m_runs.constLast().attributes == attributes) {
        m_text += text;
        m_runs.last().range.length += text.size();
        return;
    }
    // Formatting that switches back and forth (bold, plain, bold) gives the run before last's set
    // again: it is held once.
    if (m_runs.size() >= 2 && m_runs.at(m_runs.size() - 2).attributes == attributes)
        m_runs.emplaceBack(Range{m_text.size(), text.size()}, m_runs.at(m_runs.size() - 2).attributes);
    else
        m_runs.emplaceBack(Range{m_text.size(), text.size()}, std::forward<A>(attributes));
    m_text += text;
}

void AttributedString::append(const QString &text, const Attributes &attributes)
{
    appendRun(text, attributes);
}

void AttributedString::append(const QString &text, Attributes &&attributes)
{
    appendRun(text, std::move(attributes));
}

void AttributedString::appendShared(const QString &text, const Shared<Attributes> &attributes)
{
    appendRun(text, attributes);
}

void AttributedString::deleteCharacters(Range range)
{
    replaceCharacters(range, AttributedString());
}

void AttributedString::appendPart(const AttributedString &source, Range range, bool taking)
{
    range = source.clipped(range);
    if (range.isEmpty())
        return;
    Q_ASSERT(!taking || source.m_runs.isDetached());
    bool first = true;
    for (qsizetype i = runIndexAt(source.m_runs, range.location); i < source.m_runs.size(); ++i) {
        const Run &run = source.m_runs.at(i);
        if (run.range.location >= range.end())
            break;
        const qsizetype start = std::max(run.range.location, range.location);
        const qsizetype length = std::min(run.range.end(), range.end()) - start;
        // Runs of one string already differ from their neighbours: only the first piece can merge.
        if (first && !m_runs.isEmpty() && m_runs.constLast().attributes == run.attributes)
            m_runs.last().range.length += length;
        else if (taking && run.range.end() <= range.end())  // no later part reads this run again
            m_runs.emplaceBack(Range{m_text.size() + (start - range.location), length}, std::move(const_cast<Run &>(run).attributes));
        else
            m_runs.emplaceBack(Range{m_text.size() + (start - range.location), length}, run.attributes);
        first = false;
    }
    m_text.append(QStringView(source.m_text).mid(range.location, range.length));
}

void AttributedString::append(AttributedString &&text)
{
    take(text);
    text = AttributedString();
}

void AttributedString::take(AttributedString &text)
{
    if (text.isEmpty())
        return;
    if (!text.m_runs.isDetached()) {
        append(text);
        return;
    }
    const qsizetype first = m_runs.size();
    const qsizetype offset = m_text.size();
    m_text += text.m_text;
    for (Run &run : text.m_runs)
        m_runs.emplaceBack(Range{run.range.location + offset, run.range.length}, std::move(run.attributes));
    if (first > 0)
        mergeAround(first, first);
}

void AttributedString::replaceRanges(const QList<TextReplacement> &replacements)
{
    QList<TextReplacement> shared = replacements;
    rebuildWith(shared, false);
}

void AttributedString::replaceRanges(QList<TextReplacement> &&replacements)
{
    rebuildWith(replacements, replacements.isDetached());
}

void AttributedString::rebuildWith(QList<TextReplacement> &replacements, bool taking)
{
    qsizetype reached = 0;
    for (const TextReplacement &replacement : std::as_const(replacements)) {
        const Range range = clipped(replacement.range);
        if (range.location < reached) {
            for (auto it = replacements.crbegin(); it != replacements.crend(); ++it)
                replaceCharacters(it->range, it->text);
            return;
        }
        reached = range.end();
    }
    if (replacements.isEmpty())
        return;
    if (replacements.size() == 1 && clipped(replacements.first().range) == Range{0, m_text.size()}) {
        // The whole text is replaced: it becomes the replacement, without moving its runs again.
        if (taking)
            *this = std::move(replacements.first().text);
        else
            *this = replacements.first().text;
        return;
    }
    if (!m_runs.isEmpty() && m_runs.isDetached()) {
        replaceInPlace(replacements, taking);
        return;
    }
    AttributedString result;
    qsizetype runs = m_runs.size() + replacements.size();
    qsizetype characters = m_text.size();
    for (const TextReplacement &replacement : std::as_const(replacements)) {
        runs += replacement.text.m_runs.size();
        characters += replacement.text.length();
    }
    result.m_text.reserve(characters);
    result.m_runs.reserve(runs);  // a run may split in two around each replacement
    // The runs are shared with another text: they are copied into a new list.
    qsizetype at = 0;
    for (qsizetype i = 0; i < replacements.size(); ++i) {
        const Range range = clipped(replacements.at(i).range);
        result.appendPart(*this, Range{at, range.location - at});
        if (taking)
            result.take(replacements[i].text);
        else
            result.append(replacements.at(i).text);
        at = range.end();
    }
    result.appendPart(*this, Range{at, m_text.size() - at});
    *this = std::move(result);
}

// Rebuilds only the runs around each replacement and slides the runs between them to their new
// places in the list's own memory: a long text edited in many places is neither copied nor given
// fresh memory to fill.
void AttributedString::replaceInPlace(QList<TextReplacement> &replacements, bool taking)
{
    struct Group {
        qsizetype first = 0;  // the old runs it replaces: those the replacements meet and a neighbour on either side
        qsizetype last = 0;
        qsizetype firstReplacement = 0;
        qsizetype endReplacement = 0;
        QList<Run> pieces;
    };
    const qsizetype count = m_runs.size();
    QList<Group> groups;
    for (qsizetype i = 0; i < replacements.size(); ++i) {
        const Range range = clipped(replacements.at(i).range);
        const qsizetype first = std::max<qsizetype>((range.location < m_text.size() ? runIndexAt(m_runs, range.location) : count) - 1, 0);
        const qsizetype last = std::min<qsizetype>((range.end() < m_text.size() ? runIndexAt(m_runs, range.end()) + 1 : count) + 1, count);
        if (!groups.isEmpty() && first < groups.last().last) {
            groups.last().last = std::max(groups.last().last, last);
            groups.last().endReplacement = i + 1;
        } else {
            groups.append(Group{first, last, i, i + 1, {}});
        }
    }
    // The new runs of each group, built from the old ones before anything moves.
    qsizetype newCount = count;
    for (Group &group : groups) {
        AttributedString part;
        qsizetype pieces = group.last - group.first + 1;
        for (qsizetype i = group.firstReplacement; i < group.endReplacement; ++i)
            pieces += replacements.at(i).text.m_runs.size() + 1;
        part.m_runs.reserve(pieces);
        qsizetype at = m_runs.at(group.first).range.location;
        for (qsizetype i = group.firstReplacement; i < group.endReplacement; ++i) {
            const Range range = clipped(replacements.at(i).range);
            part.appendPart(*this, Range{at, range.location - at}, true);
            if (taking)
                part.take(replacements[i].text);
            else
                part.append(replacements.at(i).text);
            at = range.end();
        }
        part.appendPart(*this, Range{at, m_runs.at(group.last - 1).range.end() - at}, true);
        group.pieces = std::move(part.m_runs);
        newCount += group.pieces.size() - (group.last - group.first);
    }
    QString text;
    {
        qsizetype characters = m_text.size();
        for (const TextReplacement &replacement : std::as_const(replacements))
            characters += replacement.text.length() - clipped(replacement.range).length;
        text.reserve(characters);
        qsizetype at = 0;
        for (const TextReplacement &replacement : std::as_const(replacements)) {
            const Range range = clipped(replacement.range);
            text.append(QStringView(m_text).mid(at, range.location - at));
            text.append(replacement.text.m_text);
            at = range.end();
        }
        text.append(QStringView(m_text).mid(at));
    }

    // Slots beyond the old end are made raw, the replaced runs are destroyed, the runs kept between
    // groups are relocated as bytes (runs are relocatable), and the new runs are built in the gaps.
    if (newCount > count)
        m_runs.resize(newCount);
    Run *runs = m_runs.data();
    std::destroy(runs + count, runs + std::max(newCount, count));
    for (const Group &group : std::as_const(groups))
        std::destroy(runs + group.first, runs + group.last);
    struct Segment {
        qsizetype from;
        qsizetype length;
        qsizetype to;
    };
    QList<Segment> kept;
    kept.reserve(groups.size() + 1);
    qsizetype shift = 0;
    qsizetype from = 0;
    for (const Group &group : std::as_const(groups)) {
        kept.append(Segment{from, group.first - from, from + shift});
        shift += group.pieces.size() - (group.last - group.first);
        from = group.last;
    }
    kept.append(Segment{from, count - from, from + shift});
    auto relocate = [runs](const Segment &segment) {
        if (segment.length > 0 && segment.to != segment.from)
            std::memmove(static_cast<void *>(runs + segment.to), static_cast<const void *>(runs + segment.from), size_t(segment.length) * sizeof(Run));
    };
    // A segment moving right never reaches a segment to its right that moves left, and the other
    // way round: the ones moving right go from the last, the ones moving left from the first.
    for (auto it = kept.crbegin(); it != kept.crend(); ++it) {
        if (it->to > it->from)
            relocate(*it);
    }
    for (const Segment &segment : std::as_const(kept)) {
        if (segment.to < segment.from)
            relocate(segment);
    }
    for (qsizetype g = 0; g < groups.size(); ++g) {
        Run *to = runs + kept.at(g).to + kept.at(g).length;
        for (Run &piece : groups[g].pieces)
            new (to++) Run(std::move(piece));
    }
    if (newCount < count) {
        // What is left past the new end was relocated away: give the list something to destroy.
        std::uninitialized_default_construct(runs + newCount, runs + count);
        m_runs.resize(newCount);
    }
    m_text = std::move(text);
    qsizetype location = 0;
    for (Run &run : m_runs) {
        run.range.location = location;
        location += run.range.length;
    }
}

AttributedString AttributedString::substring(Range range) const
{
    range = clipped(range);
    if (range.location == 0 && range.length == m_text.size())
        return *this;  // shares the text and the runs until either side changes
    AttributedString result;
    if (range.isEmpty())
        return result;
    result.m_text = m_text.mid(range.location, range.length);
    for (qsizetype i = runIndexAt(m_runs, range.location); i < m_runs.size() && m_runs.at(i).range.location < range.end(); ++i) {
        const Run &run = m_runs.at(i);
        const qsizetype start = std::max(run.range.location, range.location);
        const qsizetype end = std::min(run.range.end(), range.end());
        result.m_runs.emplaceBack(Range{start - range.location, end - start}, run.attributes);
    }
    return result;
}

Range AttributedString::paragraphRange(Range range) const
{
    range = clipped(range);
    qsizetype start = range.location;
    if (start > 0 && start < m_text.size() && m_text.at(start) == u'\n' && m_text.at(start - 1) == u'\r')
        --start;  // inside a CR LF pair: the pair ends the paragraph before
    while (start > 0 && !isParagraphTerminator(m_text.at(start - 1)))
        --start;
    // A range that ends right after a terminator ends that paragraph; otherwise extend to the
    // next terminator.
    qsizetype end = range.end();
    if (range.isEmpty() || !isParagraphTerminator(m_text.at(end - 1)) || (m_text.at(end - 1) == u'\r' && end < m_text.size() && m_text.at(end) == u'\n')) {
        while (end < m_text.size() && !isParagraphTerminator(m_text.at(end)))
            ++end;
        if (end < m_text.size()) {
            if (m_text.at(end) == u'\r' && end + 1 < m_text.size() && m_text.at(end + 1) == u'\n')
                end += 2;
            else
                end += 1;
        }
    }
    return Range{start, end - start};
}

}  // namespace Inkbay::RichText
