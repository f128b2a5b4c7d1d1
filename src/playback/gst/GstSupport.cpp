/*
 * Translates GStreamer's failures into EMCIDeviceError and starts the library once per process.
 * EnsureGstInitialised comes first: it also registers the debug category, without which LogFailure
 * drops its message. Failures leave as exceptions, except in WaitForState, which returns false.
 */
#include "playback/gst/GstSupport.h"

#include <mutex>
#include <string>

GST_DEBUG_CATEGORY_STATIC(svirac_debug);
#define GST_CAT_DEFAULT svirac_debug

namespace gstsupport {

// Either pointer may be null; a null or empty message becomes the generic text.
EMCIDeviceError ErrorFromGError(const GError* error, const gchar* debug) {
    return EMCIDeviceError(
        error && error->message && *error->message ? error->message : "Unknown error code",
        debug ? debug : "");
}

EMCIDeviceError ErrorFromMessage(GstMessage* message) {
    // The parse call fills both with copies the caller owns; the g_auto types free them on return.
    g_autoptr(GError) error = nullptr;
    g_autofree gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    return ErrorFromGError(error, debug);
}

void EnsureGstInitialised() {
    static std::once_flag once;
    // Static because the start is tried only once: after a failure, each later call finds the text
    // here and throws again.
    static std::string failure;
    std::call_once(once, [] {
        // ID3 text in an 8-bit code page carries no word of which one: read it as Central
        // European (windows-1250) unless the user has chosen otherwise.
        if (!g_getenv("GST_ID3_TAG_ENCODING") && !g_getenv("GST_TAG_ENCODING"))
            g_setenv("GST_ID3_TAG_ENCODING", "windows-1250", FALSE);
        g_autoptr(GError) error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error))
            failure = error && error->message ? error->message : "GStreamer failed to start.";
        else
            GST_DEBUG_CATEGORY_INIT(svirac_debug, "svirac", 0, "svirac's player");
    });
    if (!failure.empty()) throw EMCIDeviceError(failure);
}

void LogFailure(const char* what, const EMCIDeviceError& error) {
    if (!svirac_debug) return;  // GStreamer never started
    GST_WARNING("%s: %s%s%s", what, error.what(), error.Detail().empty() ? "" : "\n",
                error.Detail().c_str());
}

bool WaitForState(GstElement* element, GstClockTime timeout) {
    // ASYNC (timed out) and NO_PREROLL (a live source) also give false, not only FAILURE.
    return gst_element_get_state(element, nullptr, nullptr, timeout) == GST_STATE_CHANGE_SUCCESS;
}

GstElement* AddElement(GstElement* bin, const char* factory) {
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (!element)
        throw EMCIDeviceError(std::string("The GStreamer element \"") + factory +
                              "\" is not installed.");
    // The bin takes over the new element's floating reference, so callers get a borrowed pointer
    // and must not unref it.
    gst_bin_add(GST_BIN(bin), element);
    return element;
}

}  // namespace gstsupport
