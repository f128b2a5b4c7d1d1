#pragma once

#include <cstdint>
#include <string>

#include "playback/gst/FileReader.h"

// The ID3v2 tags at the front of a file, walked by their headers and their frames' headers, as
// GStreamer reads them. GStreamer takes such tags off any file before it looks at what follows,
// parses each one whole and hands its text on from element to element, all before the decoder
// is ready to play: what it costs grows with the tags' size, their text, their frames and their
// number, while Open waits. The walk reads only headers, in a few small reads.
struct LeadingTags {
    // Where what follows the tags starts; 0 when the file starts with none.
    uint64_t end = 0;
    // The tags walked; one more than MostTags when more follow (the walk stops there).
    int count = 0;
    // Frames in them, counted up to one more than MostFrames.
    uint64_t frames = 0;
    // Bytes of the frames that GStreamer turns into text (titles, comments, links). An
    // unsynchronised ID3v2.2 or 2.3 tag, whose frames can only be found once the whole tag is
    // decoded, counts here whole.
    uint64_t textBytes = 0;
};

LeadingTags ReadLeadingTags(FileReader& file);

// Why the decoder should not be given a file that starts with these tags (a sentence for the
// user); empty when it may.
std::string TooMuchToRead(const LeadingTags& tags);

// A 28-bit size of an ID3v2 header, 7 bits a byte; one whose bytes are not all below 0x80 is
// read as a plain 32-bit number, as GStreamer reads it.
uint32_t Id3v2Size(const unsigned char* p);
