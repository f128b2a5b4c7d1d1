#include "playback/gst/Mp3Duration.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "playback/gst/FileReader.h"
#include "playback/gst/LeadingTags.h"
#include "playback/gst/LengthLimits.h"

namespace {

// The walk runs inside Open on the main thread: it reads in large blocks, and a file longer than
// this is measured from a few sampled frames when its rate proves constant.
constexpr uint64_t EstimateAbove = 4 * 1024 * 1024;
constexpr int SamplePoints = 5;
// Headers that must follow each other before the stream's kind is taken as found: a pair of
// frame-like bytes in junk or cover art is common.
constexpr int LockFrames = 4;
// Longer than any frame: a free-format frame's length is looked for within this.
constexpr size_t MaxFrameBytes = 8192;
// A file has a tag or two at its end; a long run of them is junk that costs a step each. Past
// this many the walk takes no more for tags: the rest is walked as audio, where only what looks
// like frames adds to the length. (Open refuses a file with more than a few at its front.)
constexpr int MaxTagsAtTheEnd = 64;
// Each 0xFF byte where no frame of the stream starts costs a check (10-20 ns), and junk made of
// them (100 MB of 0xFF bytes) would hold the walk for seconds. Past this many checks the rest is
// taken for junk: the walk ends there, with the frames found so far.
constexpr int MaxFalseSyncs = 1 << 20;

struct FrameHeader {
    int version = 0;  // 1 = MPEG-1, 2 = MPEG-2, 25 = MPEG-2.5
    int layer = 0;
    int sampleRate = 0;
    int samplesPerFrame = 0;
    int channels = 0;
    int bitrateIndex = 0;
    long bitrate = 0;  // bit/s; 0 in free format
    bool padded = false;
    size_t frameBytes = 0;
};

// What every frame of one stream shares. freeBytes is the unpadded frame length of a free-format
// stream (whose headers carry no bitrate), 0 otherwise.
struct Stream {
    int version = 0;
    int layer = 0;
    int sampleRate = 0;
    size_t freeBytes = 0;
};

// Bitrates in kbit/s by [table][index]: MPEG-1 layers I, II, III, then MPEG-2/2.5 layer I, II+III.
constexpr int Bitrates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
};
constexpr int SampleRates[3] = {44100, 48000, 32000};

// Decodes the four header bytes at `p`; false for anything that is not a usable frame header. A
// free-format header (bitrate index 0) is usable once its stream's frame length is known.
bool ParseHeader(const unsigned char* p, size_t freeBytes, FrameHeader& h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    h.bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || h.bitrateIndex == 15 || rateIndex == 3) return false;
    if (h.bitrateIndex == 0 && freeBytes == 0) return false;
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 4 - layerBits;
    const int divisor = h.version == 1 ? 1 : h.version == 2 ? 2 : 4;
    h.sampleRate = SampleRates[rateIndex] / divisor;
    const int table = h.version == 1 ? h.layer - 1 : (h.layer == 1 ? 3 : 4);
    h.bitrate = Bitrates[table][h.bitrateIndex] * 1000L;
    h.padded = (p[2] >> 1) & 1;
    h.channels = ((p[3] >> 6) == 3) ? 1 : 2;
    h.samplesPerFrame = h.layer == 1 ? 384 : (h.layer == 2 || h.version == 1) ? 1152 : 576;
    // A frame is samplesPerFrame / 8 bytes per bit/s of rate; layer I counts in 4-byte slots.
    const size_t slot = h.layer == 1 ? 4 : 1;
    const size_t unpadded =
        h.bitrateIndex == 0
            ? freeBytes
            : size_t(h.samplesPerFrame / 8 / slot * h.bitrate / h.sampleRate) * slot;
    h.frameBytes = unpadded + (h.padded ? slot : 0);
    return h.frameBytes >= 4;
}

bool SameStream(const Stream& s, const FrameHeader& h) {
    return s.version == h.version && s.layer == h.layer && s.sampleRate == h.sampleRate &&
           (h.bitrateIndex == 0) == (s.freeBytes != 0);
}

bool HeaderAt(FileReader& file, uint64_t pos, const Stream& stream, FrameHeader& h) {
    const unsigned char* p = file.At(pos, 4);
    return p && ParseHeader(p, stream.freeBytes, h) && SameStream(stream, h);
}

// A header found after junk is trusted only when the next frame of its stream follows where it
// says, or the audio ends there: a lone 0xFFE pattern inside audio data is common.
bool ConfirmedAt(FileReader& file, uint64_t pos, uint64_t end, const Stream& stream) {
    FrameHeader h, next;
    if (!HeaderAt(file, pos, stream, h)) return false;
    const uint64_t following = pos + h.frameBytes;
    return following == end || (following < end && HeaderAt(file, following, stream, next));
}

// The first confirmed header of `stream` in [pos, end); end when none, or when the checks left
// run out.
uint64_t Resync(FileReader& file, uint64_t pos, uint64_t end, const Stream& stream,
                int& checksLeft) {
    for (;; ++pos) {
        pos = file.FindSync(pos, end);
        if (pos + 4 > end) return pos;
        if (checksLeft-- <= 0) return end;
        if (ConfirmedAt(file, pos, end, stream)) return pos;
    }
}

// A free-format frame's unpadded length: the distance to the next header with the same fixed
// fields. 0 when none follows within a frame's reach.
size_t FreeFrameBytes(FileReader& file, uint64_t pos, uint64_t end) {
    const size_t reach = size_t(std::min<uint64_t>(MaxFrameBytes, end - pos));
    const unsigned char* p = file.At(pos, reach);
    if (!p) return 0;
    const bool layer1 = ((p[1] >> 1) & 3) == 3;
    const size_t padding = ((p[2] >> 1) & 1) ? (layer1 ? 4 : 1) : 0;
    for (size_t at = 16; at + 4 <= reach; ++at) {
        if (p[at] == 0xFF && p[at + 1] == p[1] && (p[at + 2] & 0xFC) == (p[2] & 0xFC))
            return at - padding;
    }
    return 0;
}

// The stream whose frame starts at pos, once LockFrames of its frames follow each other (or
// its frames fill the audio up to `end` exactly).
std::optional<Stream> LockAt(FileReader& file, uint64_t pos, uint64_t end) {
    const unsigned char* p = file.At(pos, 4);
    if (!p) return std::nullopt;
    Stream stream;
    if ((p[2] >> 4) == 0 && (stream.freeBytes = FreeFrameBytes(file, pos, end)) == 0)
        return std::nullopt;
    FrameHeader h;
    if (!ParseHeader(file.At(pos, 4), stream.freeBytes, h)) return std::nullopt;
    stream.version = h.version;
    stream.layer = h.layer;
    stream.sampleRate = h.sampleRate;
    uint64_t at = pos;
    for (int frames = 0; frames < LockFrames; ++frames) {
        if (!HeaderAt(file, at, stream, h)) return std::nullopt;
        at += h.frameBytes;
        if (at == end) break;
        if (at > end) return std::nullopt;
    }
    return stream;
}

// A Xing/Info/VBRI frame describes the stream and is silent; decoders skip it.
bool IsInfoFrame(FileReader& file, uint64_t pos, const FrameHeader& h) {
    if (h.layer != 3) return false;
    const unsigned char* frame = file.At(pos, std::min<size_t>(h.frameBytes, 64));
    if (!frame) return false;
    const size_t sideInfo =
        h.version == 1 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17);
    const unsigned char* tag = frame + 4 + sideInfo;
    if (4 + sideInfo + 4 <= h.frameBytes &&
        (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0))
        return true;
    return 36 + 4 <= h.frameBytes && std::memcmp(frame + 36, "VBRI", 4) == 0;
}

// Where the audio ends: before the tags at the end (ID3v1, APEv2, Lyrics3, an appended ID3v2.4),
// so that the last frame counts. Each tag is read from the end back, in one step.
uint64_t AudioEnd(FileReader& file, uint64_t start, uint64_t size) {
    uint64_t end = size;
    for (int tags = 0; tags < MaxTagsAtTheEnd && end > start; ++tags) {
        const uint64_t room = end - start;
        // The last `back` bytes before `end`, when they start with `text`.
        auto endsWith = [&](uint64_t back, const char* text) -> const unsigned char* {
            const unsigned char* p = back <= room ? file.Before(end, back) : nullptr;
            return p && std::memcmp(p, text, std::strlen(text)) == 0 ? p : nullptr;
        };
        uint64_t tagBytes = 0;
        if (endsWith(128, "TAG")) {
            tagBytes = 128;
        } else if (const unsigned char* ape = endsWith(32, "APETAGEX")) {
            const uint32_t body = ape[12] | ape[13] << 8 | ape[14] << 16 | uint32_t(ape[15]) << 24;
            tagBytes = uint64_t(body) + ((ape[23] & 0x80) ? 32 : 0);
        } else if (const unsigned char* footer = endsWith(10, "3DI")) {
            tagBytes = 20 + uint64_t(Id3v2Size(footer + 6));
        } else if (const unsigned char* lyrics = endsWith(15, "")) {
            // Lyrics3 v2 ends with its size in six digits and "LYRICS200".
            if (std::memcmp(lyrics + 6, "LYRICS200", 9) == 0 &&
                std::all_of(lyrics, lyrics + 6,
                            [](unsigned char c) { return c >= '0' && c <= '9'; }))
                tagBytes = 15 + std::stoull(std::string(lyrics, lyrics + 6));
        }
        if (tagBytes == 0 || tagBytes > room) break;
        end -= tagBytes;
    }
    return end;
}

// A constant-rate stream's sample count from its frame length and the audio's size, right to
// within one frame (rounded up: never shorter than what plays); nullopt unless frames sampled
// across the file all have the first frame's bitrate.
std::optional<int64_t> ConstantRateSamples(FileReader& file, uint64_t start, uint64_t end,
                                           const Stream& stream, const FrameHeader& first) {
    if (stream.freeBytes != 0 || end - start < EstimateAbove) return std::nullopt;
    bool anyPadded = first.padded;
    for (int point = 1; point <= SamplePoints; ++point) {
        const uint64_t from = start + (end - start) / (SamplePoints + 1) * point;
        const uint64_t until = std::min(end, from + FileReader::ProbeBlock);
        bool found = false;
        for (uint64_t pos = file.FindSync(from, until); !found && pos + 4 <= until;
             pos = file.FindSync(pos + 1, until)) {
            uint64_t at = pos;
            int frames = 0;
            FrameHeader h;
            for (; frames < LockFrames && HeaderAt(file, at, stream, h) &&
                   h.bitrateIndex == first.bitrateIndex;
                 ++frames) {
                anyPadded = anyPadded || h.padded;
                at += h.frameBytes;
            }
            found = frames == LockFrames;
        }
        if (!found) return std::nullopt;
    }
    // Padded frames keep the stream at its exact bitrate; a stream that never pads is made of
    // unpadded frames only.
    const unsigned __int128 bytes = end - start;
    unsigned __int128 frames;
    if (anyPadded) {
        const unsigned __int128 perFrame =
            unsigned(first.samplesPerFrame) * unsigned(first.bitrate);
        frames = (bytes * 8 * unsigned(first.sampleRate) + perFrame - 1) / perFrame;
    } else {
        frames = (bytes + first.frameBytes - 1) / first.frameBytes;
    }
    return int64_t(frames) * first.samplesPerFrame;
}

// Counts the samples of every frame of the stream found first; nullopt when no stream is found
// or the file cannot be read through.
std::optional<int64_t> CountSamples(FileReader& file, uint64_t size, int& sampleRate) {
    file.ReadScattered(true);
    uint64_t pos = ReadLeadingTags(file).end;
    const uint64_t end = AudioEnd(file, pos, size);
    int checksLeft = MaxFalseSyncs;
    std::optional<Stream> stream;
    for (;; ++pos) {
        pos = file.FindSync(pos, end);
        if (pos + 4 > end || checksLeft-- <= 0) return std::nullopt;
        if ((stream = LockAt(file, pos, end))) break;
    }
    sampleRate = stream->sampleRate;
    FrameHeader h;
    HeaderAt(file, pos, *stream, h);
    if (IsInfoFrame(file, pos, h)) {
        pos += h.frameBytes;
        if (!HeaderAt(file, pos, *stream, h)) pos = Resync(file, pos, end, *stream, checksLeft);
    }
    if (pos < end && HeaderAt(file, pos, *stream, h)) {
        if (const std::optional<int64_t> estimate = ConstantRateSamples(file, pos, end, *stream, h))
            return estimate;
    }
    file.ReadScattered(false);
    int64_t samples = 0;
    while (pos + 4 <= end) {
        if (HeaderAt(file, pos, *stream, h)) {
            samples += h.samplesPerFrame;
            pos += h.frameBytes;
        } else {
            if (file.Failed()) break;
            pos = Resync(file, pos + 1, end, *stream, checksLeft);
        }
    }
    if (file.Failed()) return std::nullopt;
    return samples;
}

}  // namespace

std::optional<int32_t> Mp3DurationMs(const std::string& path) {
    FileReader file(path);
    return Mp3DurationMs(file);
}

std::optional<int32_t> Mp3DurationMs(FileReader& file) {
    if (!file.Opened() || file.Size() < 4) return std::nullopt;
    int sampleRate = 0;
    const std::optional<int64_t> samples = CountSamples(file, file.Size(), sampleRate);
    if (!samples || sampleRate <= 0) return std::nullopt;
    return SaturatingMs(uint64_t(*samples), uint64_t(sampleRate));
}
