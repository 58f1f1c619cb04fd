// The export popover: proposed names, the save dialog, and each format written through the real
// exporter into a temporary folder.
#include "PopoverTestSupport.h"

#include "Inkbay/Design/Popover.h"
#include "Inkbay/MainWindow/Popovers/NoteExportAction.h"
#include "Inkbay/MainWindow/Popovers/NoteExportPopover.h"
#include "Inkbay/MainWindow/Popovers/PopoverWiring.h"
#include "tests/common/TestFiles.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

namespace {

using namespace MainWindowTest;
using namespace Inkbay::MainWindow::NoteExportRules;

// Tests the way from a note to an exported file. Plain rules turn the note's text and a format
// into a filename and a save dialog request; the action then closes the popover, asks a save port
// for a destination and writes there. Popover and action meet in the controller's state, where one
// flag says whether the popover shows and an optional text holds the last failure. Most tests put
// a prepared answer in place of the dialog, while the last one drives the real file dialog.
Note titled(const QString &text)
{
    Note note = Note::make();
    note.text = text;
    return note;
}

// Only the first line counts, trimmed, and each slash, backslash or colon becomes a dash. A title
// made of nothing but separators and blanks is treated as blank, yet dashes typed by the user are
// content: "-/-" gives "---", not "Untitled note".
TEST(NoteExportNames, SeparatorsBecomeDashesAndBlankTitlesAreUntitled)
{
    const struct {
        QString text;
        NoteExportFormat format;
        QString expected;
    } cases[] = {
        {QStringLiteral("Q3: plan/notes"), NoteExportFormat::markdown, QStringLiteral("Q3- plan-notes.md")},
        {QStringLiteral("a\\b:c/d"), NoteExportFormat::word, QStringLiteral("a-b-c-d.docx")},
        {QStringLiteral("  Trip  \nsecond line"), NoteExportFormat::richText, QStringLiteral("Trip.rtfd")},
        {QString(), NoteExportFormat::plainText, QStringLiteral("Untitled note.txt")},
        {QStringLiteral("   \n  "), NoteExportFormat::plainText, QStringLiteral("Untitled note.txt")},
        {QStringLiteral("/"), NoteExportFormat::plainText, QStringLiteral("Untitled note.txt")},
        {QStringLiteral(" //: \\ "), NoteExportFormat::plainText, QStringLiteral("Untitled note.txt")},
        {QStringLiteral("-/-"), NoteExportFormat::plainText, QStringLiteral("---.txt")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(exportFilename(titled(c.text), c.format), c.expected) << c.text.toStdString();
}

// The window title keeps the note's title as written, "Q3: plan/notes", because only the proposed
// filename has to avoid separators. The last field is the suffix without its dot.
TEST(NoteExportNames, TheDialogOfEachFormat)
{
    const Note note = titled(QStringLiteral("Q3: plan/notes"));
    const struct {
        NoteExportFormat format;
        SaveDialogRequest request;
    } cases[] = {
        {NoteExportFormat::markdown,
         {"Export Q3: plan/notes", "Choose where to save this markdown export.", "Q3- plan-notes.md", "Markdown (*.md)", "md"}},
        {NoteExportFormat::plainText,
         {"Export Q3: plan/notes", "Choose where to save this plain text export.", "Q3- plan-notes.txt", "Plain Text (*.txt)", "txt"}},
        {NoteExportFormat::richText,
         {"Export Q3: plan/notes", "Choose where to save this rich text export.", "Q3- plan-notes.rtfd", "Rich Text (*.rtfd)", "rtfd"}},
        {NoteExportFormat::word,
         {"Export Q3: plan/notes", "Choose where to save this word document export.", "Q3- plan-notes.docx",
          "Word Document (*.docx)", "docx"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(saveDialogRequest(note, c.format), c.request);
}

// A save dialog answered in advance; it remembers what it was asked.
struct AnsweringDialog final : SaveLocationPort {
    // Empty means the user cancelled. The same answer is given on every call until a test replaces
    // it.
    std::optional<QString> answer;
    QList<SaveDialogRequest> asked;
    // Runs after the request is recorded and before the answer is returned, so a test can look at
    // the state as it is while the dialog would be open. May be left unset.
    std::function<void()> whileOpen;
    std::optional<QString> chooseSaveLocation(const SaveDialogRequest &request) override
    {
        asked.append(request);
        if (whileOpen)
            whileOpen();
        return answer;
    }
};

// The action's initializer uses the window's controller and the dialog, so both must stay declared
// before it.
struct Export {
    Window w;
    QTemporaryDir dir;
    AnsweringDialog dialog;
    NoteExportAction action{*w.controller, dialog};

    Export()
    {
        // The note at index 1 holds the text "beta", which the expected names and file contents
        // below rely on.
        w.open(w.noteID(w.work, 1));
        // Raises the flag as if the popover were open, so that a test can see the action lower it.
        w.controller->edit([](ContentState &s) { s.showingNoteExport = true; });
    }
    QString path(const QString &name) const { return dir.filePath(name); }
};

TEST(NoteExportAction, EveryFormatIsWrittenWhereTheUserChose)
{
    Export e;
    const struct {
        NoteExportFormat format;
        QString name;
    } cases[] = {
        {NoteExportFormat::markdown, QStringLiteral("chosen.md")},
        {NoteExportFormat::plainText, QStringLiteral("chosen.txt")},
        {NoteExportFormat::richText, QStringLiteral("chosen.rtfd")},
        {NoteExportFormat::word, QStringLiteral("chosen.docx")},
    };
    for (const auto &c : cases) {
        // The previous turn's choice lowered the flag. Without raising it again, the check below
        // would pass even if the action never closed the popover.
        e.w.controller->edit([](ContentState &s) { s.showingNoteExport = true; });
        bool closedBeforeAsking = false;
        // Refers to this turn's local variable, so it has to be set anew in each turn before
        // choosing.
        e.dialog.whileOpen = [&] { closedBeforeAsking = !e.w.state().showingNoteExport; };
        e.dialog.answer = e.path(c.name);
        EXPECT_TRUE(e.action.choose(c.format));
        EXPECT_TRUE(closedBeforeAsking) << c.name.toStdString();
        // The proposal comes from the note's title, whatever path the answer then names: "beta.md"
        // is proposed while "chosen.md" is written.
        EXPECT_EQ(e.dialog.asked.last().proposedName, QStringLiteral("beta.") + NoteExportFormats::fileExtension(c.format));
        EXPECT_EQ(e.w.state().noteExportError, std::nullopt) << c.name.toStdString();
    }
    // Markdown ends with a newline; plain text is the note's text exactly.
    EXPECT_EQ(TestFiles::readFile(e.path("chosen.md")), QByteArray("beta\n"));
    EXPECT_EQ(TestFiles::readFile(e.path("chosen.txt")), QByteArray("beta"));
    // An rtfd is a folder with the text in TXT.rtf, and a docx is a ZIP archive, whose first bytes
    // are "PK".
    EXPECT_TRUE(QFileInfo(e.path("chosen.rtfd")).isDir());
    EXPECT_TRUE(TestFiles::readFile(e.path("chosen.rtfd/TXT.rtf")).startsWith("{\\rtf"));
    EXPECT_TRUE(TestFiles::readFile(e.path("chosen.docx")).startsWith("PK"));
}

// An editor holding an edit that it hands to the store only when flushed.
struct WaitingEditor final : EditorPort {
    ContentController *controller = nullptr;
    QUuid noteID;
    // Empty means there is nothing to flush.
    QString waiting;
    bool hasActiveEditor(const QUuid &id) const override { return id == noteID; }
    void flushPendingChange() override
    {
        // The exchange empties the waiting text before the controller is called, so a second
        // flush, even one made during that call, hands over nothing.
        if (!waiting.isEmpty())
            controller->editorChanged(noteID, RichText::AttributedString(std::exchange(waiting, QString())), {});
    }
    void retireForNavigation() override { flushPendingChange(); }
    QImage windowSnapshot() override { return {}; }
    QImage editorSnapshot() override { return {}; }
};

TEST(NoteExportAction, TheEditorsWaitingEditIsExported)
{
    Export e;
    WaitingEditor editor;
    editor.controller = e.w.controller.get();
    editor.noteID = e.w.noteID(e.w.work, 1);
    editor.waiting = QStringLiteral("beta, edited a moment ago");
    e.w.controller->ports().editor = &editor;
    e.dialog.answer = e.path("flushed.txt");
    e.action.choose(NoteExportFormat::plainText);
    EXPECT_EQ(TestFiles::readFile(e.path("flushed.txt")), QByteArray("beta, edited a moment ago"));
    // The new title in the request shows that the flush comes before the dialog is asked, not just
    // before the file is written.
    EXPECT_EQ(e.dialog.asked.last().title, QStringLiteral("Export beta, edited a moment ago"));
    // The local editor is destroyed before the window it was lent to, so the window's own editor
    // goes back in first.
    e.w.controller->ports().editor = &e.w.editor;
}

TEST(NoteExportAction, AFailedWriteShowsTheExportersOwnDescription)
{
    Export e;
    // A path below an ordinary file cannot be created, so every format's write has to fail.
    TestFiles::writeFile(e.path("plain-file"), "not a folder");
    const QString destination = e.path("plain-file/inside.md");
    QString expected;
    try {
        // The exporter is called directly to learn its wording. If it did not throw, the text
        // would stay empty and the assertion below would stop the test.
        NoteExporter::write(exportedNote(*e.w.store->note()), NoteExportFormat::markdown, destination);
    } catch (const Error &error) {
        expected = error.description();
    }
    ASSERT_FALSE(expected.isEmpty());

    for (NoteExportFormat format : NoteExportFormats::all()) {
        // Clears the last format's error, so each format has to report its own.
        e.w.controller->edit([](ContentState &s) { s.noteExportError.reset(); });
        e.dialog.answer = e.path("plain-file/inside.") + NoteExportFormats::fileExtension(format);
        e.action.choose(format);
        ASSERT_TRUE(e.w.state().noteExportError) << NoteExportFormats::rawValue(format).toStdString();
        EXPECT_FALSE(e.w.state().noteExportError->isEmpty());
        // The expected text came from a Markdown write to this same path; the other formats write
        // to other paths and need only say something.
        if (format == NoteExportFormat::markdown) {
            EXPECT_EQ(*e.w.state().noteExportError, expected);
        }
        // The flag was raised once, before the loop: the first failure must leave it lowered and
        // the later ones must not raise it.
        EXPECT_FALSE(e.w.state().showingNoteExport);
    }
    EXPECT_EQ(TestFiles::readFile(e.path("plain-file")), QByteArray("not a folder"));
}

TEST(NoteExportAction, CancelWritesNothingAndNoNoteDoesNothing)
{
    Export e;
    e.dialog.answer.reset();
    // True means the request was taken up and the dialog asked, not that a file exists; cancelling
    // still closes the popover and is no error.
    EXPECT_TRUE(e.action.choose(NoteExportFormat::word));
    EXPECT_EQ(e.dialog.asked.size(), 1);
    EXPECT_FALSE(e.w.state().showingNoteExport);
    EXPECT_FALSE(e.w.state().noteExportError);
    EXPECT_TRUE(QDir(e.dir.path()).isEmpty());

    // Going back leaves the store without a current note. The choice is then refused before
    // anything happens: the count of questions stays at one and the flag stays up.
    e.w.store->back();
    ASSERT_FALSE(e.w.store->note());
    e.w.controller->edit([](ContentState &s) { s.showingNoteExport = true; });
    EXPECT_FALSE(e.action.choose(NoteExportFormat::markdown));
    EXPECT_EQ(e.dialog.asked.size(), 1);
    EXPECT_TRUE(e.w.state().showingNoteExport);
}

TEST(NoteExportPopover, FourFormatsInTheExportersOrder)
{
    NoteExportPopover popover(AppFontStyle::system);
    EXPECT_EQ(popover.width(), 320);
    EXPECT_EQ(popover.findChild<QLabel *>(QStringLiteral("title"))->text(), QStringLiteral("Export note"));
    EXPECT_EQ(popover.findChild<QLabel *>(QStringLiteral("subtitle"))->text(), QStringLiteral("Choose a file format for this note."));
    QStringList labels;
    for (auto *button : popover.findChildren<NoteExportFormatButton *>())
        labels << button->accessibleName();
    EXPECT_EQ(labels, QStringList({"Export as Markdown", "Export as Plain Text", "Export as Rich Text", "Export as Word Document"}));
    QList<NoteExportFormat> chosen;
    // The popover on its own only announces the chosen format; writing is left to whoever listens.
    QObject::connect(&popover, &NoteExportPopover::formatChosen, [&](NoteExportFormat f) { chosen.append(f); });
    popover.button(NoteExportFormat::richText)->click();
    EXPECT_EQ(chosen, QList<NoteExportFormat>({NoteExportFormat::richText}));
}

TEST(NoteExportPopover, TheHostShowsItOnTheFlagAndExportsAFormat)
{
    AnchoredWindow a;
    Window &w = a.w;
    QTemporaryDir dir;
    auto dialog = std::make_unique<AnsweringDialog>();
    // The reference is taken before the pointer moves into the host. Moving the pointer leaves the
    // object where it is, so the test can still read what was asked.
    AnsweringDialog &answers = *dialog;
    answers.answer = dir.filePath(QStringLiteral("out.md"));
    NoteExportPopoverHost *exportHost = attachNoteExportPopover(*w.controller, a.anchor, std::move(dialog), a.scheduler);

    w.controller->edit([](ContentState &s) { s.showingNoteExport = true; });
    // The host's showing and hiding go through the scheduler, so pending work must run before the
    // window is checked.
    a.scheduler->runPending();
    auto *window = exportHost->popover().surface().surfaceWindow();
    ASSERT_TRUE(window->isVisible());
    auto *content = window->findChild<NoteExportPopover *>();
    ASSERT_TRUE(content);
    content->button(NoteExportFormat::markdown)->click();
    // Waits with the event loop running, since the export need not happen within the click itself.
    QTRY_COMPARE(answers.asked.size(), 1);
    a.scheduler->runPending();
    EXPECT_FALSE(w.state().showingNoteExport);
    EXPECT_FALSE(window->isVisible());
    // This test opens no note of its own, so the text is that of the note the window already
    // shows.
    EXPECT_EQ(TestFiles::readFile(dir.filePath(QStringLiteral("out.md"))), QByteArray("alpha\n"));

    // Closed by the platform (an outside click): the flag follows.
    w.controller->edit([](ContentState &s) { s.showingNoteExport = true; });
    a.scheduler->runPending();
    ASSERT_TRUE(window->isVisible());
    // Closes the window itself rather than the flag, to test the opposite direction.
    window->close();
    a.scheduler->runPending();
    EXPECT_FALSE(w.state().showingNoteExport);
}

TEST(NoteExportDialog, TheFileDialogShowsTheRequest)
{
    QTemporaryDir dir;
    const Note note = titled(QStringLiteral("Plan"));
    for (NoteExportFormat format : NoteExportFormats::all()) {
        const SaveDialogRequest request = saveDialogRequest(note, format);
        // Made without a parent, so the pointer here is the dialog's only owner.
        std::unique_ptr<QFileDialog> dialog(FileDialogSaveLocation::makeDialog(request, nullptr));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export Plan"));
        EXPECT_EQ(dialog->nameFilters(), QStringList({request.nameFilter}));
        EXPECT_EQ(dialog->defaultSuffix(), NoteExportFormats::fileExtension(format));
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        // The list and the name field looked up below are widgets of Qt's own dialog; a native one
        // would not have them.
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_FALSE(dialog->testOption(QFileDialog::ReadOnly));  // new folders allowed
        auto *message = dialog->findChild<QLabel *>(QStringLiteral("exportMessage"));
        ASSERT_TRUE(message);
        EXPECT_EQ(message->text(), request.message);

        dialog->setDirectory(dir.path());
        dialog->show();
        // Lets the layout settle, so that the positions compared below are real ones.
        QCoreApplication::processEvents();
        auto *view = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
        ASSERT_TRUE(view);
        // The message's lower edge must lie above the top of the file list, both measured in the
        // dialog's coordinates.
        EXPECT_LT(message->mapTo(dialog.get(), QPoint(0, message->height())).y(), view->mapTo(dialog.get(), QPoint(0, 0)).y());
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        EXPECT_EQ(name->text(), request.proposedName);

        // A name typed without the extension gets it; a new package name is taken as it is.
        name->setText(format == NoteExportFormat::richText ? QStringLiteral("Typed.rtfd") : QStringLiteral("Typed"));
        // QFileDialog makes accept protected, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog.get(), "accept");
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        ASSERT_EQ(dialog->selectedFiles().size(), 1);
        // Both ways of typing end alike: "Typed" becomes "Typed.md" through the default suffix,
        // and "Typed.rtfd" gets no second one.
        EXPECT_EQ(dialog->selectedFiles().first(), dir.filePath(QStringLiteral("Typed.") + NoteExportFormats::fileExtension(format)));
    }
}

}  // namespace
