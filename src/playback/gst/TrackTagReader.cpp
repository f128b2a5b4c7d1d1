#include "playback/gst/TrackTagReader.h"

#include <algorithm>
#include <cstring>

namespace {

// Tags go on to the desktop's controls, which show a line or two of them: a file's tag of
// megabytes is cut here, at a character's boundary.
constexpr size_t MaxTagBytes = 1024;
constexpr guint MaxArtists = 16;

std::string Text(const GstTagList* tags, const char* tag, guint index = 0) {
    const gchar* value = nullptr;
    if (!tags || !gst_tag_list_peek_string_index(tags, tag, index, &value) || !value) return {};
    size_t length = strnlen(value, MaxTagBytes + 1);
    if (length > MaxTagBytes) {
        length = MaxTagBytes;
        // GStreamer's tag strings are UTF-8: step back over a character's continuation bytes.
        while (length > 0 && (static_cast<unsigned char>(value[length]) & 0xC0) == 0x80) --length;
    }
    return std::string(value, length);
}

}  // namespace

TrackTagReader::~TrackTagReader() {
    if (tags_) gst_tag_list_unref(tags_);
}

void TrackTagReader::Add(GstMessage* tagMessage) {
    GstTagList* tags = nullptr;
    gst_message_parse_tag(tagMessage, &tags);
    if (!tags) return;
    if (!tags_) tags_ = gst_tag_list_new_empty();
    gst_tag_list_insert(tags_, tags, GST_TAG_MERGE_KEEP);
    gst_tag_list_unref(tags);
}

TrackTags TrackTagReader::Tags() const {
    TrackTags found{Text(tags_, GST_TAG_TITLE), {}, Text(tags_, GST_TAG_ALBUM)};
    const guint artists = tags_ ? gst_tag_list_get_tag_size(tags_, GST_TAG_ARTIST) : 0;
    for (guint index = 0; index < std::min(artists, MaxArtists); ++index) {
        std::string artist = Text(tags_, GST_TAG_ARTIST, index);
        if (!artist.empty()) found.artists.push_back(std::move(artist));
    }
    return found;
}
