// The reference window of the start-up and memory figures: the main window's size and place,
// one button that quits, and nothing else.
#pragma once

#include <QApplication>
#include <QPushButton>
#include <QWidget>

class ReferenceWindow : public QWidget {
public:
    ReferenceWindow() {
        move(192, 122);
        resize(271, 460);
        button_.setGeometry(152, 416, 97, 25);
        QObject::connect(&button_, &QPushButton::clicked, qApp, &QApplication::quit);
    }

private:
    QPushButton button_{QStringLiteral("Izadji"), this};
};
