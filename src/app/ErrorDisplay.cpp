#include "app/ErrorDisplay.h"

#include <QMessageBox>

#include "app/AppTitle.h"

void MessageBoxErrorDisplay::ShowError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, caption_, ErrorText(message), QMessageBox::Ok, owner_);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
