#include "playback/gst/Mp3Duration.h"

#include <algorithm>
#include <cstring>
#include <functional>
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

// Where a layer III frame's Xing/Info header starts: after the frame's header and side information.
size_t XingOffset(const FrameHeader& h) {
    return 4 + (h.version == 1 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17));
}

// A VBRI header sits at a fixed place in its frame, whatever the frame.
constexpr size_t VbriOffset = 36;

bool HasXingHeader(const unsigned char* frame, const FrameHeader& h) {
    const size_t at = XingOffset(h);
    return at + 4 <= h.frameBytes &&
           (std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0);
}

// A Xing/Info/VBRI frame describes the stream and is silent; decoders skip it.
bool IsInfoFrame(FileReader& file, uint64_t pos, const FrameHeader& h) {
    if (h.layer != 3) return false;
    const unsigned char* frame = file.At(pos, std::min<size_t>(h.frameBytes, 64));
    if (!frame) return false;
    return HasXingHeader(frame, h) ||
           (VbriOffset + 4 <= h.frameBytes && std::memcmp(frame + VbriOffset, "VBRI", 4) == 0);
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

// Encoder delay and padding. GStreamer 1.22's mpegaudioparse marks every Xing/Info frame as not
// to be decoded, whatever follows its header, and mpg123audiodec drops it. It reads the
// LAME-format tag after the fields that the Xing flags announce only when the frame holds the
// tag's 36 bytes and its encoder string starts with "LAME"; it then trims the encoder's delay
// plus 529 samples at the start and everything from sample (frames * samples per frame + 529 -
// padding) on at the end, and shifts its timestamps and duration to match, for playback and
// seeks alike. Every other encoder string (ffmpeg's "Lavc59.37", "Lavf...") is read no further:
// nothing is trimmed. A VBRI frame it reads for its frame count and decodes as audio; its delay
// it skips. So the player trims those, and leaves the tags that start with "LAME" to GStreamer.

// The decoder's own delay, which no header states: 529 samples, as LAME, GStreamer and every
// decoder count it.
constexpr int64_t DecoderDelay = 529;
// The header frame is the stream's first: it is looked for this far after the leading tags.
constexpr uint64_t HeaderFrameReach = FileReader::ProbeBlock;
// A LAME-format tag: the encoder string (9 bytes), fields up to the delay and padding (21), the
// delay and padding (3), more fields up to the CRC (34), and the CRC of all before it in the frame.
constexpr size_t LameTagBytes = 36;
constexpr size_t LameDelayAt = 21;
constexpr size_t LameCrcAt = 34;
// After "VBRI": version (2 bytes), delay (2), quality (2), bytes (4), frames (4), table (8).
constexpr size_t VbriBytes = 26;

uint32_t Be16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be32(const unsigned char* p) { return Be16(p) << 16 | Be16(p + 2); }

// CRC-16 with the polynomial 0x8005, bits reflected, from 0: the LAME tag's own.
uint32_t Crc16(const unsigned char* p, size_t n) {
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// The tag at `tagAt` is one in LAME's format: its CRC holds, or (ffmpeg computes its CRC over
// 190 bytes whatever the frame, so that a mono frame's does not hold) its encoder string is a
// short version string: four letters or digits, then printable characters or NULs.
bool IsLameFormatTag(const unsigned char* frame, size_t tagAt) {
    const unsigned char* tag = frame + tagAt;
    if (Crc16(frame, tagAt + LameCrcAt) == Be16(tag + LameCrcAt)) return true;
    auto letterOrDigit = [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    return std::all_of(tag, tag + 4, letterOrDigit) &&
           std::all_of(tag + 4, tag + 9,
                       [](unsigned char c) { return c == 0 || (c >= 0x20 && c < 0x7F); });
}

// What the header frame `frame` of `h` declares; nullopt when there is nothing for the player to
// trim. `countSamples` counts the stream's samples after the header frame, for a header that
// gives no frame count.
std::optional<Mp3Trim> TrimDeclaredBy(const unsigned char* frame, const FrameHeader& h,
                                      const std::function<std::optional<int64_t>()>& countSamples) {
    int64_t decoded = 0;
    Mp3Trim trim;
    trim.sampleRate = h.sampleRate;
    const size_t xingAt = XingOffset(h);
    if (HasXingHeader(frame, h)) {
        if (xingAt + 8 > h.frameBytes) return std::nullopt;
        const uint32_t flags = Be32(frame + xingAt + 4);
        const size_t framesAt = xingAt + 8;
        const size_t tagAt = framesAt + (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) +
                             (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
        if (tagAt + LameTagBytes > h.frameBytes) return std::nullopt;
        const unsigned char* tag = frame + tagAt;
        if (std::memcmp(tag, "LAME", 4) == 0 || !IsLameFormatTag(frame, tagAt)) return std::nullopt;
        const int64_t delay = tag[LameDelayAt] << 4 | tag[LameDelayAt + 1] >> 4;
        const int64_t padding = (tag[LameDelayAt + 1] & 0x0F) << 8 | tag[LameDelayAt + 2];
        const uint32_t frames = (flags & 1) ? Be32(frame + framesAt) : 0;
        if (frames > 0) {
            decoded = int64_t(frames) * h.samplesPerFrame;
        } else {
            const std::optional<int64_t> counted = countSamples();
            if (!counted) return std::nullopt;
            decoded = *counted;
        }
        trim.startSamples = delay + DecoderDelay;
        trim.endSamples = std::max<int64_t>(padding - DecoderDelay, 0);
    } else if (VbriOffset + 4 + VbriBytes <= h.frameBytes &&
               std::memcmp(frame + VbriOffset, "VBRI", 4) == 0 &&
               Be16(frame + VbriOffset + 4) == 1) {
        // The header frame is decoded too, as silence: it goes with the delay.
        const int64_t delay = Be16(frame + VbriOffset + 6);
        const std::optional<int64_t> counted = countSamples();
        if (!counted) return std::nullopt;
        decoded = h.samplesPerFrame + *counted;
        trim.startSamples = h.samplesPerFrame + delay + DecoderDelay;
    } else {
        return std::nullopt;
    }
    // A tag that claims more than the stream holds is wrong about all of it.
    if (trim.startSamples + trim.endSamples > decoded) return std::nullopt;
    trim.playedSamples = decoded - trim.startSamples - trim.endSamples;
    return trim;
}

}  // namespace

std::optional<Mp3Trim> Mp3TrimOf(FileReader& file) {
    if (!file.Opened() || file.Size() < 4) return std::nullopt;
    file.ReadScattered(true);
    const uint64_t audio = ReadLeadingTags(file).end;
    const uint64_t size = file.Size();
    const uint64_t reach = std::min(size, audio + HeaderFrameReach);
    std::optional<Stream> stream;
    uint64_t pos = audio;
    for (;; ++pos) {
        pos = file.FindSync(pos, reach);
        if (pos + 4 > reach) return std::nullopt;
        if ((stream = LockAt(file, pos, size))) break;
    }
    FrameHeader h;
    const unsigned char* frame = nullptr;
    if (!HeaderAt(file, pos, *stream, h) || h.layer != 3 || !(frame = file.At(pos, h.frameBytes)))
        return std::nullopt;
    // Copied: the count reads on through the same buffer.
    const std::string header(reinterpret_cast<const char*>(frame), h.frameBytes);
    return TrimDeclaredBy(reinterpret_cast<const unsigned char*>(header.data()), h,
                          [&]() -> std::optional<int64_t> {
                              int sampleRate = 0;
                              return CountSamples(file, size, sampleRate);
                          });
}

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
