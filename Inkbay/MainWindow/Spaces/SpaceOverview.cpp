/*
 * Shows the archived spaces as a list of rows, or a centred empty state when there are none or the
 * active spaces are being navigated. Controller and store signals all lead to refresh(), which
 * condenses the state into a signature string and calls rebuild() only when that string differs. A
 * rebuild replaces the whole content widget; nothing is updated in place. Rows and buttons carry
 * callbacks that act on the controller or the shared actions, whose signals can in turn lead back
 * to refresh().
 */
#include "Inkbay/MainWindow/Spaces/SpaceOverview.h"

#include "Inkbay/Design/MenuLook.h"
#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/MainWindow/Spaces/HeaderRules.h"
#include "Inkbay/MainWindow/Spaces/SpaceIconGlyph.h"
#include "Inkbay/MainWindow/Spaces/SpacesLook.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

namespace Inkbay::MainWindow {

namespace {


// Text in up to `lines` lines, the last one elided.
QStringList wrapped(const QString &text, const QFont &font, double width, int lines)
{
    // Breaks at word boundaries where possible and inside a word that is wider than a whole line.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList result;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the line's length is read: it decides how much text the
        // line takes.
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text, not just what would fit, so the
        // ellipsis appears exactly when something is cut. With two lines, the second one handles
        // everything from its start to the end of the name.
        if (result.size() == lines - 1) {
            result.append(QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        // Trimmed because the space at a line break belongs to the line before it.
        result.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return result;
}

// A row with icon, name in up to two lines, note count and chevron. Its height depends on its
// width, since a narrower row can push the name onto a second line. Measuring and painting share
// the same fonts, wrapping and text width; change them together, or the text no longer fits the
// height the layout gave it.
class ArchiveRow final : public Pressable {
public:
    ArchiveRow(const Space &space, AppFontStyle style) : m_space(space), m_style(style)
    {
        setObjectName(QStringLiteral("archivedSpace-") + space.id.toString(QUuid::WithoutBraces));
        setAccessibleName(SpaceOverviewRules::rowAccessibilityLabel(space.name, space.notes.size()));
        setAccessibleDescription(QStringLiteral("Open this archived space"));
    }
    // Fills the context menu each time it opens; while it is empty, a right click opens none.
    std::function<void(QMenu &)> fillMenu;

    // Has no real width to go by, so it measures for the default 280; the layout gets the actual
    // height from heightForWidth().
    QSize sizeHint() const override { return QSize(240, int(std::ceil(14 + textHeight() + 14))); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return int(std::ceil(14 + textHeight(w) + 14)); }

protected:
    // Takes off the left margin 14, icon 32, gap 12, gap 12, chevron 11 and right margin 14, 95 in
    // all. A row 280 wide leaves 185 for the text: it runs from 58 to 243, and the chevron starts
    // at 255.
    double textWidth(int w) const { return w - 14 - 32 - 12 - 12 - 11 - 14; }
    double textHeight(int w = 280) const
    {
        const QStringList name = wrapped(m_space.name, nameFont(), textWidth(w), 2);
        // At least the icon's 32. With a line spacing of 15 and a count 12 high, one line gives 31
        // and is raised to 32, while two lines give 46; with the margins the row is then 60 or 74
        // high.
        return std::max<double>(32, name.size() * QFontMetricsF(nameFont()).lineSpacing() + 4 + QFontMetricsF(countFont()).height());
    }
    QFont nameFont() const { return AppFontStyles::font(m_style, 12.133333333333333, QFont::Medium); }
    QFont countFont() const { return AppFontStyles::font(m_style, 9.533333333333333); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette &pal = palette();
        const double scale = m_hovered ? 1.008 : 1.0;
        // Moving the origin to the centre and back makes the hover scaling grow evenly from the
        // middle; scaling alone would shift the row away from its top left corner.
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(scale, scale);
        p.translate(-width() / 2.0, -height() / 2.0);
        const QPainterPath surface = GlassPainter::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16);
        GlassPainter::paint(p, surface, GlassPainter::look(GlassEnvironment::current(), false), pal);
        if (m_hovered)
            GlassPainter::paintTint(p, surface, pal.color(QPalette::WindowText), 0.04);
        const QRectF glyph(14, 0, 32, height());
        // Without an icon of its own the space shows an archive box 18 across; taking 9 off the
        // cell's centre centres it.
        if (m_space.icon)
            SpaceIconGlyph::paint(p, glyph, *m_space.icon, true, 24, pal);
        else
            p.drawPixmap(QPointF(glyph.center().x() - 9, glyph.center().y() - 9),
                         SymbolCatalog::pixmap(QStringLiteral("archivebox"), 18, SpacesLook::secondary(pal), devicePixelRatioF()));
        const double x = glyph.right() + 12;
        const double w = textWidth(width());
        const QStringList name = wrapped(m_space.name, nameFont(), w, 2);
        const QFontMetricsF nm(nameFont());
        const double block = name.size() * nm.lineSpacing() + 4 + QFontMetricsF(countFont()).height();
        // Name and count are centred as one block, so a one-line name does not sit at the top of a
        // row held open by the icon.
        double y = (height() - block) / 2;
        p.setFont(nameFont());
        p.setPen(pal.color(QPalette::WindowText));
        for (const QString &line : name) {
            p.drawText(QRectF(x, y, w, nm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += nm.lineSpacing();
        }
        y += 4;
        p.setFont(countFont());
        p.setPen(SpacesLook::secondary(pal));
        p.drawText(QRectF(x, y, w, QFontMetricsF(countFont()).height()), Qt::AlignLeft | Qt::AlignVCenter,
                   SpaceOverviewRules::noteCount(m_space.notes.size()));
        p.drawPixmap(QPointF(width() - 14 - 11, height() / 2.0 - 5.5),
                     SymbolCatalog::pixmap(QStringLiteral("chevron.right"), 11, SpacesLook::tertiary(pal), devicePixelRatioF()));
    }
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        if (!fillMenu)
            return;
        auto *menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("archivedSpaceMenu"));
        AppDesign::MenuLook::apply(menu);
        // popup() returns while the menu is still open, so the menu has to delete itself on
        // closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        fillMenu(*menu);
        menu->popup(event->globalPos());
    }

private:
    Space m_space;
    AppFontStyle m_style;
};

// A text button in two forms: a glass capsule that is tinted on hover, or bare text that goes from
// the secondary to the full text colour.
class CapsuleButton final : public Pressable {
public:
    CapsuleButton(const QString &text, bool glass) : m_text(text), m_glass(glass)
    {
        setAccessibleName(text);
        setFixedHeight(28);
    }
    QSize sizeHint() const override
    {
        // Adds 14 on each side inside the glass and 4 on each side of bare text, so a text 60 wide
        // asks for 88 or 68. The font is read on each call, which lets callers set it after
        // construction.
        return QSize(int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text))) + (m_glass ? 28 : 8), 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette &pal = palette();
        if (m_glass) {
            const QPainterPath shape = GlassPainter::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
            GlassPainter::paint(p, shape, GlassPainter::look(GlassEnvironment::current(), false), pal);
            if (m_hovered)
                GlassPainter::paintTint(p, shape, pal.color(QPalette::WindowText), SpacesLook::hoverTint);
        }
        p.setFont(font());
        p.setPen(m_glass ? pal.color(QPalette::WindowText) : (m_hovered ? pal.color(QPalette::WindowText) : SpacesLook::secondary(pal)));
        p.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    bool m_glass;
};

}  // namespace

// Holds the actions by reference, so they must outlive the page. The column has to exist before
// the first refresh(), which already adds content to it.
SpaceOverviewPage::SpaceOverviewPage(SpaceActions &actions, QWidget *parent) : QWidget(parent), m_actions(actions)
{
    setObjectName(QStringLiteral("spaceOverview"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    auto refreshNow = [this] { refresh(); };
    // The signals may fire for changes that do not show here; refresh() filters those out. With
    // the page as context, the connections end when it is destroyed.
    connect(&actions.controller(), &ContentController::changed, this, refreshNow);
    connect(&actions.store(), &NoteStore::libraryChanged, this, refreshNow);
    connect(&actions.store(), &NoteStore::spaceNavigationChanged, this, refreshNow);
    connect(&actions.store(), &NoteStore::settingChanged, this, refreshNow);
    refresh();
}

void SpaceOverviewPage::refresh()
{
    NoteStore &store = m_actions.store();
    const bool archived = store.spaceNavigation() != SpaceNavigation::active;
    // Two fields always, then one group per space in the archive, as in
    // "1|0|{id}:Trips:3:star.fill". A fourth note turns the 3 into a 4 and so causes a rebuild.
    // Anything new that the page displays has to enter this string, or a change to it will not
    // show. While active spaces are navigated the archive is left out, so changes to it cost no
    // rebuild.
    QString signature = QStringLiteral("%1|%2").arg(archived).arg(int(store.appFontStyle()));
    if (archived)
        for (const Space &space : store.archivedSpaces())
            signature += QStringLiteral("|%1:%2:%3:%4").arg(space.id.toString(), space.name).arg(space.notes.size())
                             .arg(space.icon ? space.icon->value : QString());
    // The content check lets the first call build whatever the signature says.
    if (signature == m_signature && m_content)
        return;
    m_signature = signature;
    rebuild();
}

// Finds the row by the object name ArchiveRow gives itself, so both must format the id alike. Null
// for the empty state and for a space that has no row.
QWidget *SpaceOverviewPage::row(const QUuid &spaceID) const
{
    return m_content ? m_content->findChild<QWidget *>(QStringLiteral("archivedSpace-") + spaceID.toString(QUuid::WithoutBraces)) : nullptr;
}

void SpaceOverviewPage::rebuild()
{
    // The old content may be the sender of the click that led here: it goes on the next turn.
    if (m_content) {
        // Taking it out of the layout does not hide it, so it is hidden as well; otherwise it
        // would stay visible beside the new content until its deletion.
        m_column->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    NoteStore &store = m_actions.store();
    const bool archived = store.spaceNavigation() != SpaceNavigation::active;
    const QList<Space> spaces = store.archivedSpaces();
    // An empty archive falls through to the empty state, which is told through `archived` which of
    // its two cases applies.
    m_showsList = archived && !spaces.isEmpty();
    if (m_showsList) {
        auto *scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        auto *list = new QWidget;
        list->setAutoFillBackground(false);
        auto *stack = new QVBoxLayout(list);
        stack->setContentsMargins(16, 4, 16, 16);
        stack->setSpacing(10);
        auto *caption = new QLabel(QStringLiteral("Kept here until you need them again."), list);
        caption->setObjectName(QStringLiteral("archiveCaption"));
        caption->setFont(AppFontStyles::font(store.appFontStyle(), 10.4));
        caption->setContentsMargins(4, 0, 4, 2);
        caption->setForegroundRole(QPalette::PlaceholderText);
        stack->addWidget(caption);
        for (const Space &space : spaces) {
            auto *row = new ArchiveRow(space, store.appFontStyle());
            const QUuid id = space.id;
            // The direction is written first, so it is already in place when the selection
            // changes. The id is captured by value because the list of spaces ends with this
            // method.
            row->clicked = [this, id] {
                m_actions.controller().edit([](ContentState &s) { s.direction = 1; });
                m_actions.controller().selectSpace(id);
            };
            // Captures a copy of the space for the same reason, and each menu action copies it
            // again, since it is triggered after this callback has returned.
            row->fillMenu = [this, space](QMenu &menu) {
                menu.addAction(QStringLiteral("Restore space"), this, [this, space] { m_actions.controller().changeSpaceArchiveStatus(space); });
                QAction *remove = menu.addAction(QStringLiteral("Delete space"), this, [this, space] { m_actions.remove(space); });
                remove->setProperty("destructive", true);
            };
            stack->addWidget(row);
        }
        // Gathers spare height below the rows, so a short archive stays at the top.
        stack->addStretch(1);
        scroll->setWidget(list);
        m_content = scroll;
    } else {
        const auto empty = SpaceOverviewRules::emptyState(archived);
        auto *box = new QWidget(this);
        box->setObjectName(QStringLiteral("overviewEmptyState"));
        auto *stack = new QVBoxLayout(box);
        stack->setContentsMargins(24, 24, 24, 24);
        stack->setSpacing(12);
        // Matched by an equal stretch after the last item, which centres the group vertically.
        stack->addStretch(1);
        auto *symbol = new SymbolLabel(empty.symbol, 28, SymbolLabel::Tone::tertiary);
        stack->addWidget(symbol, 0, Qt::AlignHCenter);
        auto *title = new QLabel(empty.title, box);
        title->setObjectName(QStringLiteral("emptyTitle"));
        title->setFont(AppFontStyles::font(store.appFontStyle(), 13, QFont::Medium));
        stack->addWidget(title, 0, Qt::AlignHCenter);
        auto *text = new QLabel(empty.text, box);
        text->setObjectName(QStringLiteral("emptyText"));
        text->setFont(AppFontStyles::font(store.appFontStyle(), 10.4));
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignHCenter);
        text->setForegroundRole(QPalette::PlaceholderText);
        stack->addWidget(text);
        // Both buttons hand over to the controller and leave this page alone; it follows through
        // the signals connected in the constructor.
        if (empty.offersButtons) {
            auto *create = new CapsuleButton(QStringLiteral("New space\u2026"), true);
            create->setObjectName(QStringLiteral("emptyNewSpace"));
            create->setFont(FontHelper::systemFont(12, QFont::Medium));
            create->clicked = [this] { m_actions.controller().beginSpace(false); };
            stack->addWidget(create, 0, Qt::AlignHCenter);
            auto *archive = new CapsuleButton(QStringLiteral("View archived spaces"), false);
            archive->setObjectName(QStringLiteral("emptyViewArchived"));
            archive->setFont(FontHelper::systemFont(12));
            archive->clicked = [this] { m_actions.controller().showSpaceOverview(true); };
            stack->addWidget(archive, 0, Qt::AlignHCenter);
        }
        stack->addStretch(1);
        m_content = box;
    }
    // Both branches leave their widget in m_content, which the next rebuild removes and row()
    // searches.
    m_column->addWidget(m_content);
}

}  // namespace Inkbay::MainWindow
