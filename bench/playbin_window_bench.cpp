// The floor for memory while playing: the reference window that also plays one file through
// playbin to the default output, and does nothing else.
// Usage: playbin_window_bench FILE
#include <gst/gst.h>

#include "ReferenceWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) return 2;
    ReferenceWindow window;
    window.show();

    gst_init(nullptr, nullptr);
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin) return 1;
    gchar* uri = gst_filename_to_uri(argv[1], nullptr);
    g_object_set(playbin, "uri", uri, nullptr);
    g_free(uri);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    const int result = app.exec();
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);
    return result;
}
