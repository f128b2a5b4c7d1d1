/*
 * Words error messages and shows them in a box that holds its caller until it is dismissed.
 */
#include "app/ErrorDisplay.h"

#include <QMessageBox>

QString ErrorText(const QString& message) {
    // "failed" becomes "failed.", while "failed (5)" stays, since ")" has a lower code than ".".
    if (!message.isEmpty() && message.back().unicode() > u'.') return message + u'.';
    return message;
}

QString OpenErrorText(const QString& fileName, const QString& message) {
    return fileName.isEmpty() ? message : fileName + QStringLiteral(": ") + message;
}

void MessageBoxErrorDisplay::ShowError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, caption_, ErrorText(message), QMessageBox::Ok, owner_);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
