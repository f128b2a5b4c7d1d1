#pragma once

// Collects the tags that a decoder's elements announce while it prerolls (the TAG messages on its
// bus) into the few that the player hands on.

#include <gst/gst.h>

#include "playback/MediaPlayer.h"

class TrackTagReader {
  public:
    TrackTagReader() = default;
    ~TrackTagReader();
    TrackTagReader(const TrackTagReader&) = delete;
    TrackTagReader& operator=(const TrackTagReader&) = delete;

    // Takes in the tags of a TAG message; a tag already known keeps its first value.
    void Add(GstMessage* tagMessage);
    TrackTags Tags() const;

  private:
    GstTagList* tags_ = nullptr;
};
