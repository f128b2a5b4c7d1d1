#include "playback/gst/TrackTagReader.h"

namespace {

std::string Text(const GstTagList* tags, const char* tag, guint index = 0) {
    const gchar* value = nullptr;
    if (!tags || !gst_tag_list_peek_string_index(tags, tag, index, &value) || !value) return {};
    return value;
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
    for (guint index = 0; index < artists; ++index) {
        std::string artist = Text(tags_, GST_TAG_ARTIST, index);
        if (!artist.empty()) found.artists.push_back(std::move(artist));
    }
    return found;
}
