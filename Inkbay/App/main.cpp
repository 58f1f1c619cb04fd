#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillnest"));
    QApplication::setOrganizationName(QStringLiteral("Quillnest"));
    QApplication::setQuitOnLastWindowClosed(false);
    return 0;
}
