// The reference for start-up and memory: the bare reference window.
#include "ReferenceWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ReferenceWindow window;
    window.show();
    return app.exec();
}
