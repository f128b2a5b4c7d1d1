#include "playback/gst/WavDuration.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "playback/gst/FileReader.h"
#include "playback/gst/LengthLimits.h"

namespace {

uint32_t Le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint16_t FormatMsAdpcm = 0x0002;
constexpr uint16_t FormatALaw = 0x0006;
constexpr uint16_t FormatMuLaw = 0x0007;
constexpr uint16_t FormatImaAdpcm = 0x0011;
constexpr uint16_t FormatGsm610 = 0x0031;

struct Format {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t samplesPerBlock = 0;  // from the format's extension, where it has one
};

// The samples (per channel) in each block of a block-coded format, by the format's own rules,
// which the decoder follows whatever the header says; 0 when the header does not fit them.
uint64_t SamplesPerBlock(const Format& f) {
    const uint64_t channels = f.channels, block = f.blockAlign;
    uint64_t samples = 0;
    if (channels == 0) return 0;
    switch (f.tag) {
        case FormatImaAdpcm:  // a 4-byte header per channel holding one sample, then 4 bits each
            if (f.bitsPerSample == 4 && block > 4 * channels)
                samples = (block - 4 * channels) * 2 / channels + 1;
            break;
        case FormatMsAdpcm:  // a 7-byte header per channel holding two samples, then 4 bits each
            if (f.bitsPerSample == 4 && block > 7 * channels)
                samples = (block - 7 * channels) * 2 / channels + 2;
            break;
        case FormatGsm610:  // mono, 320 samples in 65 bytes
            if (channels == 1 && block == 65) samples = 320;
            break;
        default:
            break;
    }
    return samples == f.samplesPerBlock ? samples : 0;
}

// The most samples (per channel) that `dataBytes` of this format hold; 0 for a format not known
// here, or whose header does not fit its rules.
uint64_t MostSamples(const Format& f, uint64_t dataBytes) {
    // One byte a sample, whatever the header's bit count says: the decoder reads them so.
    if (f.tag == FormatALaw || f.tag == FormatMuLaw)
        return f.channels > 0 ? dataBytes / f.channels : 0;
    // A last block begun counts whole.
    if (const uint64_t perBlock = SamplesPerBlock(f))
        return (dataBytes + f.blockAlign - 1) / f.blockAlign * perBlock;
    return 0;
}

}  // namespace

std::optional<int32_t> WavFactDurationMs(const std::string& path) {
    FileReader file(path);
    return WavFactDurationMs(file);
}

std::optional<int32_t> WavFactDurationMs(FileReader& file) {
    file.ReadScattered(true);
    const unsigned char* riff = file.At(0, 12);
    if (!riff || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return std::nullopt;

    // GStreamer plays the first format chunk and skips any other.
    std::optional<Format> format;
    std::optional<uint32_t> factSamples;
    std::optional<uint32_t> dataSize;
    uint64_t pos = 12;
    // The header chunks come before the data; stop there.
    for (int chunks = 0; chunks < 64; ++chunks) {
        const unsigned char* header = file.At(pos, 8);
        if (!header) break;
        const uint32_t size = Le32(header + 4);
        pos += 8;
        if (std::memcmp(header, "data", 4) == 0) {
            dataSize = size;
            break;
        }
        const bool isFormat = std::memcmp(header, "fmt ", 4) == 0;
        const bool isFact = std::memcmp(header, "fact", 4) == 0;
        const uint32_t wanted = std::min<uint32_t>(size, 20);
        const unsigned char* body = file.At(pos, wanted);
        if (!body) break;
        if (isFormat && !format) {
            if (wanted < 16) return std::nullopt;
            format.emplace();
            format->tag = Le16(body);
            format->channels = Le16(body + 2);
            format->rate = Le32(body + 4);
            format->blockAlign = Le16(body + 12);
            format->bitsPerSample = Le16(body + 14);
            if (wanted >= 20 && Le16(body + 16) >= 2) format->samplesPerBlock = Le16(body + 18);
        } else if (isFact && wanted >= 4) {
            factSamples = Le32(body);
        }
        // Chunks are padded to an even size.
        pos += uint64_t(size) + (size & 1);
    }
    if (!factSamples || !dataSize || !format || format->rate == 0) return std::nullopt;
    // What data is there: a cut file holds less than its header says, and a writer that cannot
    // seek back (sox into a pipe, a recorder) leaves a placeholder size (0xFFFFFFFF, 0x7FFFF000)
    // that the file does not reach either.
    if (file.Size() < pos) return std::nullopt;
    const uint64_t dataBytes = std::min<uint64_t>(*dataSize, file.Size() - pos);
    // The count stands only where that data could hold it. A count of 0, a placeholder or one
    // beyond the data gives way to what the data holds, where the format tells (the decoder's
    // own length for such files can be far too short: half, for IMA ADPCM).
    const uint64_t most = MostSamples(*format, dataBytes);
    if (*factSamples > 0 && *factSamples <= most) return SaturatingMs(*factSamples, format->rate);
    if (most > 0) return SaturatingMs(most, format->rate);
    return std::nullopt;
}
