#include "app/ErrorDisplay.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>

#include "app/AppTitle.h"

void MessageBoxErrorDisplay::ShowError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, caption_, ErrorText(message), QMessageBox::Ok, owner_);
    // The box keeps the main window disabled and runs a loop of its own, as a modal box does,
    // but it is not made modal: Qt drops a window manager's close request for a window that a
    // modal one blocks, and closing the main window must end the program even while a box is up.
    // Ending the program ends this loop as well.
    QPointer<QWidget> owner(owner_);
    const bool ownerWasEnabled = owner && owner->isEnabled();
    if (owner) owner->setEnabled(false);
    box.setWindowModality(Qt::NonModal);  // a message box makes itself modal
    box.setEnabled(true);                 // a window of its own: enabled although its owner is not
    QEventLoop loop;
    QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
    box.show();
    box.activateWindow();
    loop.exec();
    if (owner && ownerWasEnabled) owner->setEnabled(true);
}
