#include "playback/gst/LeadingTags.h"

#include <cstdio>
#include <cstring>

namespace {

// What the decoder is given to read, so that its preroll stays far below a stall a person
// notices. Measured as the first Open of its kind in a process (the costliest: the tag's memory
// is fresh), in CPU time on a shared 2-core machine (a person waits longer when it is busy):
// - pictures cost their size: 9 MB 80 ms, 16 MB 140 ms, 20 MB 170 ms, 41 MB 330 ms;
// - text is copied by every element it passes: 256 KB 22 ms, 1 MB 60 ms, 8 MB 390 ms (1.4 s
//   and more on the window);
// - each frame and each tag costs on its own: 16 MB of tiny frames 1.3 s, of tiny pictures
//   more than the decoder's 5 s; 64 tags in a row 70 ms (each gets a demuxer of its own), and
//   100 MB of them hold the decoder for its 5 s and gigabytes.
// Cover art of several MB is common; a few dozen frames and one or two tags are what taggers
// write.
constexpr int MostTags = 16;
constexpr uint64_t MostBytes = 16 << 20;
constexpr uint64_t MostFrames = 1024;
constexpr uint64_t MostTextBytes = 256 << 10;

constexpr size_t HeaderBytes = 10;
constexpr unsigned char Unsynchronised = 0x80;
constexpr unsigned char ExtendedHeader = 0x40;
constexpr unsigned char Footer = 0x10;

bool IsText(const unsigned char* id, size_t idBytes) {
    return id[0] == 'T' || id[0] == 'W' || std::memcmp(id, "COMM", idBytes) == 0;
}

// Counts the frames of the tag whose frames occupy [pos, end), as GStreamer walks them: up to
// the first empty id (padding follows) or a frame longer than what is left.
void CountFrames(FileReader& file, uint64_t pos, uint64_t end, int version, LeadingTags& tags) {
    const size_t idBytes = version == 2 ? 3 : 4;
    const size_t frameHeaderBytes = version == 2 ? 6 : 10;
    while (end - pos > frameHeaderBytes && tags.frames <= MostFrames) {
        const unsigned char* h = file.At(pos, frameHeaderBytes);
        if (!h || h[0] == 0) return;
        const uint64_t size = version == 2   ? uint64_t(h[3]) << 16 | h[4] << 8 | h[5]
                              : version == 3 ? uint64_t(h[4]) << 24 | h[5] << 16 | h[6] << 8 | h[7]
                                             : Id3v2Size(h + 4);
        pos += frameHeaderBytes;
        if (size > end - pos) return;
        ++tags.frames;
        if (IsText(h, idBytes)) tags.textBytes += size;
        pos += size;
    }
}

}  // namespace

uint32_t Id3v2Size(const unsigned char* p) {
    if ((p[0] | p[1] | p[2] | p[3]) & 0x80)
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return uint32_t(p[0]) << 21 | uint32_t(p[1]) << 14 | uint32_t(p[2]) << 7 | p[3];
}

LeadingTags ReadLeadingTags(FileReader& file) {
    LeadingTags tags;
    while (tags.count <= MostTags) {
        const unsigned char* h = file.At(tags.end, HeaderBytes);
        if (!h || std::memcmp(h, "ID3", 3) != 0) break;
        const int version = h[3];
        const unsigned char flags = h[5];
        const uint64_t body = Id3v2Size(h + 6);
        const uint64_t start = tags.end + HeaderBytes;
        // Only ID3v2.4 has a footer.
        tags.end = start + body + (version == 4 && (flags & Footer) ? HeaderBytes : 0);
        ++tags.count;
        // GStreamer reads versions 2.2 to 2.4, revision 0, and leaves the others unread.
        if (version < 2 || version > 4 || h[4] != 0) continue;
        if (version < 4 && (flags & Unsynchronised)) {
            tags.textBytes += body;
            continue;
        }
        uint64_t frames = start;
        if (flags & ExtendedHeader) {
            const unsigned char* extended = file.At(start, 4);
            const uint64_t extendedBytes = extended ? Id3v2Size(extended) : 0;
            // GStreamer takes no frames from a tag whose extended header does not fit it.
            if (extendedBytes < 6 || extendedBytes > body) continue;
            frames += extendedBytes;
        }
        CountFrames(file, frames, start + body, version, tags);
    }
    return tags;
}

std::string TooMuchToRead(const LeadingTags& tags) {
    char text[160] = "";
    if (tags.count > MostTags)
        std::snprintf(text, sizeof text,
                      "The file starts with more than %d tags, more than this player reads.",
                      MostTags);
    else if (tags.end > MostBytes)
        std::snprintf(text, sizeof text,
                      "The file's tags take %llu MB, more than this player reads (%llu MB).",
                      (unsigned long long)((tags.end + (1 << 20) - 1) >> 20),
                      (unsigned long long)(MostBytes >> 20));
    else if (tags.frames > MostFrames)
        std::snprintf(text, sizeof text,
                      "The file's tags hold more than %llu fields, more than this player reads.",
                      (unsigned long long)MostFrames);
    else if (tags.textBytes > MostTextBytes)
        std::snprintf(text, sizeof text,
                      "The file's tags hold %llu KB of text, more than this player reads (%llu "
                      "KB).",
                      (unsigned long long)((tags.textBytes + 1023) >> 10),
                      (unsigned long long)(MostTextBytes >> 10));
    return text;
}
