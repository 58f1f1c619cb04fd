#pragma once

#include "Inkbay/Design/CachedBackdrop.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Editor/Views/RichEditor.h"
#include "Inkbay/MainWindow/Core/ContentController.h"
#include "Inkbay/MainWindow/Views/WindowMotion.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QToolButton;

namespace Inkbay::MainWindow {

class SnapshotPicture;

// The values the window hands the note editor, as one table.
struct EditorParameters {
    bool copyModeActive = false;
    double verticalTextInset = 18;
    std::optional<double> maximumTextWidth;  // none: the card's width
    bool usesSubtleScroller = false;
    bool movesCompletedChecklistItemsToBottom = false;
    NoteAppearance appearance;

    static EditorParameters of(const ContentController &controller, const QUuid &noteID);
    friend bool operator==(const EditorParameters &, const EditorParameters &) = default;
};

// "Copy Mode active" in a glass capsule with a button that turns it off.
class CopyModeBadge final : public QWidget {
    Q_OBJECT
public:
    CopyModeBadge(ContentController &controller, QWidget *parent = nullptr);
    QToolButton *closeButton() const { return m_close; }
    void setOpacity(double opacity);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void restyle();
    ContentController &m_controller;
    QLabel *m_symbol;
    QLabel *m_text;
    QToolButton *m_close;
    double m_opacity = 1;
};

// The card behind the editor: the note glass in a rounded rectangle of radius 20 and the card colour
// at the note appearance's background opacity over it.
class EditorCard final : public QWidget {
    Q_OBJECT
public:
    explicit EditorCard(NoteStore &store, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NoteStore &m_store;
    GlassLayer m_glass;
};

// The page of the open note: the card with the window's own editor, the picture of the outgoing editor
// while the window slides between notes, and the Copy Mode badge. The editor belongs to one identity
// (the note id, "-" and the reload token); a new identity builds a fresh editor from the store.
class EditorPage final : public QWidget {
    Q_OBJECT
public:
    EditorPage(ContentController &controller, std::shared_ptr<Scheduler> scheduler, QWidget *parent = nullptr);
    ~EditorPage() override;

    // Follows the controller: rebuilds the editor for a new identity, hands it its parameters, moves
    // the slide and shows or hides the badge, with the change's animation.
    void sync(WindowAnimation animation);

    RichEditor *editor() const { return m_editor; }
    QUuid noteID() const { return m_noteID; }
    QString identity() const { return m_identity; }
    EditorCard *card() const { return m_card; }
    // What the editor's text is repainted over (null without an editor).
    CachedBackdrop *textBackdrop() const { return m_backdrop; }
    CopyModeBadge *badge() const { return m_badge; }
    SnapshotPicture *outgoingEditor() const { return m_picture; }
    double slideProgress() const;
    // The picture of the editor's scrolling area, for the next slide.
    QImage editorPicture() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildEditor();
    void layoutCard();

    ContentController &m_controller;
    std::shared_ptr<Scheduler> m_scheduler;
    EditorCard *m_card;
    QPointer<RichEditor> m_editor;
    QPointer<CachedBackdrop> m_backdrop;
    SnapshotPicture *m_picture;
    CopyModeBadge *m_badge;
    QString m_identity;
    QUuid m_noteID;
    QUuid m_slideToken;
    std::optional<EditorParameters> m_applied;
    std::unique_ptr<Tween> m_slide;
    std::unique_ptr<Tween> m_badgeFade;
};

}  // namespace Inkbay::MainWindow
