#include "playback/gst/WavDuration.h"

#include <array>
#include <cstring>
#include <fstream>

namespace {

uint32_t Le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

}  // namespace

std::optional<int32_t> WavFactDurationMs(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::array<unsigned char, 12> riff{};
    if (!file.read(reinterpret_cast<char*>(riff.data()), riff.size()) ||
        std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;

    uint16_t format = 0;
    uint32_t rate = 0;
    std::optional<uint32_t> factSamples;
    // The header chunks come before the data; stop there.
    for (int chunks = 0; chunks < 64; ++chunks) {
        std::array<unsigned char, 8> header{};
        if (!file.read(reinterpret_cast<char*>(header.data()), header.size())) break;
        const uint32_t size = Le32(header.data() + 4);
        if (std::memcmp(header.data(), "data", 4) == 0) break;
        std::array<unsigned char, 16> body{};
        const uint32_t wanted = std::min<uint32_t>(size, body.size());
        if (!file.read(reinterpret_cast<char*>(body.data()), wanted)) break;
        if (std::memcmp(header.data(), "fmt ", 4) == 0 && wanted >= 8) {
            format = Le16(body.data());
            rate = Le32(body.data() + 4);
        } else if (std::memcmp(header.data(), "fact", 4) == 0 && wanted >= 4) {
            factSamples = Le32(body.data());
        }
        // Chunks are padded to an even size.
        file.seekg(static_cast<std::streamoff>(size) - wanted + (size & 1), std::ios::cur);
    }
    if (!factSamples || rate == 0 || format == kFormatPcm || format == kFormatFloat ||
        format == kFormatExtensible)
        return std::nullopt;
    return static_cast<int32_t>(static_cast<uint64_t>(*factSamples) * 1000 / rate);
}
