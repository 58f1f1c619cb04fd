/*
 * Builds the dialogs that ask for a space or group name, and the layer that shows them over the
 * window. The layer compares the controller's active dialog with the one on show and swaps it when
 * the kind differs; edits, commits and cancels go back to the controller as signals. A dialog's
 * constructor builds its content, then calls makeButtons() and last finish(), which wires the
 * buttons and so needs them to exist. The new-space dialog also animates its entry, and the layer
 * repositions it at each step.
 */
#include "Inkbay/MainWindow/Header/NameDialogs.h"
#include "Inkbay/Design/AppColours.h"

#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/PopupControls.h"
#include "Inkbay/Design/PopupGlassSurface.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/MainWindow/Header/NoteActionRow.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace Inkbay::MainWindow {

namespace {
QColor secondaryText(const QPalette &palette)
{
    return palette.color(QPalette::PlaceholderText);
}

QLabel *label(const QString &text, double size, QFont::Weight weight, bool secondary, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(FontHelper::systemFont(size, weight));
    l->setWordWrap(true);
    // A palette role instead of a fixed colour lets the label follow later palette changes.
    if (secondary)
        l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// The dialog's title over its message.
QVBoxLayout *titleBlock(const QString &title, double titleSize, const QString &message, double messageSize, int spacing,
                        bool centred, QWidget *content)
{
    // The layout has no owner yet; the caller has to add it to its own layout. The labels belong
    // to `content` from the start.
    auto *block = new QVBoxLayout;
    block->setSpacing(spacing);
    for (QLabel *line : {label(title, titleSize, QFont::DemiBold, false, content), label(message, messageSize, QFont::Normal, true, content)}) {
        if (centred)
            line->setAlignment(Qt::AlignHCenter);
        block->addWidget(line);
    }
    return block;
}

// The name field on glass: a rounded rectangle whose border turns accent while it has focus.
class GlassField : public QWidget {
public:
    GlassField(QLineEdit *edit, double height, double radius, bool capsule, QWidget *parent)
        : QWidget(parent), m_edit(edit), m_radius(radius), m_capsule(capsule)
    {
        setFixedHeight(int(height));
        // The edit's own frame, focus ring and base colour are all removed, so that the glass
        // painted behind it stays visible.
        edit->setFrame(false);
        edit->setAttribute(Qt::WA_MacShowFocusRect, false);
        QPalette p = edit->palette();
        p.setColor(QPalette::Base, Qt::transparent);
        edit->setPalette(p);
        // The focus belongs to the edit and not to this widget, so its events are watched to know
        // when to repaint.
        edit->installEventFilter(this);
    }
    // The first call creates the layout and later calls return the same one, so widgets can be
    // added one after another. The cast holds because this class sets no other layout.
    QHBoxLayout *row()
    {
        if (!layout()) {
            auto *r = new QHBoxLayout(this);
            r->setContentsMargins(m_capsule ? 16 : 13, 0, m_capsule ? 16 : 13, 0);
            r->setSpacing(12);
        }
        return static_cast<QHBoxLayout *>(layout());
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            update();
        // False lets the edit go on to handle the event itself.
        return false;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath shape = m_capsule ? GlassPainter::capsule(r) : GlassPainter::roundedRect(r, m_radius);
        GlassPainter::paint(painter, shape, GlassPainter::look(GlassEnvironment::current(), false), palette());
        if (m_capsule)
            return;
        const bool focused = m_edit->hasFocus();
        const double width = focused ? 1.5 : 1.0;
        QColor accent = AppDesign::Colours::accent(palette());
        accent.setAlphaF(focused ? 0.65f : 0.12f);
        painter.setPen(QPen(accent, width));
        // The line stays inside the widget: with focus, a width of 1.5 moves the path in by 0.75
        // and turns a radius of 12 into 11.25; without it, the path moves by 0.5 and the radius is
        // 11.5.
        const QRectF inner = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        painter.drawPath(GlassPainter::roundedRect(inner, m_radius - width / 2));
    }

private:
    QLineEdit *m_edit;
    double m_radius;
    bool m_capsule;
};

// The new-space dialog's icon button: the chosen icon (or a smiling face) and a chevron, 44 high.
class IconButton : public QAbstractButton {
public:
    explicit IconButton(QWidget *parent) : QAbstractButton(parent)
    {
        // The sum is 41, which is where the painting ends: a glyph box of 24, a gap of 7 and a
        // chevron of 10. Change these together with paintEvent().
        setFixedSize(22 + 7 + 10 + 2, 44);
        setToolTip(QStringLiteral("Choose an icon"));
        setAccessibleName(QStringLiteral("Choose space icon"));
        setCursor(Qt::PointingHandCursor);
    }
    void setIcon(const std::optional<SpaceIcon> &icon)
    {
        m_icon = icon;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor text = palette().color(QPalette::WindowText);
        const QRectF glyph(0, (height() - 24) / 2.0, 24, 24);
        if (m_icon)
            paintSpaceIcon(painter, glyph, *m_icon, 22, text);
        else
            painter.drawPixmap(QPointF(glyph.center().x() - 10, glyph.center().y() - 10),
                               SymbolCatalog::pixmap(QStringLiteral("face.smiling"), 20, text, devicePixelRatioF()));
        painter.drawPixmap(QPointF(glyph.right() + 7, height() / 2.0 - 5),
                           SymbolCatalog::pixmap(QStringLiteral("chevron.down"), 10, secondaryText(palette()), devicePixelRatioF()));
    }

private:
    std::optional<SpaceIcon> m_icon;
};

// The card: content on the popup glass surface, with room for its shadow around it.
class GlassCard : public QWidget {
public:
    GlassCard(QWidget *content, double radius, QWidget *parent) : QWidget(parent), m_radius(radius)
    {
        auto *layout = new QVBoxLayout(this);
        // These margins reserve the room the shadow is painted in. paintEvent() takes the same
        // margins off to find the surface, so the two have to agree.
        layout->setContentsMargins(PopupGlassSurfaceLook::shadowMargins());
        // The content comes in without a parent; adding it here makes it a child of the card,
        // which then deletes it.
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF surface = QRectF(rect()).marginsRemoved(QMarginsF(PopupGlassSurfaceLook::shadowMargins()));
        PopupGlassSurfaceLook::paintShadow(painter, surface, m_radius);
        // A sheet hides what it stands over: the page's controls must not show through it.
        PopupGlassSurfaceLook::paintSurface(painter, surface, m_radius, palette(), true);
        PopupGlassSurfaceLook::paintInnerOutline(painter, surface, m_radius, palette());
    }

private:
    double m_radius;
};

// At most 320 wide on the surface, then 18 points outside it.
QWidget *card(QWidget *content, double radius, QWidget *parent)
{
    auto *outer = new QWidget(parent);
    auto *layout = new QVBoxLayout(outer);
    layout->setContentsMargins(18, 0, 18, 0);
    // The limit applies to the content alone, so the shadow margins and the side gaps come on top
    // of it. DialogLayer::place() adds up the same amounts.
    content->setMaximumWidth(320);
    layout->addWidget(new GlassCard(content, radius, outer));
    return outer;
}
}  // namespace

// --- Shared behaviour -------------------------------------------------------------------------------------

NameDialogBase::NameDialogBase(QWidget *parent) : QWidget(parent) {}

// Stores both buttons for finish(), so it has to run first. The returned layout has no owner until
// the caller adds it to its own.
QHBoxLayout *NameDialogBase::makeButtons(QWidget *content, const QString &actionTitle, double height, double cornerRadius,
                                         int spacing)
{
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(spacing);
    m_cancel = new PopupActionButton(QStringLiteral("Cancel"), PopupActionButton::Emphasis::secondary, height, cornerRadius, content);
    m_confirm = new PopupActionButton(actionTitle, PopupActionButton::Emphasis::primary, height, cornerRadius, content);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    return buttons;
}

void NameDialogBase::finish(QWidget *content, double cornerRadius, const QString &title, QLineEdit *name)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card(content, cornerRadius, this));
    setAccessibleName(title);
    // Has to be set before canCommit() is asked below: that returns false while the field is null,
    // and the confirm button would start disabled even with a usable name.
    m_name = name;
    PopupActionButton *cancel = m_cancel;
    PopupActionButton *confirm = m_confirm;
    name->setObjectName(QStringLiteral("nameField"));
    name->setAccessibleName(QStringLiteral("Space name"));
    name->setFont(FontHelper::systemFont(14));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setEnabled(canCommit());
    // textEdited is sent for the user's edits and not for setText(), which is why the button's
    // first state is set by hand above.
    connect(name, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_confirm->setEnabled(canCommit());
        emit nameEdited(text);
    });
    // Return does not go through the confirm button, so its disabled state cannot stop an unusable
    // name; the check has to be made here too.
    connect(name, &QLineEdit::returnPressed, this, [this] {
        if (canCommit())
            emit commit();
    });
    connect(cancel, &QAbstractButton::clicked, this, &NameDialogBase::cancel);
    connect(confirm, &QAbstractButton::clicked, this, [this] {
        if (canCommit())
            emit commit();
    });
}

bool NameDialogBase::canCommit() const
{
    return m_name && NameDialogRules::canCommit(m_name->text());
}

void NameDialogBase::keyPressEvent(QKeyEvent *event)
{
    // The key arrives here when the focused child leaves it unhandled. Returning without the base
    // class keeps the event accepted, so it does not travel on to the parents.
    if (event->key() == Qt::Key_Escape) {
        emit cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- SpaceNameDialog ------------------------------------------------------------------------------------

SpaceNameDialog::SpaceNameDialog(const NameDialogTexts &texts, const QString &name, QWidget *parent) : NameDialogBase(parent)
{
    setObjectName(QStringLiteral("spaceNameDialog"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addLayout(titleBlock(texts.title, 17, texts.message, 12, 5, false, content));
    auto *edit = new QLineEdit(name);
    edit->setPlaceholderText(QStringLiteral("Space name"));
    auto *field = new GlassField(edit, 42, 12, false, content);
    field->row()->addWidget(edit);
    column->addWidget(field);
    column->addLayout(makeButtons(content, texts.actionTitle, 34, 10, 9));
    finish(content, 21, texts.title, edit);
}

void SpaceNameDialog::showEvent(QShowEvent *event)
{
    NameDialogBase::showEvent(event);
    // Runs at each show, unlike the new-space dialog, which schedules its focus for the first show
    // alone.
    nameField()->setFocus(Qt::OtherFocusReason);
}

// --- NewSpaceDialog ---------------------------------------------------------------------------------------

NewSpaceDialog::NewSpaceDialog(const QString &name, const std::optional<SpaceIcon> &icon, Scheduler &scheduler,
                               SpaceIconPickerFactory pickerFactory, QWidget *parent)
    : NameDialogBase(parent), m_icon(icon), m_scheduler(scheduler), m_pickerFactory(std::move(pickerFactory)),
      m_appear(0, [this](double) {
          // A spring can run past 1, so the value is clamped for the effect. The callback uses
          // m_opacity, which is set at the end of the constructor; the tween must not be started
          // before that.
          m_opacity->setOpacity(std::clamp(m_appear.value(), 0.0, 1.0));
          emit appearanceChanged();
      })
{
    setObjectName(QStringLiteral("newSpaceDialog"));
    const NameDialogTexts texts = DialogController::texts(DialogKind::newSpace);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 24, 20, 20);
    column->setSpacing(24);
    column->addLayout(titleBlock(texts.title, 22, texts.message, 14, 6, true, content));

    auto *inputs = new QVBoxLayout;
    inputs->setSpacing(10);
    auto *edit = new QLineEdit(name);
    edit->setPlaceholderText(QStringLiteral("Name your space"));
    auto *capsule = new GlassField(edit, 52, 26, true, content);
    auto *iconButton = new IconButton(capsule);
    iconButton->setObjectName(QStringLiteral("iconButton"));
    iconButton->setIcon(icon);
    m_iconButton = iconButton;
    capsule->row()->addWidget(iconButton);
    // The stretch gives the field whatever width the fixed-size icon button leaves.
    capsule->row()->addWidget(edit, 1);
    inputs->addWidget(capsule);
    inputs->addLayout(makeButtons(content, texts.actionTitle, 44, 15, 8));
    column->addLayout(inputs);
    finish(content, 28, texts.title, edit);
    connect(iconButton, &QAbstractButton::clicked, this, &NewSpaceDialog::toggleIcons);

    m_opacity = new QGraphicsOpacityEffect(this);
    // Invisible until showEvent() starts the tween, so the card does not flash at full strength
    // before the first step.
    m_opacity->setOpacity(0);
    setGraphicsEffect(m_opacity);
}

NewSpaceDialog::~NewSpaceDialog()
{
    m_focus.cancel();
}

void NewSpaceDialog::hideEvent(QHideEvent *event)
{
    // Off the screen before the pause is over: the field is not focused.
    m_focus.cancel();
    NameDialogBase::hideEvent(event);
}

void NewSpaceDialog::setIcon(const std::optional<SpaceIcon> &icon)
{
    m_icon = icon;
    // The constructor stores an IconButton here, so the cast holds. It is needed because setIcon()
    // of the base type takes a QIcon. No signal is sent from this method; iconChosen comes from
    // the picker's callback.
    static_cast<IconButton *>(m_iconButton)->setIcon(icon);
}

void NewSpaceDialog::toggleIcons()
{
    if (!m_pickerFactory)
        return;
    // The popover is made at the first click and kept. Its content factory reads m_icon when it is
    // called, so a picker built later starts from the icon chosen by then.
    if (!m_picker) {
        m_picker = std::make_unique<Popover>(m_iconButton);
        m_picker->setPreferredEdge(Qt::BottomEdge);
        m_picker->setPresentationID(QStringLiteral("spaceIcons"));
        m_picker->setContentFactory([this](double) {
            return m_pickerFactory(m_icon, [this](const SpaceIcon &chosen) {
                setIcon(chosen);
                emit iconChosen(chosen);
                // The flag and the popover are closed together, so the next click on the button
                // opens the picker again. Focus then returns to the name, ready for typing.
                m_showingIcons = false;
                m_picker->setPresented(false);
                nameField()->setFocus(Qt::OtherFocusReason);
            });
        });
        // Keeps the flag true to the popover when it closes by some way other than the button.
        // With a stale flag, the next click would ask for a close instead of opening it.
        connect(m_picker.get(), &PopoverController::presentedChanged, this, [this](bool presented) { m_showingIcons = presented; });
    }
    m_showingIcons = !m_showingIcons;
    m_picker->setPresented(m_showingIcons);
}

void NewSpaceDialog::showEvent(QShowEvent *event)
{
    NameDialogBase::showEvent(event);
    // The entry plays once: showing a hidden dialog again neither replays it nor schedules the
    // focus.
    if (m_appeared)
        return;
    m_appeared = true;
    m_appear.animateTo(1, AppDesign::Motion::nameDialogAppear());
    // The wait is held by the scheduler, so the call keeps a QPointer, which turns null if the
    // dialog is destroyed first.
    QPointer<NewSpaceDialog> self(this);
    m_focus = m_scheduler.after(focusDelayMs, [self] {
        if (self)
            self->nameField()->setFocus(Qt::OtherFocusReason);
    });
}

// --- DialogLayer ------------------------------------------------------------------------------------------

DialogLayer::DialogLayer(DialogController &dialogs, QWidget *contentBeneath, QWidget *parent)
    : QWidget(parent), m_dialogs(dialogs), m_beneath(contentBeneath)
{
    setObjectName(QStringLiteral("dialogLayer"));
    if (parent)
        parent->installEventFilter(this);
    connect(&dialogs.window(), &ContentController::changed, this, &DialogLayer::follow);
    // Starts hidden, then looks at once for a dialog that is already active. Without one, follow()
    // returns early, because m_kind starts as none.
    hide();
    follow();
}

bool DialogLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return false;
}

void DialogLayer::follow()
{
    const DialogKind kind = m_dialogs.activeDialog();
    // A change that leaves the kind alone keeps the open dialog, with its text, cursor and focus.
    if (kind == m_kind)
        return;
    // Stored before anything is torn down or built, so a nested call for the same kind returns at
    // the check above.
    m_kind = kind;
    // The old dialog goes later: its own Return or button may have brought this change.
    if (m_dialog) {
        // Hiding takes the old dialog off the screen at once, and disconnecting cuts its signals,
        // so nothing it sends before its deletion reaches the controller.
        m_dialog->hide();
        m_dialog->disconnect();
        m_dialog->deleteLater();
    }
    m_dialog = nullptr;
    m_blurred = QImage();
    if (kind == DialogKind::none) {
        hide();
        return;
    }
    const ContentState &s = m_dialogs.window().state();
    // Kinds other than these two edit the group name; none has already returned above.
    const bool space = kind == DialogKind::newSpace || kind == DialogKind::renameSpace;
    if (kind == DialogKind::newSpace) {
        // The dialog gets the picker factory as it is now. One set later through
        // setIconPickerFactory() reaches the next new-space dialog, not this one.
        auto *dialog = new NewSpaceDialog(s.spaceName, s.newSpaceIcon, m_dialogs.window().scheduler(), m_pickerFactory, this);
        connect(dialog, &NewSpaceDialog::iconChosen, &m_dialogs, &DialogController::setNewSpaceIcon);
        connect(dialog, &NewSpaceDialog::appearanceChanged, this, &DialogLayer::place);
        m_dialog = dialog;
        // One picture of the window beneath, blurred by scaling it down and up again.
        // Without a widget named for it, the window this layer lies over (the layer is hidden now).
        QWidget *beneath = m_beneath ? m_beneath.data() : parentWidget();
        if (beneath && beneath->isVisible()) {
            const QImage picture = beneath->grab().toImage();
            // A picture of 1200 by 800 shrinks to 120 by 80 and is stretched back, which smears
            // fine detail. The lower bound of 1 keeps a picture under 10 pixels across from
            // shrinking to nothing.
            if (!picture.isNull())
                m_blurred = picture.scaled(std::max(1, picture.width() / 10), std::max(1, picture.height() / 10),
                                           Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
    } else {
        m_dialog = new SpaceNameDialog(DialogController::texts(kind), space ? s.spaceName : s.groupName, this);
    }
    connect(m_dialog, &NameDialogBase::nameEdited, &m_dialogs,
            space ? &DialogController::setSpaceName : &DialogController::setGroupName);
    connect(m_dialog, &NameDialogBase::commit, &m_dialogs, &DialogController::commitActive);
    connect(m_dialog, &NameDialogBase::cancel, &m_dialogs, &DialogController::cancelActive);
    // The event filter acts on resizes alone, so the size is taken afresh here in case none has
    // come yet.
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    show();
    raise();
    // When one dialog replaces another the layer is already visible, and Qt does not show a child
    // added to a visible parent by itself.
    m_dialog->show();
    place();
}

void DialogLayer::place()
{
    if (!m_dialog)
        return;
    const QMargins shadow = PopupGlassSurfaceLook::shadowMargins();
    // The widest card: 320 of content, the two side gaps of 18 and the shadow margins. A narrower
    // layer sets the limit instead.
    const int width = std::min(this->width(), 320 + 36 + shadow.left() + shadow.right());
    // Wrapped labels make the height depend on the width. The size hint steps in when the dialog
    // reports no such height, which Qt marks with -1.
    const QSize size(width, m_dialog->heightForWidth(width) > 0 ? m_dialog->heightForWidth(width) : m_dialog->sizeHint().height());
    QRect r(QPoint(0, 0), size);
    r.moveCenter(rect().center());
    // An appearance of 0 puts the card 18 lower, 0.5 puts it 9 lower and 1 leaves it centred. The
    // cap at 1 keeps an overshooting spring from lifting it above the centre.
    if (auto *space = qobject_cast<NewSpaceDialog *>(m_dialog)) {
        // The card rises 18 points into place unless Reduce Motion is on.
        if (!AccessibilityPreferences::shared().reduceMotion())
            r.translate(0, int(std::lround(18 * (1 - std::min(1.0, space->appearance())))));
    }
    m_dialog->setGeometry(r);
}

void DialogLayer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void DialogLayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_blurred.isNull())
        painter.drawImage(rect(), m_blurred);
    // Painted over the picture, or straight over the window when there is none. 0.24 of 255 is
    // 61.2, so the alpha is 61.
    painter.fillRect(rect(), QColor(0, 0, 0, int(std::lround(0.24 * 255))));
}

void DialogLayer::mousePressEvent(QMouseEvent *event)
{
    // Clicks on the card reach the card; what arrives here fell on the dimming.
    m_dialogs.dimTapped();
    // Accepting the press ends it here, so it is not passed on to the parent.
    event->accept();
}

}  // namespace Inkbay::MainWindow
