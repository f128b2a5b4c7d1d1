/*
 * Serves local files to GStreamer as a source element whose reads can be delayed or held. A URI
 * sets the location, start opens the file and decides whether it counts as slow, fill reads one
 * block at a time, and stop closes it. The fixtures functions at the end change shared settings
 * while reads may be waiting on another thread, so a mutex guards those settings and a condition
 * variable wakes held reads. UseSlowFileSource has to register the element before GStreamer can
 * choose it.
 */
#include "SlowFileSource.h"

#include <fcntl.h>
#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

std::mutex controlMutex;
std::condition_variable released;
std::string slowSuffix;
int slowDelayMs = 0;
bool readsHeld = false;
// Atomic because it is counted and read without controlMutex.
std::atomic<int> slowReadsStarted{0};

struct SlowFile {
    // Must stay first: GObject takes a pointer to the element as one to its parent, and the casts
    // here rely on that.
    GstBaseSrc parent;
    // Owned by the element and allocated by GLib; null until a URI is set.
    gchar* location;
    int fd;
    // Fixed at start, so a new suffix does not change a file already open.
    bool slow;
};
struct SlowFileClass {
    GstBaseSrcClass parent_class;
};

void slow_file_uri_handler_init(gpointer iface, gpointer);

G_DEFINE_TYPE_WITH_CODE(SlowFile, slow_file, GST_TYPE_BASE_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, slow_file_uri_handler_init))

GstStaticPadTemplate anySource =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

bool IsSlow(const std::string& path) {
    std::lock_guard lock(controlMutex);
    // An empty suffix matches nothing. The size check keeps the subtraction from wrapping: for
    // "/t/ab.wav" and "b.wav", the comparison starts at 9 - 5 = 4.
    return !slowSuffix.empty() && path.size() >= slowSuffix.size() &&
           path.compare(path.size() - slowSuffix.size(), slowSuffix.size(), slowSuffix) == 0;
}

void WaitLikeTheDisk() {
    // Counted before the wait, so a test can see a read that is still blocked.
    ++slowReadsStarted;
    std::unique_lock lock(controlMutex);
    // The condition stays false so that a notify from HoldReads cannot cut the delay short. The
    // wait gives up the mutex, so the settings can change meanwhile.
    released.wait_for(lock, std::chrono::milliseconds(slowDelayMs), [] { return false; });
    // A held read stays here without a time limit until HoldReads(false).
    released.wait(lock, [] { return !readsHeld; });
}

gboolean SlowFileStart(GstBaseSrc* base) {
    auto* self = reinterpret_cast<SlowFile*>(base);
    // A missing location takes the same error path as a file that cannot be opened.
    self->fd = self->location ? open(self->location, O_RDONLY | O_CLOEXEC) : -1;
    if (self->fd < 0) {
        GST_ELEMENT_ERROR(base, RESOURCE, NOT_FOUND, ("Resource not found."), (nullptr));
        return FALSE;
    }
    self->slow = IsSlow(self->location);
    return TRUE;
}

gboolean SlowFileStop(GstBaseSrc* base) {
    auto* self = reinterpret_cast<SlowFile*>(base);
    if (self->fd >= 0) close(self->fd);
    self->fd = -1;
    return TRUE;
}

gboolean SlowFileSize(GstBaseSrc* base, guint64* size) {
    struct stat status {};
    if (fstat(reinterpret_cast<SlowFile*>(base)->fd, &status) != 0) return FALSE;
    *size = guint64(status.st_size);
    return TRUE;
}

// pread takes the offset with each call, so no file position has to be moved.
gboolean SlowFileSeekable(GstBaseSrc*) { return TRUE; }

GstFlowReturn SlowFileFill(GstBaseSrc* base, guint64 offset, guint length, GstBuffer* buffer) {
    auto* self = reinterpret_cast<SlowFile*>(base);
    if (self->slow) WaitLikeTheDisk();
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    const ssize_t got = pread(self->fd, map.data, length, off_t(offset));
    gst_buffer_unmap(buffer, &map);
    if (got < 0) {
        GST_ELEMENT_ERROR(base, RESOURCE, READ, ("Could not read from resource."), (nullptr));
        return GST_FLOW_ERROR;
    }
    if (got == 0) return GST_FLOW_EOS;
    // The last block is usually short: with 4096 bytes asked and 1000 left, the buffer shrinks to
    // 1000 and its end offset is offset + 1000.
    gst_buffer_resize(buffer, 0, got);
    GST_BUFFER_OFFSET(buffer) = offset;
    GST_BUFFER_OFFSET_END(buffer) = offset + guint64(got);
    return GST_FLOW_OK;
}

void SlowFileFinalize(GObject* object) {
    g_free(reinterpret_cast<SlowFile*>(object)->location);
    // Comes last, since the parent's finalize ends the object.
    G_OBJECT_CLASS(slow_file_parent_class)->finalize(object);
}

void slow_file_class_init(SlowFileClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = SlowFileFinalize;
    gst_element_class_add_static_pad_template(GST_ELEMENT_CLASS(klass), &anySource);
    gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "Slow file", "Source/File",
                                          "Reads a file as a slow disk would", "svirac tests");
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    base->start = SlowFileStart;
    base->stop = SlowFileStop;
    base->get_size = SlowFileSize;
    base->is_seekable = SlowFileSeekable;
    base->fill = SlowFileFill;
}

void slow_file_init(SlowFile* self) {
    self->location = nullptr;
    self->fd = -1;
    self->slow = false;
    // Makes the offsets passed to fill count bytes, as pread needs.
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_BYTES);
}

GstURIType SlowFileUriType(GType) { return GST_URI_SRC; }

const gchar* const* SlowFileProtocols(GType) {
    static const gchar* protocols[] = {"file", nullptr};
    return protocols;
}

gchar* SlowFileGetUri(GstURIHandler* handler) {
    const gchar* location = reinterpret_cast<SlowFile*>(handler)->location;
    return location ? gst_filename_to_uri(location, nullptr) : nullptr;
}

gboolean SlowFileSetUri(GstURIHandler* handler, const gchar* uri, GError** error) {
    // Converted before the old location is freed, so a bad URI leaves the element as it was, with
    // the reason in error.
    gchar* location = g_filename_from_uri(uri, nullptr, error);
    if (!location) return FALSE;
    auto* self = reinterpret_cast<SlowFile*>(handler);
    g_free(self->location);
    self->location = location;
    return TRUE;
}

void slow_file_uri_handler_init(gpointer iface, gpointer) {
    auto* handler = static_cast<GstURIHandlerInterface*>(iface);
    handler->get_type = SlowFileUriType;
    handler->get_protocols = SlowFileProtocols;
    handler->get_uri = SlowFileGetUri;
    handler->set_uri = SlowFileSetUri;
}

}  // namespace

namespace fixtures {

void UseSlowFileSource(bool used) {
    static std::once_flag once;
    // Registration happens once, while the rank below is set on each call.
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        gst_element_register(nullptr, "sviracslowfile", GST_RANK_NONE, slow_file_get_type());
    });
    GstElementFactory* factory = gst_element_factory_find("sviracslowfile");
    // The higher rank puts this element ahead of GStreamer's own file source for file URIs;
    // GST_RANK_NONE puts it behind again.
    gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory),
                                used ? GST_RANK_PRIMARY + 100 : GST_RANK_NONE);
    gst_object_unref(factory);
}

// The suffix counts for files started afterwards, but a new delay also reaches the next read of a
// file already slow.
void SlowReadsOf(const std::string& suffix, int delayMs) {
    std::lock_guard lock(controlMutex);
    slowSuffix = suffix;
    slowDelayMs = delayMs;
}

void HoldReads(bool held) {
    {
        std::lock_guard lock(controlMutex);
        readsHeld = held;
    }
    // Sent after the lock is released, so a woken read can take it at once; if reads are still
    // held, it goes back to waiting.
    released.notify_all();
}

// Nothing resets this count, so a test compares two readings.
int SlowReadsStarted() { return slowReadsStarted; }

}  // namespace fixtures
