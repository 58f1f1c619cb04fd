#pragma once

#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>

namespace Inkbay {

// Paints the rounded settings surface (glass backing, a faint tint and the outline) behind a widget's
// children. Sections and cards are built on it.
class SettingsSurfaceFrame : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSurfaceFrame(QWidget *parent = nullptr);
    static constexpr double radius = 16;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Text in the secondary or tertiary label colour, which it works out again whenever the palette
// around it changes (light and dark).
class TonedLabel : public QLabel {
    Q_OBJECT
public:
    enum class Tone { secondary, tertiary };
    TonedLabel(const QString &text, Tone tone, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;
    // Built before it joins the page it reads on: the colour is worked out again when it is shown there.
    void showEvent(QShowEvent *event) override;

private:
    void applyTone();
    Tone m_tone;
    bool m_applying = false;
};

class SettingsSectionHeading : public TonedLabel {
    Q_OBJECT
public:
    explicit SettingsSectionHeading(const QString &title, QWidget *parent = nullptr);
};

// A hairline between rows, inset like the rows' content.
class SettingsDivider : public QWidget {
    Q_OBJECT
public:
    explicit SettingsDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Rows that touch each other on one surface, under a heading; every row after the first gets a divider.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSection(const QString &title, QWidget *parent = nullptr);
    void addRow(QWidget *row);
    int rowCount() const { return m_rows; }
    SettingsSurfaceFrame *surface() const { return m_surface; }

private:
    SettingsSurfaceFrame *m_surface;
    QVBoxLayout *m_rowsLayout;
    int m_rows = 0;
};

// Free-form content in a padded card.
class SettingsCard : public SettingsSurfaceFrame {
    Q_OBJECT
public:
    explicit SettingsCard(QWidget *parent = nullptr);
    void addWidget(QWidget *widget);
    QVBoxLayout *contentLayout() const { return m_layout; }

private:
    QVBoxLayout *m_layout;
};

class SettingsFormSection : public QWidget {
    Q_OBJECT
public:
    explicit SettingsFormSection(const QString &title, QWidget *parent = nullptr);
    SettingsCard *card() const { return m_card; }
    void addWidget(QWidget *widget) { m_card->addWidget(widget); }

private:
    SettingsCard *m_card;
};

// Exactly two items, label then control: side by side while wide enough, otherwise the control goes
// below the label at the leading edge. Any other number of items takes no room.
class SettingsRowLayout : public QLayout {
public:
    explicit SettingsRowLayout(QWidget *parent = nullptr);
    ~SettingsRowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool isStackedAt(int width) const;

private:
    QList<QLayoutItem *> m_items;
};

// A title with an optional explanation beside or above its control.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString &title, const std::optional<QString> &detail, QWidget *control, QWidget *parent = nullptr);
    QWidget *control() const { return m_control; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *detailLabel() const { return m_detail; }
    SettingsRowLayout *rowLayout() const { return m_rowLayout; }
    void setDetail(const QString &detail);

private:
    QLabel *m_title;
    QLabel *m_detail = nullptr;
    QWidget *m_control;
    SettingsRowLayout *m_rowLayout;
};

// Takes a widget off the screen at once and deletes it after the current event, so that a widget whose
// own signal led here can finish; finders no longer see it. Does nothing for null.
void retireWidget(QWidget *widget);
// Retires every widget of `layout` and removes all its items.
void clearLayout(QLayout *layout);

// A title in the label style over its explanation in the caption style, which wraps.
QVBoxLayout *titleAndDetail(const QString &title, const QString &detail, QWidget *parent, int spacing);

// Text colours every page uses: the label colour at the given opacity.
QColor settingsForeground(const QWidget *widget, double opacity);
QColor settingsSecondary(const QWidget *widget);
QColor settingsTertiary(const QWidget *widget);

}  // namespace Inkbay
