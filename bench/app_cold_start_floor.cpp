// What any program of this toolkit pays for a start: an application object and one window that draws
// a line of text, quitting at its first paint. Printed beside the cold start as information only; the
// cold start's ratio is taken against the bare database read.
#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {
class Window final : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Quillnest"));
        if (!m_painted) {
            m_painted = true;
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    }

private:
    bool m_painted = false;
};
}  // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    Window window;
    window.resize(340, 560);
    window.show();
    return application.exec();
}
