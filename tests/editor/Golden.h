#pragma once

// Expected outputs kept as readable files under tests/editor/golden/: a rich text value is written out
// run by run, one line each, with every attribute it holds, so that a reviewer can read what the
// editor shows and a change shows up as a diff of lines.
//
// To write the files again from the code as it is (then read the diff before committing it):
//     INKBAY_UPDATE_GOLDENS=1 ctest -L editor
// A test reading a golden that differs prints a unified diff of the expected against the actual lines.

#include "EditorTestSupport.h"

#include "Inkbay/Editor/Core/NoteTextForms.h"
#include "Inkbay/RichText/AttributedString.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

#ifndef INKBAY_GOLDEN_DIR
#error "INKBAY_GOLDEN_DIR names the folder the golden files live in"
#endif

namespace EditorTest::Golden {

using namespace Inkbay::RichText;

inline QString number(double v)
{
    // Eight significant digits: what the stored grids keep, without the last bits of float noise.
    QString s = QString::number(v, 'g', 8);
    return s == QStringLiteral("-0") ? QStringLiteral("0") : s;
}

inline QString quoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'"': out += QStringLiteral("\\\""); break;
        case u'\\': out += QStringLiteral("\\\\"); break;
        default:
            // Line and paragraph separators, the attachment character and spaces other than the plain one
            // are written as escapes so that the line shows them.
            if (c.unicode() < 0x20 || c.unicode() == AttachmentCharacter || c.category() == QChar::Other_Format
                || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph
                || (c.category() == QChar::Separator_Space && c != u' '))
                out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    return out + u'"';
}

inline QString color(const Color &c)
{
    static const char *const spaces[] = {"srgb", "generic", "gray", "p3"};
    QString s = c.catalogName.isEmpty() ? QString() : c.catalogName + u'=';
    s += QStringLiteral("%1(%2 %3 %4 %5)").arg(QLatin1String(spaces[int(c.space)]), number(c.red), number(c.green), number(c.blue), number(c.alpha));
    return s;
}

inline QString font(const Font &f)
{
    QString family = f.family;
    if (f.isSystem())
        family = QStringLiteral("system");
    else if (f.isSystemMonospaced())
        family = QStringLiteral("system-mono");
    return QStringLiteral("%1 %2 w%3%4").arg(family, number(f.pointSize)).arg(f.weight).arg(f.italic ? QStringLiteral(" italic") : QString());
}

inline QString paragraph(const ParagraphStyle &p)
{
    // Only what differs from a fresh style, in a fixed order.
    QStringList parts;
    static const char *const alignments[] = {"natural", "left", "right", "center", "justified"};
    if (p.alignment != TextAlignment::Natural)
        parts << QStringLiteral("align=%1").arg(QLatin1String(alignments[int(p.alignment)]));
    if (p.baseWritingDirection != WritingDirection::Natural)
        parts << QStringLiteral("direction=%1").arg(p.baseWritingDirection == WritingDirection::LeftToRight ? "ltr" : "rtl");
    const std::pair<const char *, double> measures[] = {
        {"first", p.firstLineHeadIndent}, {"head", p.headIndent},        {"tail", p.tailIndent},
        {"before", p.paragraphSpacingBefore}, {"after", p.paragraphSpacing}, {"leading", p.lineSpacing},
        {"lhm", p.lineHeightMultiple},    {"minh", p.minimumLineHeight}, {"maxh", p.maximumLineHeight},
        {"tabint", p.defaultTabInterval}};
    for (const auto &[name, value] : measures)
        if (value != 0)
            parts << QStringLiteral("%1=%2").arg(QLatin1String(name), number(value));
    if (!p.tabStops.isEmpty()) {
        QStringList tabs;
        for (const TabStop &t : p.tabStops)
            tabs << number(t.location) + QStringLiteral("LRCD").at(int(t.kind));
        parts << QStringLiteral("tabs=[%1]").arg(tabs.join(u' '));
    }
    for (const TextList &l : p.textLists)
        parts << QStringLiteral("list=%1@%2%3").arg(l.markerFormat).arg(l.startingItemNumber).arg(l.prependEnclosingMarker ? QStringLiteral("+") : QString());
    return u'{' + parts.join(u' ') + u'}';
}

inline QString attachment(const Attachment &a)
{
    const QByteArray digest = QCryptographicHash::hash(a.contents, QCryptographicHash::Sha1).toHex().left(8);
    return QStringLiteral("%1 %2B#%3 %4x%5@%6,%7")
        .arg(quoted(a.fileName))
        .arg(a.contents.size())
        .arg(QString::fromLatin1(digest), number(a.bounds.width()), number(a.bounds.height()), number(a.bounds.x()), number(a.bounds.y()));
}

inline QString value(const QVariant &v)
{
    if (!v.isValid())
        return QStringLiteral("invalid");
    switch (v.userType()) {
    case QMetaType::Nullptr: return QStringLiteral("null");
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return v.toString();
    case QMetaType::Double:
    case QMetaType::Float: return number(v.toDouble());
    case QMetaType::QString: return quoted(v.toString());
    default: break;
    }
    if (v.userType() == qMetaTypeId<Font>())
        return u'(' + font(v.value<Font>()) + u')';
    if (v.userType() == qMetaTypeId<ParagraphStyle>())
        return paragraph(v.value<ParagraphStyle>());
    if (v.userType() == qMetaTypeId<Color>())
        return color(v.value<Color>());
    if (v.userType() == qMetaTypeId<Attachment>())
        return attachment(v.value<Attachment>());
    if (v.userType() == QMetaType::QVariantMap) {
        const QVariantMap map = v.toMap();
        QStringList parts;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << it.key() + u'=' + value(it.value());
        return u'{' + parts.join(u' ') + u'}';
    }
    if (v.userType() == qMetaTypeId<AttributedString>())
        return QStringLiteral("text") + quoted(v.value<AttributedString>().string());
    return QStringLiteral("<%1>").arg(QLatin1String(v.typeName()));
}

// Every attribute a run holds, by name, in a fixed order.
inline QList<std::pair<QString, QString>> attributes(const Attributes &a)
{
    QList<std::pair<QString, QString>> parts;
    auto add = [&](const char *name, const QString &text) { parts.append({QString::fromLatin1(name), text}); };
    if (a.font)
        add("font", font(*a.font));
    if (a.foregroundColor)
        add("fg", color(*a.foregroundColor));
    if (a.backgroundColor)
        add("bg", color(*a.backgroundColor));
    if (a.kern)
        add("kern", number(*a.kern));
    if (a.underlineStyle)
        add("underline", QStringLiteral("0x%1").arg(a.underlineStyle, 0, 16));
    if (a.underlineColor)
        add("underline-colour", color(*a.underlineColor));
    if (a.strikethroughStyle)
        add("strike", QStringLiteral("0x%1").arg(a.strikethroughStyle, 0, 16));
    if (a.strikethroughColor)
        add("strike-colour", color(*a.strikethroughColor));
    if (a.strokeWidth)
        add("stroke", number(*a.strokeWidth));
    if (a.strokeColor)
        add("stroke-colour", color(*a.strokeColor));
    if (a.baselineOffset)
        add("baseline", number(*a.baselineOffset));
    if (a.link)
        add("link", quoted(*a.link));
    if (a.paragraphStyle)
        add("para", paragraph(*a.paragraphStyle));
    if (a.attachment)
        add("attachment", attachment(*a.attachment));
    for (auto it = a.display.cbegin(); it != a.display.cend(); ++it)
        parts.append({u'[' + it.key() + u']', value(it.value())});
    return parts;
}

// One line a run: where it starts and its text; under it, indented, the attributes that differ from
// the run before ("-name" for one it no longer has), so that a line stays short and a change to one
// run shows on that run alone. The first run of a text lists them all.
inline QString runs(const AttributedString &s)
{
    QString out;
    QList<std::pair<QString, QString>> previous;
    for (const AttributedString::Run &run : s.runs()) {
        const QList<std::pair<QString, QString>> now = attributes(run.attributes);
        QStringList changes;
        for (const auto &[name, text] : now) {
            const auto was = std::find_if(previous.cbegin(), previous.cend(), [&](const auto &p) { return p.first == name; });
            if (was == previous.cend() || was->second != text)
                changes << name + u'=' + text;
        }
        for (const auto &[name, text] : previous)
            if (std::none_of(now.cbegin(), now.cend(), [&](const auto &p) { return p.first == name; }))
                changes << u'-' + name;
        out += QStringLiteral("%1 %2\n").arg(run.range.location).arg(quoted(s.string().mid(run.range.location, run.range.length)));
        if (!changes.isEmpty())
            out += QStringLiteral("    ") + changes.join(u' ') + u'\n';
        previous = now;
    }
    return out;
}

inline bool updating() { return qEnvironmentVariableIntValue("INKBAY_UPDATE_GOLDENS") == 1; }

inline QString path(const QString &name) { return QStringLiteral(INKBAY_GOLDEN_DIR "/%1.txt").arg(name); }

// The unified diff of two texts, by the system's diff; the first differing line where there is none.
inline QString diff(const QString &expected, const QString &actual, const QString &name)
{
    QTemporaryDir dir;
    QFile e(dir.filePath(QStringLiteral("expected"))), a(dir.filePath(QStringLiteral("actual")));
    if (dir.isValid() && e.open(QIODevice::WriteOnly) && a.open(QIODevice::WriteOnly)) {
        e.write(expected.toUtf8());
        a.write(actual.toUtf8());
        e.close();
        a.close();
        QProcess process;
        process.start(QStringLiteral("diff"), {QStringLiteral("-u"), QStringLiteral("--label=golden/") + name, QStringLiteral("--label=actual"), e.fileName(), a.fileName()});
        if (process.waitForFinished(10000) && process.exitCode() == 1) {
            QString out = QString::fromUtf8(process.readAllStandardOutput());
            const QStringList lines = out.split(u'\n');
            if (lines.size() > 160)
                out = lines.mid(0, 160).join(u'\n') + QStringLiteral("\n... %1 more lines of diff").arg(lines.size() - 160);
            return out;
        }
    }
    const QStringList x = expected.split(u'\n'), y = actual.split(u'\n');
    qsizetype i = 0;
    while (i < x.size() && i < y.size() && x.at(i) == y.at(i))
        ++i;
    return QStringLiteral("first difference at line %1:\n- %2\n+ %3").arg(i + 1).arg(x.value(i), y.value(i));
}

// Compares `actual` with the golden file `name` (a path under golden/, without ".txt"), or writes the
// file when INKBAY_UPDATE_GOLDENS=1.
inline void expectFile(const QString &name, const QString &actual)
{
    QFile file(path(name));
    if (updating()) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << file.fileName().toStdString();
        file.write(actual.toUtf8());
        std::cout << "wrote " << file.fileName().toStdString() << "\n";
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no golden file " << file.fileName().toStdString() << ": write it with INKBAY_UPDATE_GOLDENS=1 and read it";
        return;
    }
    const QString expected = QString::fromUtf8(file.readAll());
    if (expected != actual)
        ADD_FAILURE() << "differs from golden/" << name.toStdString() << ".txt (INKBAY_UPDATE_GOLDENS=1 writes it again):\n"
                      << diff(expected, actual, name + QStringLiteral(".txt")).toStdString();
}

// Sections of one golden file, each under its own heading.
class Sections {
public:
    void add(const QString &heading, const QString &body) { m_text += QStringLiteral("## %1\n%2\n").arg(heading, body); }
    void add(const QString &heading, const AttributedString &s) { add(heading, runs(s)); }
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

// A file name for a fixture's name.
inline QString slug(const QString &name)
{
    QString s;
    for (const QChar c : name.toLower())
        s += (c.isLetterOrNumber() && c.unicode() < 128) ? c : u'-';
    while (s.contains(QStringLiteral("--")))
        s.replace(QStringLiteral("--"), QStringLiteral("-"));
    while (s.endsWith(u'-'))
        s.chop(1);
    return s;
}

// A fixture named "<name> read back" is <name> written to a file and read again: it must be shown as
// <name> is, so it needs no golden of its own.
template <typename Fixture>
std::optional<Fixture> readBackOf(const QList<Fixture> &all, const Fixture &f)
{
    const QString name = QString::fromUtf8(f.name);
    if (!name.endsWith(QStringLiteral(" read back")))
        return std::nullopt;
    for (const Fixture &other : all)
        if (QString::fromUtf8(other.name) == name.chopped(10))
            return other;
    return std::nullopt;
}

template <typename Fixture, typename Looks>
void expectShownAlike(const Fixture &readBack, const Fixture &original, const Looks &looks)
{
    for (const auto &[name, a] : looks) {
        const AttributedString expected = Inkbay::NoteTextForms::display(original.stored, a).text;
        const AttributedString actual = Inkbay::NoteTextForms::display(readBack.stored, a).text;
        EXPECT_EQ(actual, expected) << readBack.name << " / " << name << "\n" << firstDifference(actual, expected);
    }
}

}  // namespace EditorTest::Golden
