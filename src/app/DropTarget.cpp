/*
 * Accepts drags that carry URIs over the window and passes the dropped files to the face. One
 * filter handles both events, since a drop only comes after its DragEnter was accepted.
 */
#include "app/DropTarget.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include "app/OutsideFiles.h"
#include "app/WindowFace.h"

DropTarget::DropTarget(QWidget& window, WindowFace& face) : face_(face) {
    window.setAcceptDrops(true);
    window.installEventFilter(this);
}

bool DropTarget::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::DragEnter && event->type() != QEvent::Drop) return false;
    // QDragEnterEvent derives from QDropEvent, so one cast serves both events.
    auto* drop = static_cast<QDropEvent*>(event);
    const QMimeData* data = drop->mimeData();
    if (!data->hasUrls()) return true;
    drop->acceptProposedAction();
    if (event->type() == QEvent::Drop) {
        // From the event loop: the drag source gets its answer before a track is opened.
        QMetaObject::invokeMethod(
            this,
            [this, files = FilesOfDrop(data->data(QStringLiteral("text/uri-list")))] {
                face_.OpenFiles(files);
            },
            Qt::QueuedConnection);
    }
    return true;
}
