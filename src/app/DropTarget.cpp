#include "app/DropTarget.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include "app/OutsideFileCheck.h"
#include "app/OutsideFiles.h"

DropTarget::DropTarget(QWidget& window, OutsideFileCheck& check) : check_(check) {
    window.setAcceptDrops(true);
    window.installEventFilter(this);
}

bool DropTarget::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::DragEnter && event->type() != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    const QMimeData* data = drop->mimeData();
    if (!data->hasUrls()) return true;
    drop->acceptProposedAction();
    // The files come from the event loop once checked: the drag source gets its answer first.
    if (event->type() == QEvent::Drop)
        check_.Check(NamesOfDrop(data->data(QStringLiteral("text/uri-list"))));
    return true;
}
