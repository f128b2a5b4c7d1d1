#include "playback/gst/WavDuration.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>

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
    std::ifstream file(path, std::ios::binary);
    std::array<unsigned char, 12> riff{};
    if (!file.read(reinterpret_cast<char*>(riff.data()), riff.size()) ||
        std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;

    Format format;
    std::optional<uint32_t> factSamples;
    std::optional<uint32_t> dataSize;
    // The header chunks come before the data; stop there.
    for (int chunks = 0; chunks < 64; ++chunks) {
        std::array<unsigned char, 8> header{};
        if (!file.read(reinterpret_cast<char*>(header.data()), header.size())) break;
        const uint32_t size = Le32(header.data() + 4);
        if (std::memcmp(header.data(), "data", 4) == 0) {
            dataSize = size;
            break;
        }
        std::array<unsigned char, 20> body{};
        const uint32_t wanted = std::min<uint32_t>(size, body.size());
        if (!file.read(reinterpret_cast<char*>(body.data()), wanted)) break;
        if (std::memcmp(header.data(), "fmt ", 4) == 0 && wanted >= 16) {
            format.tag = Le16(body.data());
            format.channels = Le16(body.data() + 2);
            format.rate = Le32(body.data() + 4);
            format.blockAlign = Le16(body.data() + 12);
            format.bitsPerSample = Le16(body.data() + 14);
            if (wanted >= 20 && Le16(body.data() + 16) >= 2 &&
                std::count(std::begin(kBlockCodedFormats), std::end(kBlockCodedFormats),
                           format.tag) > 0)
                format.samplesPerBlock = Le16(body.data() + 18);
        } else if (std::memcmp(header.data(), "fact", 4) == 0 && wanted >= 4) {
            factSamples = Le32(body.data());
        }
        // Chunks are padded to an even size.
        file.seekg(static_cast<std::streamoff>(size) - wanted + (size & 1), std::ios::cur);
    }
    if (!factSamples || !dataSize || format.rate == 0 || format.tag == kFormatPcm ||
        format.tag == kFormatFloat || format.tag == kFormatExtensible)
        return std::nullopt;
    // What data is there: a cut file holds less than its header says, and a writer that cannot
    // seek back (sox into a pipe, a recorder) leaves a placeholder size (0xFFFFFFFF, 0x7FFFF000)
    // that the file does not reach either.
    const std::streamoff dataStart = file.tellg();
    file.seekg(0, std::ios::end);
    const std::streamoff fileSize = file.tellg();
    if (dataStart < 0 || fileSize < dataStart) return std::nullopt;
    const uint64_t dataBytes = std::min<uint64_t>(*dataSize, uint64_t(fileSize - dataStart));
    // The count stands only where that data could hold it. A count of 0, a placeholder or one
    // beyond the data gives way to what the data holds, where the format tells (the decoder's
    // own length for such files can be far too short: half, for IMA ADPCM).
    const uint64_t most = MostSamples(format, dataBytes);
    if (*factSamples > 0 && *factSamples <= most) return SaturatingMs(*factSamples, format.rate);
    if (most > 0) return SaturatingMs(most, format.rate);
    return std::nullopt;
}
