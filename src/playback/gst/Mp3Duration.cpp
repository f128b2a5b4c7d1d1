#include "playback/gst/Mp3Duration.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

struct FrameHeader {
    int version = 0;  // 1 = MPEG-1, 2 = MPEG-2, 25 = MPEG-2.5
    int layer = 0;
    int sampleRate = 0;
    int samplesPerFrame = 0;
    int channels = 0;
    size_t frameBytes = 0;
};

// Bitrates in kbit/s by [table][index]: MPEG-1 layers I, II, III, then MPEG-2/2.5 layer I, II+III.
constexpr int kBitrates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
};
constexpr int kSampleRates[3] = {44100, 48000, 32000};

// Decodes the four header bytes at `p`; false for anything that is not a usable frame header
// (free-format frames carry no length and are not supported).
bool ParseHeader(const unsigned char* p, FrameHeader& h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3)
        return false;
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 4 - layerBits;
    const int divisor = h.version == 1 ? 1 : h.version == 2 ? 2 : 4;
    h.sampleRate = kSampleRates[rateIndex] / divisor;
    const int table = h.version == 1 ? h.layer - 1 : (h.layer == 1 ? 3 : 4);
    const long bitrate = kBitrates[table][bitrateIndex] * 1000L;
    const int padding = (p[2] >> 1) & 1;
    h.channels = ((p[3] >> 6) == 3) ? 1 : 2;
    if (h.layer == 1) {
        h.samplesPerFrame = 384;
        h.frameBytes = static_cast<size_t>((12 * bitrate / h.sampleRate + padding) * 4);
    } else if (h.layer == 2 || h.version == 1) {
        h.samplesPerFrame = 1152;
        h.frameBytes = static_cast<size_t>(144 * bitrate / h.sampleRate + padding);
    } else {
        h.samplesPerFrame = 576;
        h.frameBytes = static_cast<size_t>(72 * bitrate / h.sampleRate + padding);
    }
    return h.frameBytes >= 4;
}

bool SameStream(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate;
}

// A header is trusted only when the next frame follows where it says (or the data ends there):
// a lone 0xFFE pattern inside audio data is common.
bool FrameAt(const unsigned char* data, size_t size, size_t pos, FrameHeader& h) {
    if (pos + 4 > size || !ParseHeader(data + pos, h)) return false;
    const size_t next = pos + h.frameBytes;
    if (next > size) return false;
    if (next + 4 > size) return true;
    FrameHeader following;
    return ParseHeader(data + next, following) && SameStream(h, following);
}

// A Xing/Info/VBRI frame describes the stream and is silent; decoders skip it.
bool IsInfoFrame(const unsigned char* data, size_t pos, const FrameHeader& h) {
    if (h.layer != 3) return false;
    const size_t sideInfo =
        h.version == 1 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17);
    const unsigned char* tag = data + pos + 4 + sideInfo;
    if (4 + sideInfo + 4 <= h.frameBytes &&
        (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0))
        return true;
    return 36 + 4 <= h.frameBytes && std::memcmp(data + pos + 36, "VBRI", 4) == 0;
}

size_t Id3v2Size(const unsigned char* data, size_t size) {
    if (size < 10 || std::memcmp(data, "ID3", 3) != 0) return 0;
    const size_t body = (size_t(data[6] & 0x7F) << 21) | (size_t(data[7] & 0x7F) << 14) |
                        (size_t(data[8] & 0x7F) << 7) | size_t(data[9] & 0x7F);
    const bool footer = data[5] & 0x10;
    return 10 + body + (footer ? 10 : 0);
}

int64_t CountSamples(const unsigned char* data, size_t size, int& sampleRate) {
    size_t pos = Id3v2Size(data, size);
    FrameHeader first;
    bool found = false;
    int64_t samples = 0;
    while (pos + 4 <= size) {
        FrameHeader h;
        if (FrameAt(data, size, pos, h) && (!found || SameStream(first, h))) {
            if (!found) {
                found = true;
                first = h;
                if (IsInfoFrame(data, pos, h)) {
                    pos += h.frameBytes;
                    continue;
                }
            }
            samples += h.samplesPerFrame;
            pos += h.frameBytes;
        } else {
            ++pos;  // garbage or a trailing tag: look for the next frame
        }
    }
    sampleRate = first.sampleRate;
    return found ? samples : -1;
}

}  // namespace

std::optional<int32_t> Mp3DurationMs(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 4) {
        ::close(fd);
        return std::nullopt;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return std::nullopt;
    int sampleRate = 0;
    const int64_t samples = CountSamples(static_cast<const unsigned char*>(map), size, sampleRate);
    ::munmap(map, size);
    if (samples < 0 || sampleRate <= 0) return std::nullopt;
    return static_cast<int32_t>(samples * 1000 / sampleRate);
}
