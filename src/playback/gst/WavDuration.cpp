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

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// Formats coded in blocks of a fixed sample count, given in the format's extension.
constexpr uint16_t kBlockCodedFormats[] = {0x0002 /* MS ADPCM */, 0x0011 /* IMA ADPCM */,
                                           0x0031 /* GSM 6.10 */};

struct Format {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t samplesPerBlock = 0;  // block-coded formats only
};

// The most samples (per channel) that `dataBytes` of this format can hold; 0 when the format
// does not tell.
uint64_t MostSamples(const Format& f, uint64_t dataBytes) {
    if (f.samplesPerBlock > 0 && f.blockAlign > 0)
        return (dataBytes + f.blockAlign - 1) / f.blockAlign * f.samplesPerBlock;
    if (f.bitsPerSample > 0 && f.channels > 0)
        return dataBytes * 8 / (uint64_t(f.bitsPerSample) * f.channels);
    return 0;
}

}  // namespace

std::optional<int32_t> WavFactDurationMs(const std::string& path) {
    FileReader file(path);
    const unsigned char* riff = file.At(0, 12);
    if (!riff || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return std::nullopt;

    Format format;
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
        if (isFormat && wanted >= 16) {
            format.tag = Le16(body);
            format.channels = Le16(body + 2);
            format.rate = Le32(body + 4);
            format.blockAlign = Le16(body + 12);
            format.bitsPerSample = Le16(body + 14);
            if (wanted >= 20 && Le16(body + 16) >= 2 &&
                std::count(std::begin(kBlockCodedFormats), std::end(kBlockCodedFormats),
                           format.tag) > 0)
                format.samplesPerBlock = Le16(body + 18);
        } else if (isFact && wanted >= 4) {
            factSamples = Le32(body);
        }
        // Chunks are padded to an even size.
        pos += uint64_t(size) + (size & 1);
    }
    if (!factSamples || !dataSize || format.rate == 0 || format.tag == kFormatPcm ||
        format.tag == kFormatFloat || format.tag == kFormatExtensible)
        return std::nullopt;
    // What data is there: a cut file holds less than its header says, and a writer that cannot
    // seek back (sox into a pipe, a recorder) leaves a placeholder size (0xFFFFFFFF, 0x7FFFF000)
    // that the file does not reach either.
    if (file.Size() < pos) return std::nullopt;
    const uint64_t dataBytes = std::min<uint64_t>(*dataSize, file.Size() - pos);
    // The count stands only where that data could hold it. A count of 0, a placeholder or one
    // beyond the data gives way to what the data holds, where the format tells (the decoder's
    // own length for such files can be far too short: half, for IMA ADPCM).
    const uint64_t most = MostSamples(format, dataBytes);
    if (*factSamples > 0 && *factSamples <= most) return SaturatingMs(*factSamples, format.rate);
    if (most > 0) return SaturatingMs(most, format.rate);
    return std::nullopt;
}
