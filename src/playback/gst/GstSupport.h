#pragma once

// Small pieces that every part of the GStreamer player shares: reference holders, the
// GError-to-EMCIDeviceError rule and GStreamer's one-time start.

#include <gst/gst.h>

#include <memory>

#include "playback/MediaPlayer.h"

namespace gstsupport {

struct ObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
template <typename T>
using GstPtr = std::unique_ptr<T, ObjectUnref>;

struct MessageUnref {
    void operator()(GstMessage* message) const { gst_message_unref(message); }
};
using MessagePtr = std::unique_ptr<GstMessage, MessageUnref>;

struct CapsUnref {
    void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;

// GStreamer's text for the error is the user's message; the debug string is only detail.
EMCIDeviceError ErrorFromGError(const GError* error, const gchar* debug = nullptr);
EMCIDeviceError ErrorFromMessage(GstMessage* message);

// Starts GStreamer once per process; throws EMCIDeviceError when it cannot start.
void EnsureGstInitialised();

// Writes why something failed to GStreamer's debug log, in the "svirac" category (seen with
// GST_DEBUG=svirac:3): the user's message and GStreamer's detail, which the user never sees.
void LogFailure(const char* what, const EMCIDeviceError& error);

// Waits for `element`'s pending state change; false when it failed or took longer than `timeout`.
bool WaitForState(GstElement* element, GstClockTime timeout);

// An element made by name and added to `bin` at once (the bin owns it, even if a later element
// is missing); throws EMCIDeviceError naming a missing plugin element.
GstElement* AddElement(GstElement* bin, const char* factory);

}  // namespace gstsupport
