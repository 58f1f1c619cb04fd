// The editor's breadcrumbs written by the real diagnostics recorder into a temporary folder.
#include "GoldenNote.h"

#include "Inkbay/Diagnostics/CrashDiagnostics.h"
#include "Inkbay/Editor/Core/EditorBreadcrumbs.h"
#include "Inkbay/Editor/Views/PasteTextView.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/RichText/Rtfd.h"
#include "TableRows.h"

#include <QApplication>
#include <QClipboard>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace EditorTest {


namespace {
// One recorded event, cut down to what the tests compare. The category is left out because
// editorCrumbs() has already filtered on it.
struct Crumb {
    QString action;
    QJsonObject details;
};

// A recorder over a temporary folder whose clock moves on 3 s at every reading, so that coalescing
// keeps every breadcrumb the editor sends.
struct Diagnostics {
    QTemporaryDir dir;
    // Shared rather than a plain member because the clock lambda holds its own copy of the
    // pointer: both move the same counter, and it lives as long as the longer-lived of the two.
    std::shared_ptr<double> seconds = std::make_shared<double>(800000000);
    std::unique_ptr<CrashDiagnostics> recorder;

    Diagnostics()
    {
        DiagnosticsEnvironment environment;
        // The step is added before the value is returned, so one reading gives 800000003 and the
        // next 800000006.
        environment.clock = [s = seconds] { return Timestamp{*s += 3}; };
        recorder = std::make_unique<CrashDiagnostics>(dir.path(), environment);
        recorder->start(Timestamp{*seconds});
        // The hooks below hold a bare pointer and do not keep the recorder alive, so the
        // destructor has to take them away first.
        CrashDiagnostics *r = recorder.get();
        EditorBreadcrumbs::setRecorder({[r](const QString &category, const QString &action, const EditorBreadcrumbs::Details &details,
                                            bool urgent) { r->record(category, action, details, urgent); },
                                        [r](const QString &category, const QString &action, const QString &noteID,
                                            const std::function<EditorBreadcrumbs::Details()> &details,
                                            double interval) { r->recordCoalesced(category, action, noteID, details, interval); }});
    }
    // The body runs before the members are destroyed, so the global hooks are cleared while the
    // recorder they point to still exists. Otherwise the next editor built would call into freed
    // memory.
    ~Diagnostics() { EditorBreadcrumbs::setRecorder({}); }

    // Every file the recorder wrote, whole.
    QByteArray everything()
    {
        recorder->waitUntilIdle();
        QByteArray all;
        // QDir::Files alone passes over dot files; Hidden brings them in, so that the search for
        // typed words covers them too.
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            // A file that cannot be opened is left out silently. The newline after each one keeps
            // the last record of a file from running into the first of the next when
            // editorCrumbs() splits on newlines.
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll() + '\n';
        }
        return all;
    }
    QList<Crumb> editorCrumbs()
    {
        QList<Crumb> crumbs;
        // Each line is parsed by itself. A blank line or one that is not a JSON object gives an
        // empty object, whose category is an empty string, and so drops out here.
        for (const QByteArray &line : everything().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QStringLiteral("category")).toString() == QStringLiteral("editor"))
                crumbs.append({o.value(QStringLiteral("action")).toString(), o.value(QStringLiteral("details")).toObject()});
        }
        return crumbs;
    }
};

// Builds an editor on a fake scheduler, with no stored originals and a callback that discards the
// changes handed to it: what the tests look at is the recorder's files.
std::unique_ptr<RichEditor> editorFor(const QUuid &id, const QByteArray &richText, const QString &plain)
{
    auto editor = std::make_unique<RichEditor>(RichEditor::Note{id, richText, plain, {}}, appearance(15), std::make_shared<FakeScheduler>(),
                                               [](const AttributedString &, const QMap<QString, QByteArray> &) {});
    editor->resize(420, 400);
    return editor;
}
}  // namespace

TEST(EditorBreadcrumbs, BlockKindsAreRecordedAndTypedWordsNever)
{
    // A made-up word that no key, action or block name contains, so finding it in the files can
    // only mean that typed text got there.
    const QString word = QStringLiteral("zqxjvolcano");
    Diagnostics d;
    // The first four lines share the body style and differ only in their leading marker; the code
    // and quote lines are told apart by their attributes.
    const AttributedString stored =
        text({{QStringLiteral("Plain line\n• bullet line\n☐ task line\n1. numbered line\n"), body()},
              {QStringLiteral("code line\n"), storedCode()},
              {QStringLiteral("quoted line\n"), storedQuote()},
              {QStringLiteral("end"), body()}});
    const QUuid id = QUuid::createUuid();
    auto editor = editorFor(id, writeRtfd(stored), stored.string());
    const QString noteID = id.toString(QUuid::WithoutBraces).toUpper();

    const struct {
        QString line;
        QString block;
    } lines[] = {{QStringLiteral("Plain line"), QStringLiteral("body")},
                 {QStringLiteral("bullet line"), QStringLiteral("bullet-list")},
                 {QStringLiteral("task line"), QStringLiteral("checklist")},
                 {QStringLiteral("numbered line"), QStringLiteral("numbered-list")},
                 {QStringLiteral("code line"), QStringLiteral("code")},
                 {QStringLiteral("quoted line"), QStringLiteral("quote")}};
    for (const auto &line : lines) {
        // The caret at the end of the line: type the word, then Return and Backspace.
        const qsizetype at = editor->text().string().indexOf(line.line);
        ASSERT_GE(at, 0) << qPrintable(line.line);
        QTextCursor c = editor->textView()->textCursor();
        c.setPosition(int(at + line.line.size()));
        editor->textView()->setTextCursor(c);
        QTest::keyClicks(editor->textView(), QStringLiteral(" ") + word);
        QTest::keyClick(editor->textView(), Qt::Key_Return);
        QTest::keyClick(editor->textView(), Qt::Key_Backspace);
    }
    QGuiApplication::clipboard()->setText(word + QStringLiteral(" pasted"));
    editor->textView()->paste();
    // Proves that the word did reach the note; otherwise the checks for its absence below would
    // pass on an editor that took no input.
    ASSERT_TRUE(editor->text().string().contains(word));
    // Closed before the files are read, so anything recorded on closing is checked as well.
    editor.reset();

    const QList<Crumb> crumbs = d.editorCrumbs();
    ASSERT_FALSE(crumbs.isEmpty());
    EXPECT_EQ(crumbs.first().action, QStringLiteral("opened-note"));
    EXPECT_EQ(crumbs.first().details.value(QStringLiteral("documentLength")).toString(), QString::number(stored.length()));
    QStringList newlineBlocks, typingBlocks;
    int pastes = 0, deletes = 0;
    for (const Crumb &crumb : crumbs) {
        EXPECT_EQ(crumb.details.value(QStringLiteral("noteID")).toString(), noteID) << qPrintable(crumb.action);
        if (crumb.action == QStringLiteral("insert-newline"))
            newlineBlocks << crumb.details.value(QStringLiteral("block")).toString();
        if (crumb.action == QStringLiteral("editing")) {
            typingBlocks << crumb.details.value(QStringLiteral("block")).toString();
            EXPECT_EQ(crumb.details.value(QStringLiteral("insertedLength")).toString(), QStringLiteral("1"));
        }
        pastes += crumb.action == QStringLiteral("paste");
        deletes += crumb.action == QStringLiteral("delete-backward");
    }
    QStringList expected;
    for (const auto &line : lines)
        expected << line.block;
    EXPECT_EQ(newlineBlocks, expected);
    // removeDuplicates() keeps the first of each, so the repeated entries of one line shrink to
    // one and the order in which the kinds first appear is left to compare.
    typingBlocks.removeDuplicates();
    EXPECT_EQ(typingBlocks, expected);
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(deletes, int(std::size(lines)));

    // Not a typed word anywhere in the diagnostics files, in any form.
    const QByteArray files = d.everything();
    EXPECT_FALSE(files.contains(word.toUtf8()));
    EXPECT_FALSE(files.toLower().contains("volcano"));
    // Looks for "quoted" and not "quote", because the block name "quote" is rightly in the files.
    EXPECT_FALSE(files.contains("quoted") || files.contains("task line"));  // nor the note's own words
}

TEST(EditorBreadcrumbs, AnUnreadableNoteIsRecordedUrgentlyWithItsSizeAndError)
{
    // The length 33 is given because the text has a zero byte after its fourth letter, where a
    // plain C string would end. Empty bytes count as a note without rich text, not as an
    // unreadable one.
    const struct {
        const char *name;
        QByteArray bytes;
        bool unreadable;
    } cases[] = {{"unreadable", QByteArray("rtfd\0garbage that is no container", 33), true},
                 {"zero length", QByteArray(), false},
                 {"readable", writeRtfd(text({{QStringLiteral("fine"), body()}})), false}};
    forEachRow(cases, [&](const auto &c) {
        SCOPED_TRACE(c.name);
        Diagnostics d;
        const QUuid id = QUuid::createUuid();
        auto editor = editorFor(id, c.bytes, QStringLiteral("plain words"));
        // Urgent: in the file before the editor is even shown.
        QList<Crumb> crumbs;
        for (const Crumb &crumb : d.editorCrumbs())
            if (crumb.action == QStringLiteral("unreadable-note"))
                crumbs.append(crumb);
        ASSERT_EQ(crumbs.size(), c.unreadable ? 1 : 0);
        if (c.unreadable) {
            EXPECT_EQ(crumbs[0].details.value(QStringLiteral("noteID")).toString(), id.toString(QUuid::WithoutBraces).toUpper());
            EXPECT_EQ(crumbs[0].details.value(QStringLiteral("byteCount")).toString(), QStringLiteral("33"));
            EXPECT_NE(crumbs[0].details.value(QStringLiteral("errorCode")).toString(), QStringLiteral("0"));
        }
        EXPECT_FALSE(d.everything().contains("plain words"));
    });
}

}  // namespace EditorTest
