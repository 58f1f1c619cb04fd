/*
 * Builds and paints the quick start's two glass panels, the welcome and the tour card. Helpers tag
 * each label and flat button with its share of the text colour as a dynamic property, and one
 * colouring pass reads these tags and writes the children's palettes. That pass runs at the end of
 * construction, on a palette change of the view and on each step of a fade. The card turns its
 * inputs into texts in one place, which both its constructor and later updates go through. Neither
 * view decides what a click means: clicks go to the callbacks handed in, and the card's step
 * changes only when new inputs arrive.
 */
#include "Inkbay/App/QuickStartViews.h"

#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/PopupControls.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/Platform/AccessibilityPreferences.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace Inkbay {

namespace {
constexpr double cornerRadius = 16;

constexpr double secondaryOpacity = 0.55;

QLabel *label(const QString &text, const QFont &font, bool secondary, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    l->setWordWrap(true);
    // Primary text gets a tone of 1.0 instead of none, because tone() skips a child without the
    // property and the label would then miss the view's colour.
    l->setProperty("quickStartTone", secondary ? secondaryOpacity : 1.0);
    return l;
}

// Gives every toned child of `view` its share of the view's text colour (kept readable), faded by `fade`.
void tone(QWidget *view, double fade = 1.0)
{
    // The search goes through all levels, which the card needs: its title and detail are children
    // of an inner content widget, not of the card.
    for (QWidget *child : view->findChildren<QWidget *>()) {
        const QVariant opacity = child->property("quickStartTone");
        if (!opacity.isValid())
            continue;
        QPalette palette = child->palette();
        // Starts from the view's colour, not the child's own, so repeated calls do not compound: a
        // secondary label gets 0.55 of the view's colour on the tenth call as on the first.
        QColor colour = AppDesign::Colours::subduedText(view->palette().color(QPalette::WindowText), opacity.toDouble(),
                                                        AppDesign::Colours::backdrop(view));
        // Replaces the colour's alpha instead of multiplying it. Children without this mark ignore
        // `fade`, so counter and buttons stay steady while the texts fade.
        if (child->property("quickStartFades").toBool())
            colour.setAlphaF(float(fade));
        palette.setColor(QPalette::WindowText, colour);
        // Labels draw with WindowText and push buttons with ButtonText; setting both lets one pass
        // serve either kind.
        palette.setColor(QPalette::ButtonText, colour);
        child->setPalette(palette);
    }
}

// A plain text button in the secondary colour.
QPushButton *plainButton(const QString &text, const QFont &font, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setFont(font);
    b->setCursor(Qt::PointingHandCursor);
    b->setProperty("quickStartTone", secondaryOpacity);
    // The sheet names no text colour, which leaves it to the palette that tone() writes; a colour
    // set here would win over it.
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; padding: 2px 0; }"));
    return b;
}

// The three progress marks: capsules 12 × 3, 3 apart, strong up to the current step.
class ProgressMarks final : public QWidget {
public:
    // 3 × 12 + 2 × 3 = 42 wide: the marks start at 0, 15 and 30, and the last ends at 42. The
    // width is written for three marks while painting runs to stepCount, so the two must change
    // together.
    explicit ProgressMarks(QWidget *parent) : QWidget(parent) { setFixedSize(3 * 12 + 2 * 3, 3); }
    void setStrong(int strong)
    {
        m_strong = strong;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < QuickStartTexts::stepCount; ++i) {
            const QRectF mark(i * 15.0, 0, 12, 3);
            painter.setPen(Qt::NoPen);
            // With m_strong at 2, marks 0 and 1 are strong and mark 2 is faint.
            painter.setBrush(GlassPainter::primary(palette(), i < m_strong ? QuickStartTexts::strongMarkOpacity
                                                                            : QuickStartTexts::faintMarkOpacity));
            painter.drawPath(GlassPainter::capsule(mark));
        }
    }

private:
    int m_strong = 1;
};

// The card's close button: a small "xmark" in a 22-point circle that grows a little on hover.
class CloseButton final : public QAbstractButton {
public:
    explicit CloseButton(QWidget *parent)
        : QAbstractButton(parent),
          m_hover(new ControlFeedback(
              this, 1.0, [](const ControlFeedback::State &s) { return s.hovered ? 1.06 : 1.0; }, AppDesign::Motion::feedback()))
    {
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // At the full hover value of 1.06 the size is 9.54; the pixmap is asked for at 10, rounded
        // up to a whole number, and placed at (22 - 9.54) / 2 = 6.23.
        const double size = 9 * m_hover->value();
        const QPixmap glyph = SymbolCatalog::pixmap(QStringLiteral("xmark"), int(std::ceil(size)),
                                                    GlassPainter::primary(palette(), 0.55), devicePixelRatioF());
        painter.drawPixmap(QPointF((width() - size) / 2, (height() - size) / 2), glyph);
    }
    // Only the circle takes clicks: a corner of the square lies about 15.6 from the centre, beyond
    // the radius of 11.
    bool hitButton(const QPoint &pos) const override { return QLineF(QRectF(rect()).center(), pos).length() <= 11; }

private:
    ControlFeedback *m_hover;
};
}  // namespace

QuickStartGlass::QuickStartGlass(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

// Colours set on a child no longer follow its parent's palette, so a new palette on the view must
// be handed down again. The children's own palette changes do not come back here, so this does not
// loop.
void QuickStartGlass::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        retone();
}

void QuickStartGlass::retone()
{
    tone(this, m_fade);
}

void QuickStartGlass::setFade(double fade)
{
    m_fade = fade;
    retone();
}

void QuickStartGlass::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a unit in on every side keeps the antialiased edge within the widget. Nothing is
    // painted outside the shape, which leaves the corners clear.
    const QPainterPath shape = GlassPainter::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius);
    // The environment is read at each paint and not stored, so a change of it shows with the next
    // repaint.
    GlassPainter::paint(painter, shape, GlassPainter::look(GlassEnvironment::current(), false), palette());
}

// --- Welcome --------------------------------------------------------------------------------------

QuickStartWelcomeView::QuickStartWelcomeView(AppFontStyle fontStyle, std::function<void()> start, std::function<void()> dismiss,
                                             QWidget *parent)
    : QuickStartGlass(parent), m_fontStyle(fontStyle)
{
    setObjectName(QStringLiteral("quickStartWelcome"));
    setAccessibleName(QuickStartTexts::welcomeTitle);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // The empty fonts here and below are placeholders until setFontStyle() runs at the end of the
    // constructor.
    m_title = label(QuickStartTexts::welcomeTitle, QFont(), false, this);
    m_title->setAccessibleDescription(QStringLiteral("heading"));
    texts->addWidget(m_title);
    m_subtitle = label(QuickStartTexts::welcomeSubtitle, QFont(), true, this);
    texts->addWidget(m_subtitle);
    column->addLayout(texts);

    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    auto *begin = new PopupActionButton(QuickStartTexts::getStarted, PopupActionButton::Emphasis::secondary, 28, 14, this);
    begin->setObjectName(QStringLiteral("quickStartBegin"));
    begin->setFixedWidth(104);
    m_skip = plainButton(QuickStartTexts::notNow, QFont(), this);
    m_skip->setObjectName(QStringLiteral("quickStartSkip"));
    m_skip->setAccessibleDescription(QuickStartTexts::notNowHint);
    m_steps = label(QuickStartTexts::stepsLabel, QFont(), true, this);
    row->addWidget(begin);
    row->addWidget(m_skip);
    row->addStretch(1);
    row->addWidget(m_steps);
    column->addLayout(row);
    // The callback is copied into the connection, and an empty one is allowed: calling it
    // unchecked would throw.
    connect(begin, &QAbstractButton::clicked, this, [start] {
        if (start)
            start();
    });
    connect(m_skip, &QAbstractButton::clicked, this, [dismiss] {
        if (dismiss)
            dismiss();
    });
    // Must come after the title, subtitle, skip button and steps label exist, as it uses all four
    // pointers.
    setFontStyle(fontStyle);
    retone();
}

void QuickStartWelcomeView::setFontStyle(AppFontStyle fontStyle)
{
    m_fontStyle = fontStyle;
    m_title->setFont(AppFontStyles::font(fontStyle, 15, QFont::DemiBold));
    m_subtitle->setFont(AppFontStyles::font(fontStyle, 12));
    m_skip->setFont(AppFontStyles::font(fontStyle, 12));
    m_steps->setFont(AppFontStyles::font(fontStyle, 10));
}

// --- Card ------------------------------------------------------------------------------------------

QuickStartCard::QuickStartCard(const Inputs &inputs, std::function<void()> back, std::function<void()> next,
                               std::function<void()> dismiss, QWidget *parent)
    : QuickStartGlass(parent), m_inputs(inputs), m_textOpacity(1.0, [this](double opacity) { setFade(opacity); })
{
    setObjectName(QStringLiteral("quickStartCard"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(9);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_counter = label(QString(), QFont(), true, this);
    // Undoes the wrapping that label() turns on, so the counter stays on one line beside the
    // marks.
    m_counter->setWordWrap(false);
    m_counter->setObjectName(QStringLiteral("quickStartCounter"));
    auto *marks = new ProgressMarks(this);
    marks->setObjectName(QStringLiteral("quickStartMarks"));
    // Kept as a plain QWidget because the marks' class is local to this source; apply() casts it
    // back, so nothing else may be stored here.
    m_marks = marks;
    auto *close = new CloseButton(this);
    close->setObjectName(QStringLiteral("quickStartClose"));
    close->setAccessibleName(QuickStartTexts::closeLabel);
    close->setAccessibleDescription(QuickStartTexts::closeHint);
    close->setToolTip(QuickStartTexts::closeLabel);
    header->addWidget(m_counter);
    header->addSpacing(8);
    header->addStretch(1);
    header->addWidget(marks, 0, Qt::AlignVCenter);
    header->addWidget(close);
    column->addLayout(header);

    auto *content = new QWidget(this);
    // Reserves room for the texts, so that a step with a short detail does not pull the buttons
    // up.
    content->setMinimumHeight(55);
    auto *texts = new QVBoxLayout(content);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    m_title = label(QString(), QFont(), false, content);
    m_title->setObjectName(QStringLiteral("quickStartTitle"));
    m_title->setProperty("quickStartFades", true);
    m_detail = label(QString(), QFont(), true, content);
    m_detail->setObjectName(QStringLiteral("quickStartDetail"));
    m_detail->setProperty("quickStartFades", true);
    m_detail->setMinimumHeight(32);
    m_detail->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    texts->addStretch(1);
    column->addWidget(content);

    auto *buttons = new QHBoxLayout;
    m_back = plainButton(QStringLiteral("Back"), AppFontStyles::font(inputs.fontStyle, 12), this);
    m_back->setObjectName(QStringLiteral("quickStartBack"));
    m_next = new PopupActionButton(QStringLiteral("Next"), PopupActionButton::Emphasis::secondary, 28, 14, this);
    m_next->setObjectName(QStringLiteral("quickStartNext"));
    m_next->setFixedWidth(72);
    buttons->addWidget(m_back);
    buttons->addStretch(1);
    buttons->addWidget(m_next);
    column->addLayout(buttons);

    const auto run = [](const std::function<void()> &action) {
        return [action] {
            if (action)
                action();
        };
    };
    connect(m_back, &QAbstractButton::clicked, this, run(back));
    connect(m_next, &QAbstractButton::clicked, this, run(next));
    connect(close, &QAbstractButton::clicked, this, run(dismiss));
    // Fills the labels, empty until now, for the first step without a fade.
    apply(false);
}

void QuickStartCard::setInputs(const Inputs &inputs)
{
    // Compared before m_inputs is overwritten. Pinning the panel within the same step, for
    // example, rewrites the texts at once and leaves a running fade alone.
    const bool stepChanged = inputs.step != m_inputs.step;
    m_inputs = inputs;
    apply(stepChanged);
}

void QuickStartCard::apply(bool stepChanged)
{
    m_card = QuickStartTexts::card(m_inputs.step, m_inputs.isEditing, m_inputs.isPinned, m_inputs.shortcut);
    const AppFontStyle style = m_inputs.fontStyle;
    QFont counterFont = AppFontStyles::font(style, 10, QFont::Medium);
    m_counter->setFont(counterFont);
    m_counter->setText(m_card.counter);
    static_cast<ProgressMarks *>(m_marks)->setStrong(m_card.strongMarks);
    m_title->setFont(AppFontStyles::font(style, 15, QFont::DemiBold));
    m_title->setText(m_card.title);
    m_detail->setFont(AppFontStyles::font(style, 12));
    m_detail->setText(m_card.detail);
    m_back->setFont(AppFontStyles::font(style, 12));
    m_back->setVisible(m_card.hasBack);
    m_next->setText(m_card.nextTitle);
    setAccessibleName(m_card.counter);
    // Uses the current fade, so an update in the middle of a cross-fade does not make the texts
    // jump to full strength.
    retone();
    if (stepChanged) {
        m_lastAnimated = QuickStartTexts::animatesStepChange(m_inputs.reduceMotionOverride,
                                                             AccessibilityPreferences::shared().reduceMotion());
        if (m_lastAnimated) {
            // The labels already hold the new texts: they drop to 0 at once and then fade in to 1,
            // so the old texts are never drawn over the new ones.
            m_textOpacity.animateTo(0.0, std::nullopt);
            m_textOpacity.animateTo(1.0, AppDesign::Motion::textFade());
        } else {
            // Ends a fade still running from an earlier step, which would otherwise go on under
            // the new texts.
            m_textOpacity.animateTo(1.0, std::nullopt);
        }
    }
}

}  // namespace Inkbay
