/*
 * Draws the export popover and carries the chosen format to the export action. A button's click
 * becomes the content's formatChosen signal; the host receives it and queues a call to
 * NoteExportAction, which asks its save location port for a path. FileDialogSaveLocation answers
 * such a request with a modal file dialog. The controller's showingNoteExport flag decides whether
 * the popover is up: the host copies the flag to the popover and writes a dismissal back to the
 * flag.
 */
#include "Inkbay/MainWindow/Popovers/NoteExportPopover.h"

#include "Inkbay/Design/AppColours.h"
#include "Inkbay/Design/DialogOwner.h"
#include "Inkbay/Design/Fonts.h"
#include "Inkbay/Design/GlassPainter.h"
#include "Inkbay/Design/Popover.h"
#include "Inkbay/Design/SymbolCatalog.h"
#include "Inkbay/MainWindow/Core/ContentController.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <tuple>

namespace Inkbay::MainWindow {

namespace {
// Measuring in layoutText and drawing in paintEvent share these numbers, so a change moves the
// text, the symbol and the chevron together. The text starts at 10 + 20 + 10 = 40.
constexpr int kButtonHorizontalPadding = 10;
constexpr int kButtonVerticalPadding = 8;
constexpr int kSymbolFrame = 20;
constexpr int kChevronSize = 9;
constexpr int kSpacing = 10;

// Title and description of a format button laid out in `width`: their rectangles.
struct FormatButtonText {
    QRectF title;
    QRectF description;
};
}  // namespace

// ---- NoteExportFormatButton

NoteExportFormatButton::NoteExportFormatButton(NoteExportFormat format, AppFontStyle fontStyle, QWidget *parent)
    : QAbstractButton(parent), m_format(format),
      m_feedback(new ControlFeedback(
          this, 0, [](const ControlFeedback::State &s) { return s.pressed ? 0.1 : s.hovered ? 0.05 : 0.0; },
          AppDesign::Motion::feedback()))
{
    // NoteExportPopover::button finds the button by this name, so both must use the format's raw
    // value.
    setObjectName(NoteExportFormats::rawValue(format));
    setText(NoteExportFormats::title(format));
    setAccessibleName(NoteExportRules::accessibleLabel(format));
    setAccessibleDescription(NoteExportRules::description(format));
    setFont(AppFontStyles::font(fontStyle, 13, QFont::DemiBold));
    // A widget has one font of its own, used here for the title. The description's font travels as
    // a property that layoutText and paintEvent both read, so the text is drawn in the font it was
    // measured in.
    setProperty("descriptionFont", AppFontStyles::font(fontStyle, 10));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

namespace {
FormatButtonText layoutText(const QWidget &button, double width)
{
    const QFont titleFont = button.font();
    const QFont descriptionFont = button.property("descriptionFont").value<QFont>();
    const double left = kButtonHorizontalPadding + kSymbolFrame + kSpacing;
    // At a width of 288 this gives 288 - 40 - 10 - 9 - 10 = 219. The floor of 10 keeps the
    // wrapping width positive when the button is very narrow.
    const double textWidth = std::max(10.0, width - left - kSpacing - kChevronSize - kButtonHorizontalPadding);
    const QFontMetricsF titleMetrics(titleFont);
    const QFontMetricsF descriptionMetrics(descriptionFont);
    // The cast is unchecked: pass only a NoteExportFormatButton, as both callers do with *this.
    const QString description = NoteExportRules::description(static_cast<const NoteExportFormatButton &>(button).format());
    // Only the height of these bounds is used: a description that wraps onto more lines makes the
    // button taller.
    const QRectF descriptionBounds = descriptionMetrics.boundingRect(QRectF(0, 0, textWidth, 1000), Qt::TextWordWrap, description);
    const QRectF title(left, kButtonVerticalPadding, textWidth, titleMetrics.height());
    return {title, QRectF(left, title.bottom() + 2, textWidth, descriptionBounds.height())};
}
}  // namespace

QSize NoteExportFormatButton::sizeHint() const
{
    // 288 is the popover's fixed 320 less its two margins of 16. A button not yet laid out, or
    // narrower, is measured as if it had that width; a wider one is measured at its real width.
    const double width = std::max(this->width(), 288);
    const FormatButtonText text = layoutText(*this, width);
    // Rounded up, since cutting the fraction could clip the bottom of the text.
    return {288, int(std::ceil(text.description.bottom() + kButtonVerticalPadding))};
}

void NoteExportFormatButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps a one-pixel outline inside the widget and centred on whole
    // pixels.
    const QPainterPath shape = GlassPainter::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11);
    const GlassLook look = GlassPainter::look(GlassEnvironment::current(), false);
    const QColor text = palette().color(QPalette::WindowText);
    GlassPainter::paint(painter, shape, look, palette());
    // The strength of the tint is the feedback value, for which the constructor gives 0 at rest,
    // 0.05 hovered and 0.1 pressed; pressed wins when both hold.
    GlassPainter::paintTint(painter, shape, text, m_feedback->value());
    // The description and the chevron read against the button as it is drawn now: hovered, pressed or not.
    // The chevron's lines are thinner than a pixel: medium weight, in a text's colour, it shows.
    const QColor under = GlassPainter::surfaceOver(AppDesign::Colours::backdrop(this), look, palette(), text, m_feedback->value());

    const QPixmap symbol = SymbolCatalog::pixmap(NoteExportRules::symbol(m_format), 14, text, devicePixelRatioF());
    // Centres the 14-pixel symbol in its 20-pixel frame: the left edge is at 10 + (20 - 14) / 2 =
    // 13.
    painter.drawPixmap(QPointF(kButtonHorizontalPadding + (kSymbolFrame - 14) / 2.0, (height() - 14) / 2.0), symbol);

    const FormatButtonText layout = layoutText(*this, width());
    painter.setPen(text);
    painter.setFont(font());
    painter.drawText(layout.title, Qt::AlignLeft | Qt::AlignVCenter, this->text());
    painter.setPen(AppDesign::Colours::subduedText(text, 0.6, under));
    painter.setFont(property("descriptionFont").value<QFont>());
    painter.drawText(layout.description, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, NoteExportRules::description(m_format));

    const QPixmap chevron = SymbolCatalog::pixmap(QStringLiteral("chevron.right"), kChevronSize, AppDesign::Colours::subduedText(text, 0.36, under),
                                                 devicePixelRatioF(), SymbolCatalog::Weight::medium);
    // Placed from the right edge: at a width of 288 the chevron starts at 269, which leaves a gap
    // of 10 after the text ending at 259.
    painter.drawPixmap(QPointF(width() - kButtonHorizontalPadding - kChevronSize, (height() - kChevronSize) / 2.0), chevron);
}

// ---- NoteExportPopover

NoteExportPopover::NoteExportPopover(AppFontStyle fontStyle, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("noteExportPopover"));
    setFixedWidth(320);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    // Makes the layout's minimum size the widget's own, so the content cannot be squeezed below
    // what its buttons need.
    column->setSizeConstraint(QLayout::SetMinimumSize);
    auto *header = new QVBoxLayout;
    header->setSpacing(3);
    auto *title = new QLabel(QStringLiteral("Export note"), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(AppFontStyles::font(fontStyle, 15, QFont::DemiBold));
    auto *subtitle = new QLabel(QStringLiteral("Choose a file format for this note."), this);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setFont(AppFontStyles::font(fontStyle, 12));
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(title);
    header->addWidget(subtitle);
    column->addLayout(header);
    for (NoteExportFormat format : NoteExportFormats::all()) {
        auto *button = new NoteExportFormatButton(format, fontStyle, this);
        connect(button, &QAbstractButton::clicked, this, [this, format] { emit formatChosen(format); });
        column->addWidget(button);
    }
}

NoteExportFormatButton *NoteExportPopover::button(NoteExportFormat format) const
{
    // Null when no button for the format exists.
    return findChild<NoteExportFormatButton *>(NoteExportFormats::rawValue(format));
}

// ---- FileDialogSaveLocation

QFileDialog *FileDialogSaveLocation::makeDialog(const SaveDialogRequest &request, QWidget *parent)
{
    auto *dialog = new QFileDialog(parent, request.title);
    // Replaces just the window type bits and keeps the dialog's other flags.
    dialog->setWindowFlags((dialog->windowFlags() & ~Qt::WindowType_Mask) | DialogOwner::windowKind(parent));
    dialog->setObjectName(QStringLiteral("exportDialog"));
    // A sheet of the window it opens over: that window stays on screen while the dialog has the keyboard.
    dialog->setWindowModality(Qt::WindowModal);
    // The platform's own dialog cannot show a message above its file view.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(request.nameFilter);
    dialog->setDefaultSuffix(request.defaultSuffix);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The reported documents folder need not exist on disk; the home directory then takes its
    // place.
    dialog->setDirectory(QDir(documents).exists() ? documents : QDir::homePath());
    dialog->selectFile(request.proposedName);

    auto *message = new QLabel(request.message, dialog);
    message->setObjectName(QStringLiteral("exportMessage"));
    message->setWordWrap(true);
    if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout())) {
        // Every row moves down by one to make room for the message on top.
        QList<std::tuple<QLayoutItem *, int, int, int, int>> items;
        const int columns = grid->columnCount();
        // The grid is emptied before anything is put back, because an item moved from row 0 to row
        // 1 would otherwise share cells with the one still there. Each position is read before
        // takeAt, which removes the item and shifts the next one to index 0.
        while (grid->count() > 0) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(0, &row, &column, &rowSpan, &columnSpan);
            items.append({grid->takeAt(0), row, column, rowSpan, columnSpan});
        }
        grid->addWidget(message, 0, 0, 1, columns);
        for (const auto &[item, row, column, rowSpan, columnSpan] : items)
            grid->addItem(item, row + 1, column, rowSpan, columnSpan);
    } else if (auto *layout = dialog->layout()) {
        // With a layout that is not a grid there are no rows to shift, so the message goes at the
        // end.
        layout->addWidget(message);
    }
    return dialog;
}

std::optional<QString> FileDialogSaveLocation::chooseSaveLocation(const SaveDialogRequest &request)
{
    // The unique_ptr deletes the dialog on every return path, although it may also have a parent
    // window.
    std::unique_ptr<QFileDialog> dialog(makeDialog(request, m_parent ? m_parent->window() : nullptr));
    if (dialog->exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    // An accepted dialog without a usable path counts as cancelled, so the caller has one case to
    // handle.
    if (files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return files.first();
}

// ---- NoteExportPopoverHost

NoteExportPopoverHost::NoteExportPopoverHost(ContentController &controller, QWidget *anchor,
                                             std::unique_ptr<SaveLocationPort> saveLocation,
                                             std::shared_ptr<Scheduler> scheduler)
    : QObject(anchor), m_controller(controller), m_saveLocation(std::move(saveLocation)),
      m_action(controller, *m_saveLocation), m_popover(new Popover(anchor, std::move(scheduler)))
{
    // As a child of the host, the popover is destroyed with it.
    m_popover->setParent(this);
    m_popover->setPreferredEdge(Qt::BottomEdge);
    // The font style is read when the content is built, so content made later picks up a style
    // changed in between.
    m_popover->setContentFactory([this](double) -> QWidget * {
        auto *content = new NoteExportPopover(m_controller.store().appFontStyle());
        connect(content, &NoteExportPopover::formatChosen, this, &NoteExportPopoverHost::choose);
        return content;
    });
    // The signal can arrive for changes unrelated to the export, so the popover is touched only
    // when it disagrees with the flag.
    connect(&controller, &ContentController::changed, this, [this] {
        const bool shown = m_controller.state().showingNoteExport;
        if (m_popover->isPresented() != shown)
            m_popover->setPresented(shown);
    });
    // Closed by an outside click or Escape: the window's flag follows.
    connect(m_popover, &PopoverController::presentedChanged, this, [this](bool presented) {
        // When clearing the flag is what closed the popover, the flag is already false and no
        // second edit is made.
        if (!presented && m_controller.state().showingNoteExport)
            m_controller.edit([](ContentState &s) { s.showingNoteExport = false; });
    });
}

NoteExportPopoverHost::~NoteExportPopoverHost() = default;

void NoteExportPopoverHost::choose(NoteExportFormat format)
{
    // NoteExportAction::choose checks for a note again, since the queued call runs later and the
    // note may be gone by then.
    if (!m_controller.store().note())
        return;
    // The dialog runs its own event loop, in which the popover and its content go away: the export
    // must not run inside the content's click.
    QMetaObject::invokeMethod(this, [this, format] { m_action.choose(format); }, Qt::QueuedConnection);
}

}  // namespace Inkbay::MainWindow
