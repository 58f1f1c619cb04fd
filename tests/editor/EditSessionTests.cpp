// The edit session over a bare document, and the editor's media parts over a session and a text view,
// without the editor widget.
#include "MediaTestSupport.h"

#include "Inkbay/Editor/Core/EditSession.h"
#include "Inkbay/Editor/Core/EditorPorts.h"
#include "Inkbay/Editor/Core/PlaceholderPictures.h"
#include "Inkbay/Editor/Core/PastedContent.h"
#include "Inkbay/RichText/DocumentBridge.h"
#include "TableRows.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QTextDocument>

namespace EditorTest {

namespace {

// The caret of a document no view shows.
struct DocumentCaret final : EditSession::Caret {
    explicit DocumentCaret(QTextDocument &document) : cursor(&document) {}
    QTextCursor cursor;
    QTextCharFormat format;
    QTextCursor textCursor() const override { return cursor; }
    void setTextCursor(const QTextCursor &c) override { cursor = c; }
    QTextCharFormat currentCharFormat() const override { return format; }
    void setCurrentCharFormat(const QTextCharFormat &f) override { format = f; }
};

// The caret of a view, as the editor widget lends its own.
struct ViewCaret final : EditSession::Caret {
    explicit ViewCaret(PasteTextView &view) : view(view) {}
    PasteTextView &view;
    QTextCursor textCursor() const override { return view.textCursor(); }
    void setTextCursor(const QTextCursor &c) override { view.setTextCursor(c); }
    QTextCharFormat currentCharFormat() const override { return view.currentCharFormat(); }
    void setCurrentCharFormat(const QTextCharFormat &f) override { view.setCurrentCharFormat(f); }
};

// A session over `document`, which shows `shown`; it counts what the session asks of the view.
struct Session {
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    QList<AttributedString> handed;
    int layouts = 0;
    int foldRequests = 0;
    std::unique_ptr<EditSession> session;

    Session(QTextDocument &document, EditSession::Caret &caret, const AttributedString &shown)
    {
        RichText::DocumentBridge::setDocumentText(document, shown);
        session = std::make_unique<EditSession>(document, caret, EditSession::Note{QUuid::createUuid(), appearance(15), {}}, shown, scheduler,
                                                [this](const AttributedString &s, const QMap<QString, QByteArray> &) { handed.append(s); });
        QObject::connect(session.get(), &EditSession::layoutChanged, [this] { ++layouts; });
        QObject::connect(session.get(), &EditSession::foldsMustOpen, [this] { ++foldRequests; });
        session->markState();
    }
    QString string() const { return session->text().string(); }
    // Replaces "b" by "X" as an edit of `kind`; whether it ran.
    bool replaceB(EditSession::EditKind kind, bool *ran = nullptr)
    {
        return session->edit(kind, QStringLiteral("Replace"), [&] {
            if (ran)
                *ran = true;
            session->replace(Range{1, 1}, AttributedString(QStringLiteral("X"), body()));
            return true;
        });
    }
    void settle() { scheduler->advance(EditorCoordinator::handOverDelayMs + 1); }
};

struct BareSession {
    QTextDocument document;
    DocumentCaret caret{document};
    Session s;
    explicit BareSession(const QString &text = QStringLiteral("abc")) : s(document, caret, AttributedString(text, body())) {}
};

using Kind = EditSession::EditKind;

}  // namespace

// Each kind of edit ends the same way but for what it is spared: the undo step, the hand-over to the
// store, the decorations' new layout.
TEST(EditSession, EachKindOfEditEndsAsItsKindSays)
{
    struct Case {
        const char *name;
        Kind kind;
        int undoSteps;
        bool handedOver;
        int layouts;
    };
    const Case cases[] = {
        {"undoable", Kind::undoable, 1, true, 1},
        // Typing's decorations read what was typed themselves.
        {"typed", Kind::typed, 1, true, 0},
        {"unregistered", Kind::unregistered, 0, true, 1},
        {"display only", Kind::displayOnly, 0, false, 1},
        {"arriving", Kind::arriving, 0, true, 0},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        BareSession b;
        Session &s = b.s;
        const Range caretBefore = s.session->selection();
        ASSERT_TRUE(s.replaceB(c.kind));
        EXPECT_EQ(s.string(), QStringLiteral("aXc"));
        EXPECT_EQ(s.session->undoManager().undoDepth(), c.undoSteps);
        if (c.undoSteps) {
            EXPECT_EQ(s.session->undoManager().undoActionName(), QStringLiteral("Replace"));
        }
        EXPECT_EQ(s.layouts, c.layouts);
        // The last good state is the present one: a change coming another way is measured from here.
        EXPECT_EQ(s.session->lastState().text.string(), QStringLiteral("aXc"));
        EXPECT_EQ(s.session->lastState().selection, (Range{2, 0}));
        s.settle();
        EXPECT_EQ(!s.handed.isEmpty(), c.handedOver);
        if (c.handedOver) {
            EXPECT_EQ(s.handed.last().string(), QStringLiteral("aXc"));
        }
        if (c.undoSteps) {
            const auto before = s.session->undoManager().undo(s.session->currentState());
            ASSERT_TRUE(before);
            EXPECT_EQ(before->text.string(), QStringLiteral("abc"));
            EXPECT_EQ(before->selection, caretBefore);
        }
    });
}

// A change that changed nothing leaves no step, no hand-over and no new layout.
TEST(EditSession, AnEditThatChangesNothingLeavesNoTrace)
{
    for (const Kind kind : {Kind::undoable, Kind::typed, Kind::unregistered, Kind::displayOnly, Kind::arriving}) {
        SCOPED_TRACE(int(kind));
        BareSession b;
        Session &s = b.s;
        EXPECT_FALSE(s.session->edit(kind, QStringLiteral("Nothing"), [] { return false; }));
        s.settle();
        EXPECT_EQ(s.session->undoManager().undoDepth(), 0);
        EXPECT_EQ(s.layouts, 0);
        EXPECT_TRUE(s.handed.isEmpty());
    }
}

// A read-only note takes no edit: the change does not even run. Only laying the display runs.
TEST(EditSession, ReadOnlyRefusesEveryEditButTheDisplays)
{
    for (const Kind kind : {Kind::undoable, Kind::typed, Kind::unregistered, Kind::displayOnly, Kind::arriving}) {
        SCOPED_TRACE(int(kind));
        BareSession b;
        Session &s = b.s;
        s.session->setReadOnly(true);
        bool ran = false;
        const bool changed = s.replaceB(kind, &ran);
        const bool display = kind == Kind::displayOnly;
        EXPECT_EQ(changed, display);
        EXPECT_EQ(ran, display);
        EXPECT_EQ(s.string(), display ? QStringLiteral("aXc") : QStringLiteral("abc"));
        s.settle();
        EXPECT_TRUE(s.handed.isEmpty()) << "a read-only note hands nothing over";
        EXPECT_EQ(s.session->undoManager().undoDepth(), 0);
    }
}

// An edit made inside another joins it: one step, one hand-over, one new layout; and nothing the
// document reports meanwhile is the user's typing.
TEST(EditSession, AnEditInsideAnotherJoinsIt)
{
    BareSession b;
    Session &s = b.s;
    bool restylingInside = false;
    ASSERT_TRUE(s.session->edit(Kind::undoable, QStringLiteral("Outer"), [&] {
        s.session->replace(Range{0, 1}, AttributedString(QStringLiteral("A"), body()));
        EXPECT_TRUE(s.session->isEditing());
        for (const Kind kind : {Kind::undoable, Kind::unregistered, Kind::displayOnly, Kind::arriving})
            EXPECT_TRUE(s.session->edit(kind, QStringLiteral("Inner"), [&] {
                restylingInside = s.session->isRestyling();
                return true;
            }));
        s.replaceB(Kind::undoable);
        return true;
    }));
    EXPECT_FALSE(s.session->isEditing());
    EXPECT_FALSE(s.session->isRestyling());
    EXPECT_TRUE(restylingInside);
    EXPECT_EQ(s.string(), QStringLiteral("AXc"));
    EXPECT_EQ(s.session->undoManager().undoDepth(), 1);
    EXPECT_EQ(s.session->undoManager().undoActionName(), QStringLiteral("Outer"));
    EXPECT_EQ(s.layouts, 1);
    s.settle();
    EXPECT_EQ(s.handed.size(), 1);
}

// A stronger edit inside a weaker one ends the joined edit as the stronger asks: an undo step made
// inside a display-only, arriving or unregistered edit is still a step (from where it began), and a
// change for the store inside a display-only one is still handed over.
TEST(EditSession, AStrongerEditInsideAWeakerOneEndsAsTheStrongerAsks)
{
    struct Case {
        const char *name;
        Kind outer;
        Kind inner;
        int undoSteps;
        bool handedOver;
        int layouts;
    };
    const Case cases[] = {
        {"an undo step inside a display-only edit", Kind::displayOnly, Kind::undoable, 1, true, 1},
        {"an undo step inside an arriving edit", Kind::arriving, Kind::undoable, 1, true, 1},
        {"an undo step inside an unregistered edit", Kind::unregistered, Kind::undoable, 1, true, 1},
        {"typing inside a display-only edit", Kind::displayOnly, Kind::typed, 1, true, 0},
        {"typing inside an unregistered edit", Kind::unregistered, Kind::typed, 1, true, 0},
        {"an unregistered edit inside a display-only one", Kind::displayOnly, Kind::unregistered, 0, true, 1},
        {"an arriving edit inside a display-only one", Kind::displayOnly, Kind::arriving, 0, true, 0},
    };
    forEachRow(cases, [&](const Case &c) {
        SCOPED_TRACE(c.name);
        BareSession b;
        Session &s = b.s;
        // The outer edit changes nothing of its own: all that changes is the inner edit's.
        EXPECT_TRUE(s.session->edit(c.outer, QStringLiteral("Outer"), [&] {
            s.session->edit(c.inner, QStringLiteral("Inner"), [&] {
                s.session->replace(Range{1, 1}, AttributedString(QStringLiteral("X"), body()));
                return true;
            });
            return false;
        }));
        EXPECT_EQ(s.string(), QStringLiteral("aXc"));
        EXPECT_EQ(s.session->undoManager().undoDepth(), c.undoSteps);
        if (c.undoSteps) {
            EXPECT_EQ(s.session->undoManager().undoActionName(), QStringLiteral("Inner"));
            const auto before = s.session->undoManager().undo(s.session->currentState());
            ASSERT_TRUE(before);
            EXPECT_EQ(before->text.string(), QStringLiteral("abc"));
        }
        EXPECT_EQ(s.layouts, c.layouts);
        s.settle();
        EXPECT_EQ(!s.handed.isEmpty(), c.handedOver);
        if (c.handedOver && !s.handed.isEmpty()) {
            EXPECT_EQ(s.handed.last().string(), QStringLiteral("aXc"));
        }
    });
}

// Arriving content: the note is handed over only whole, no step is registered meanwhile, and the
// decorations are laid again once, on the turn after it has all arrived.
TEST(EditSession, ArrivingContentIsHandedOverWholeAndLaidOutAfterwards)
{
    BareSession b(QStringLiteral("ab"));
    Session &s = b.s;
    s.session->beginArrival([&] { return AttributedString(QStringLiteral("ab12"), body()); });
    for (const QString &piece : {QStringLiteral("1"), QStringLiteral("2")})
        s.session->edit(Kind::arriving, QString(), [&] {
            s.session->replace(Range{s.session->text().length(), 0}, AttributedString(piece, body()));
            return true;
        });
    EXPECT_TRUE(s.session->isArriving());
    s.settle();
    EXPECT_TRUE(s.handed.isEmpty()) << "nothing is handed over while content arrives";
    EXPECT_EQ(s.layouts, 0);
    s.session->endArrival();
    EXPECT_EQ(s.layouts, 0) << "the decorations read the text on a turn of their own";
    s.scheduler->advance(1);
    EXPECT_EQ(s.layouts, 1);
    s.settle();
    ASSERT_FALSE(s.handed.isEmpty());
    EXPECT_EQ(s.handed.last().string(), QStringLiteral("ab12"));
    EXPECT_EQ(s.session->undoManager().undoDepth(), 0);
}

// The pictures of the paste and import placeholders come from below the views: each placeholder name
// has one, and no other resource does.
TEST(PlaceholderPictures, OnlyPlaceholdersHaveAPicture)
{
    const auto url = [](const QString &name) {
        QUrl u;
        u.setScheme(QStringLiteral("inkbay-attachment"));
        u.setPath(name);
        return u;
    };
    struct Case {
        int type;
        QUrl name;
        bool picture;
    };
    const Case cases[] = {
        {QTextDocument::ImageResource, url(PastedContent::placeholderPrefix + QStringLiteral("1")), true},
        {QTextDocument::ImageResource, url(EditorImages::importingPrefix + QStringLiteral("2")), true},
        {QTextDocument::ImageResource, url(QStringLiteral("photo.png")), false},
        {QTextDocument::ImageResource, QUrl(QStringLiteral("file:///") + EditorImages::importingPrefix), false},
        {QTextDocument::StyleSheetResource, url(EditorImages::importingPrefix + QStringLiteral("2")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toString().toStdString());
        const QVariant resource = PlaceholderPictures::resource(c.type, c.name);
        EXPECT_EQ(resource.isValid(), c.picture);
        if (c.picture) {
            EXPECT_FALSE(resource.value<QImage>().isNull());
        }
    }
}

namespace {

// The media parts over a session and a text view: no editor widget anywhere.
struct BareMedia {
    std::shared_ptr<HeldEncoder> encoder = std::make_shared<HeldEncoder>();
    PasteTextView view;
    ViewCaret caret{view};
    Session s;
    std::unique_ptr<EditorMedia> media;

    explicit BareMedia(const AttributedString &shown) : s(*view.document(), caret, shown)
    {
        EditorPorts ports;
        ports.encoder = encoder;
        media = std::make_unique<EditorMedia>(*s.session, view, std::move(ports));
        view.resize(500, 400);
        view.show();
    }
    void select(qsizetype from, qsizetype length = 0) { s.session->select(Range{from, length}); }
};

}  // namespace

// Pasting and deleting a photo edit through the session: one named step each, handed over, the
// decorations told.
TEST(EditorMediaWithoutTheWidget, PasteAndPhotoDeleteAreStepsOfTheSession)
{
    BareMedia m(photoNote(QStringLiteral("ab "), pngBytes(40, 30), QStringLiteral(" cd")));
    m.select(2);
    QMimeData data;
    data.setText(QStringLiteral("pasted"));
    ASSERT_TRUE(m.media->pasting().paste(data));
    EXPECT_TRUE(m.s.string().startsWith(QStringLiteral("abpasted ")));
    EXPECT_EQ(m.s.session->undoManager().undoActionName(), QStringLiteral("Paste"));
    EXPECT_GT(m.s.layouts, 0) << "the decorations follow the paste";
    const qsizetype photo = m.s.string().indexOf(QChar(RichText::AttachmentCharacter));
    ASSERT_GT(photo, 0);
    ASSERT_TRUE(m.media->photos().deletePhoto(photo));
    EXPECT_FALSE(m.s.string().contains(QChar(RichText::AttachmentCharacter)));
    EXPECT_EQ(m.s.session->undoManager().undoDepth(), 2);
    EXPECT_EQ(m.s.session->undoManager().undoActionName(), QStringLiteral("Delete Photo"));
    m.s.settle();
    ASSERT_FALSE(m.s.handed.isEmpty());
    EXPECT_EQ(m.s.handed.last().string(), m.s.string());
}

// An import's placeholder is the drop's undo step; the photo replacing it is none, and the history
// shows the photo where it showed the placeholder.
TEST(EditorMediaWithoutTheWidget, AnImportFinishesThroughTheSession)
{
    BareMedia m(AttributedString(QStringLiteral("abcd"), body()));
    m.media->photos().beginExternalImageImport(pngBytes(30, 20), 2);
    ASSERT_EQ(m.encoder->requests.size(), 1);
    EXPECT_EQ(m.s.session->undoManager().undoActionName(), QStringLiteral("Drop"));
    EXPECT_TRUE(EditorImages::isImportPlaceholder(*m.s.session->text().attributesAt(2).attachment));
    m.encoder->finishNext();
    const RichText::Attributes photo = m.s.session->text().attributesAt(2);
    ASSERT_TRUE(photo.attachment);
    EXPECT_TRUE(EditorImages::isImageAttachment(photo));
    EXPECT_FALSE(EditorImages::isImportPlaceholder(*photo.attachment));
    EXPECT_EQ(m.s.session->undoManager().undoDepth(), 1);
    EXPECT_EQ(m.s.session->imageOriginals().size(), 1);
}

// The context menu's Undo and Redo ask for the session's history, enabled as it can; a read-only
// note offers neither.
TEST(EditorMediaWithoutTheWidget, TheContextMenuAsksForUndoAndRedo)
{
    forEachRow({false, true}, [&](const bool readOnly) {
        SCOPED_TRACE(readOnly ? "read-only" : "editable");
        BareMedia m(AttributedString(QStringLiteral("abc"), body()));
        m.s.replaceB(Kind::undoable);
        m.s.replaceB(Kind::undoable);
        ASSERT_TRUE(m.s.session->undoManager().undo(m.s.session->currentState()));
        m.s.session->setReadOnly(readOnly);
        int undos = 0, redos = 0;
        QObject::connect(&m.media->copying(), &EditorCopy::undoRequested, [&] { ++undos; });
        QObject::connect(&m.media->copying(), &EditorCopy::redoRequested, [&] { ++redos; });
        std::unique_ptr<QMenu> menu(m.media->copying().contextMenu(QPoint(5, 5)));
        ASSERT_TRUE(menu);
        QAction *undo = menu->findChild<QAction *>(QStringLiteral("edit-undo"));
        QAction *redo = menu->findChild<QAction *>(QStringLiteral("edit-redo"));
        ASSERT_TRUE(undo && redo);
        EXPECT_EQ(undo->isEnabled(), !readOnly);
        EXPECT_EQ(redo->isEnabled(), !readOnly);
        for (QAction *action : {undo, redo})
            if (action->isEnabled())
                action->trigger();
        EXPECT_EQ(undos, readOnly ? 0 : 1);
        EXPECT_EQ(redos, readOnly ? 0 : 1);
    });
}

}  // namespace EditorTest
