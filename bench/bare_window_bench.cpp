// The reference for start-up and memory: a bare Qt Widgets window of the main window's size and
// place with one button, and nothing else.
#include <QApplication>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.move(192, 122);
    window.resize(271, 460);
    QPushButton button(QStringLiteral("Izadji"), &window);
    button.setGeometry(152, 416, 97, 25);
    QObject::connect(&button, &QPushButton::clicked, &app, &QApplication::quit);
    window.show();
    return app.exec();
}
