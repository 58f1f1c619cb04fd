#pragma once

#include "Inkbay/Design/ControlFeedback.h"

#include <QAbstractButton>

namespace Inkbay {

// The round glass button over a visible photo that deletes it. Its help names the undo key as this
// system writes it.
class PhotoDeleteControl : public QAbstractButton {
    Q_OBJECT
public:
    explicit PhotoDeleteControl(QWidget *parent = nullptr);

    qsizetype index() const { return m_index; }
    // The photo it deletes: its character index and its file name (attachments are values, so the
    // name tells whether the photo at the index is still the same one).
    void setPhoto(qsizetype index, const QString &fileName);
    QString photoFileName() const { return m_fileName; }
    bool isHovered() const { return m_feedback->state().hovered; }
    const ControlFeedback &feedback() const { return *m_feedback; }

    static QString toolTipText();
    static QString helpText();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qsizetype m_index = -1;
    QString m_fileName;
    ControlFeedback *m_feedback;
};

}  // namespace Inkbay
