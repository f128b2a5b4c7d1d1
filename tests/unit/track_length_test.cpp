// Track lengths worked out from files nobody checked: the MP3 frame walk and header frames, a
// compressed WAV's fact chunk and the decoder's own duration. Each row is a small file built here
// byte by byte, with the length written out from how it was made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPushButton>
#include <atomic>
#include <climits>
#include <future>
#include <optional>
#include <thread>

#include "RealFormRig.h"
#include "playback/gst/Mp3Duration.h"
#include "playback/gst/WavDuration.h"

namespace {

using fixtures::TempDir;

std::string Le32(uint32_t v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}
std::string Le16(uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }

// An MPEG audio frame: the four header bytes, then silence (all-zero side information and data).
std::string Frame(const char header[4], size_t bytes) {
    return std::string(header, 4) + std::string(bytes - 4, '\0');
}
// MPEG-1 layer III, 128 kbit/s, 48 kHz, mono: 144 * 128000 / 48000 = 384 bytes, 1152 samples,
// 24 ms each.
constexpr char Mp3FrameHeader[4] = {'\xFF', '\xFB', '\x94', '\xC4'};
constexpr int Mp3FrameMs = 24;
std::string Frames(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += Frame(Mp3FrameHeader, 384);
    return out;
}
// MPEG-1 layer III at 44.1 kHz, 128 kbit/s, mono: 144 * 128000 / 44100 = 417.96 bytes a frame
// on average, so frames are 417 bytes or, padded, 418; an encoder pads as often as the rate
// needs (`padded`), or never. 1152 samples each, 26.1 ms.
std::string Frames44k(int count, bool padded) {
    std::string out;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t bytes =
            padded ? (i + 1) * 144 * 128000 / 44100 - i * 144 * 128000 / 44100 : 417;
        const char header[4] = {'\xFF', '\xFB', char(bytes == 418 ? 0x92 : 0x90), '\xC4'};
        out += Frame(header, size_t(bytes));
    }
    return out;
}
constexpr int32_t Frames44kMs(int count) { return int32_t(int64_t(count) * 1152 * 1000 / 44100); }
// The same stream in free format (bitrate index 0): every frame as long as the encoder chose.
constexpr char FreeFormatHeader[4] = {'\xFF', '\xFB', '\x04', '\xC4'};
// MPEG-2.5 layer III, 8 kbit/s, 8 kHz, mono: 72 * 8000 / 8000 = 72 bytes, 576 samples, 72 ms.
constexpr char StrayHeader[4] = {'\xFF', '\xE3', '\x18', '\xC4'};

// An ID3v2 tag of `bodyBytes` bytes after its header, version 2.`version`, with `flags`.
std::string Id3v2(char version, char flags, uint32_t bodyBytes) {
    std::string tag = std::string("ID3") + version + '\0' + flags;
    for (int shift : {21, 14, 7, 0}) tag += char((bodyBytes >> shift) & 0x7F);
    return tag + std::string(bodyBytes, '\0');
}
std::string Id3v1() { return "TAG" + std::string(125, ' '); }
std::string Repeated(const std::string& bytes, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += bytes;
    return out;
}
// An APEv2 tag with its header and one item, "Title" = `value`.
std::string ApeTag(const std::string& value = "x") {
    const std::string item = Le32(uint32_t(value.size())) + Le32(0) + "Title" + '\0' + value;
    const uint32_t size = uint32_t(item.size()) + 32;  // items and footer
    auto block = [&](uint32_t flags) {
        return "APETAGEX" + Le32(2000) + Le32(size) + Le32(1) + Le32(flags) + std::string(8, '\0');
    };
    return block(0xA0000000) + item + block(0x80000000);
}
std::string Be16(uint32_t v) { return {char((v >> 8) & 0xFF), char(v & 0xFF)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
// CRC-16, polynomial 0x8005 reflected, from 0: the LAME tag's.
uint32_t Crc16(const std::string& bytes) {
    uint32_t crc = 0;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}
// The header frame of a stream of Frames44k(frames, false): a Xing "Info" header with all four
// fields (frames, bytes, an empty table, quality), then at byte 141 a tag in LAME's format:
// `encoder` (9 bytes), 12 bytes of fields, the delay and padding (12 bits each), 12 more bytes,
// and the CRC of the frame's first 175 bytes, or a wrong one.
std::string InfoFrame44k(int frames, const std::string& encoder, int delay, int padding,
                         bool crcHolds) {
    std::string frame = std::string("\xFF\xFB\x90\xC4", 4) + std::string(17, '\0') + "Info" +
                        Be32(0x0F) + Be32(uint32_t(frames)) + Be32(uint32_t(frames + 1) * 417) +
                        std::string(100, '\0') + Be32(0);
    frame += (encoder + std::string(9, '\0')).substr(0, 9) + std::string(12, '\0');
    frame += {char(delay >> 4), char((delay & 0x0F) << 4 | padding >> 8), char(padding & 0xFF)};
    frame += std::string(10, '\0');
    frame += Be16(crcHolds ? Crc16(frame) : Crc16(frame) ^ 0x5A5A);
    return frame + std::string(417 - frame.size(), '\0');
}
// The same stream's first frame as a VBRI header frame, whose delay is `delay`.
std::string VbriFrame44k(int frames, int delay) {
    const std::string vbri = "VBRI" + Be16(1) + Be16(uint32_t(delay)) + Be16(75) +
                             Be32(uint32_t(frames + 1) * 417) + Be32(uint32_t(frames)) + Be16(0) +
                             Be16(1) + Be16(2) + Be16(1);
    const std::string frame = std::string("\xFF\xFB\x90\xC4", 4) + std::string(32, '\0') + vbri;
    return frame + std::string(417 - frame.size(), '\0');
}
// Samples, at 44.1 kHz, in whole milliseconds.
constexpr int32_t Ms44k(int64_t samples) { return int32_t(samples * 1000 / 44100); }

// A Lyrics3 v2 block (one "IND" field); it sits before an ID3v1 tag.
std::string Lyrics3v2() {
    const std::string body = "LYRICSBEGIN" + std::string("IND00002") + "10";
    return body + "0000" + std::to_string(body.size()) + "LYRICS200";
}

struct WavFields {
    uint16_t format;  // 1 PCM, 2 MS ADPCM, 7 mu-law, 0x11 IMA ADPCM, 0x31 GSM 6.10
    uint32_t rate;
    uint32_t byteRate;
    uint16_t blockAlign;
    uint16_t bits;
    std::optional<uint16_t> samplesPerBlock;  // the fmt extension of block-coded formats
    std::optional<uint32_t> factSamples;
    uint32_t dataSizeField;
    std::string data;
    std::string chunksBeforeData = {};
};
std::string FmtChunk(const WavFields& w) {
    std::string fmt = Le16(w.format) + Le16(1) + Le32(w.rate) + Le32(w.byteRate) +
                      Le16(w.blockAlign) + Le16(w.bits);
    fmt += w.samplesPerBlock ? Le16(2) + Le16(*w.samplesPerBlock) : Le16(0);
    return "fmt " + Le32(uint32_t(fmt.size())) + fmt;
}
std::string Wav(const WavFields& w) {
    std::string body = "WAVE" + FmtChunk(w);
    if (w.factSamples) body += "fact" + Le32(4) + Le32(*w.factSamples);
    body += w.chunksBeforeData + "data" + Le32(w.dataSizeField) + w.data;
    return "RIFF" + Le32(uint32_t(body.size())) + body;
}
// A mono block-coded format: `blocks` all-zero blocks (silence) of `blockAlign` bytes, whose
// header says they hold `samplesPerBlock` samples each; the byte rate fits that.
WavFields BlockCoded(uint16_t format, uint16_t bits, uint32_t rate, uint16_t blockAlign,
                     uint16_t samplesPerBlock, int blocks) {
    return {format,
            rate,
            rate * blockAlign / samplesPerBlock,
            blockAlign,
            bits,
            samplesPerBlock,
            {},
            uint32_t(blocks * blockAlign),
            std::string(size_t(blocks) * blockAlign, '\0')};
}
// IMA ADPCM, mono, 256-byte blocks of (256 - 4) * 2 + 1 = 505 samples.
WavFields ImaAdpcm(uint32_t rate, int blocks) {
    return BlockCoded(0x11, 4, rate, 256, 505, blocks);
}
// MS ADPCM, mono, 256-byte blocks of (256 - 7) * 2 + 2 = 500 samples.
WavFields MsAdpcm(uint32_t rate, int blocks) { return BlockCoded(0x02, 4, rate, 256, 500, blocks); }
// GSM 6.10 as WAV holds it: 320 samples in each 65 bytes.
WavFields Gsm610(uint32_t rate, int blocks) { return BlockCoded(0x31, 0, rate, 65, 320, blocks); }
// mu-law, mono, 8 kHz: one byte a sample; 0xFF is silence.
WavFields MuLaw(int samples) {
    return {7, 8000, 8000, 1, 8, {}, {}, uint32_t(samples), std::string(size_t(samples), '\xFF')};
}
// `w` with a byte rate that says the data lasts `claimedMs`.
WavFields WithByteRate(WavFields w, int claimedMs) {
    w.byteRate = uint32_t(w.data.size() * 1000 / claimedMs);
    return w;
}

// A WAV of `w` whose fact chunk counts `factSamples` and whose header gives the data's size as
// `dataSizeField` (when given) instead of its true size.
std::function<std::string()> WithFact(WavFields w, uint32_t factSamples,
                                      std::optional<uint32_t> dataSizeField = {}) {
    w.factSamples = factSamples;
    if (dataSizeField) w.dataSizeField = *dataSizeField;
    return [w] { return Wav(w); };
}

enum class Source {
    FrameWalk,  // Mp3DurationMs
    FactChunk,  // WavFactDurationMs
    Player,     // GetLength of the real player, after Open
};

struct LengthCase {
    const char* name;
    Source source;
    std::function<std::string()> bytes;
    std::optional<int32_t> expectedMs;  // nullopt: this source gives no length
    int toleranceMs;
    off_t holeAfter = 0;  // bytes of hole after the bytes (a sparse file)
};

const LengthCase LengthCases[] = {
    // The last frame before a tag at the end of the file counts.
    {"Id3v1AfterTheLastFrame", Source::FrameWalk, [] { return Frames(13) + Id3v1(); },
     13 * Mp3FrameMs, 0},
    {"Apev2AfterTheLastFrame", Source::FrameWalk, [] { return Frames(13) + ApeTag(); },
     13 * Mp3FrameMs, 0},
    {"Lyrics3AndId3v1AfterTheLastFrame", Source::FrameWalk,
     [] { return Frames(13) + Lyrics3v2() + Id3v1(); }, 13 * Mp3FrameMs, 0},
    // At most 64 tags at the end are stepped over; past them the rest is walked as audio. Two
    // frames are too few to take the stream for found unless they end where the audio does: the
    // walk gives no length, the decoder's stands.
    {"SixtyFourTagsAtTheEnd", Source::FrameWalk, [] { return Frames(2) + Repeated(Id3v1(), 64); },
     2 * Mp3FrameMs, 0},
    {"SixtyFiveTagsAtTheEnd", Source::FrameWalk, [] { return Frames(2) + Repeated(Id3v1(), 65); },
     std::nullopt, 0},
    // Two headers of another stream kind that follow each other in leading junk do not fix the
    // stream's kind.
    {"TwoStrayHeadersInLeadingJunk", Source::FrameWalk,
     [] {
         return std::string(100, '\x11') + Frame(StrayHeader, 72) + Frame(StrayHeader, 72) +
                std::string(50, '\x11') + Frames(22);
     },
     22 * Mp3FrameMs, 0},
    // Junk of 0xFF bytes costs a check at each: the walk makes 1 << 20 checks in all, then ends
    // with the frames found so far (64 either side leave room for its few other checks).
    {"FalseSyncsWithinTheBound", Source::FrameWalk,
     [] { return Frames(10) + std::string((1 << 20) - 64, '\xFF') + Frames(10); }, 20 * Mp3FrameMs,
     0},
    {"FalseSyncsPastTheBound", Source::FrameWalk,
     [] { return Frames(10) + std::string((1 << 20) + 64, '\xFF') + Frames(10); }, 10 * Mp3FrameMs,
     0},
    // Free format: no bitrate in the header, the frames are 600 bytes (padding bit clear).
    {"FreeFormat", Source::FrameWalk,
     [] {
         std::string out;
         for (int i = 0; i < 20; ++i) out += Frame(FreeFormatHeader, 600);
         return out;
     },
     20 * Mp3FrameMs, 0},
    // ID3v2.3 has no footer: the flag's bit says nothing there, the audio starts right after.
    {"Id3v23WithTheFooterBitSet", Source::FrameWalk,
     [] { return Id3v2(3, 0x10, 200) + Frames(10); }, 10 * Mp3FrameMs, 0},
    // Long streams without a length header: a constant-rate one is measured from its size to
    // within one frame, a variable-rate one walked whole.
    {"LongConstantRatePadded", Source::FrameWalk, [] { return Frames44k(15000, true); },
     Frames44kMs(15000), 27},
    {"LongConstantRateNeverPadded", Source::FrameWalk, [] { return Frames44k(15000, false); },
     Frames44kMs(15000), 27},
    // The tag's bytes are not taken for frames: 100 KB would be 245 frames, 6.4 s.
    {"LongConstantRateBeforeALargeApeTag", Source::FrameWalk,
     [] { return Frames44k(15000, true) + ApeTag(std::string(100000, 'x')); }, Frames44kMs(15000),
     27},
    {"LongVariableRate", Source::FrameWalk,
     [] {
         // 128 and 160 kbit/s in turn: 384 and 480 bytes, 24 ms each.
         constexpr char k160[4] = {'\xFF', '\xFB', '\xA4', '\xC4'};
         std::string out;
         for (int i = 0; i < 6000; ++i) out += Frames(1) + Frame(k160, 480);
         return out;
     },
     12000 * Mp3FrameMs, 0},
    // The encoder's delay and padding, from the LAME-format tag whoever wrote it: the length is
    // what remains of 30 frames (34560 samples) without 576 at the start and 1000 at the end.
    // ffmpeg's tag in a mono frame has a CRC that does not hold; its encoder string tells it.
    {"InfoTagOfAnotherEncoder", Source::Player,
     [] { return InfoFrame44k(30, "Lavf58.76", 576, 1000, false) + Frames44k(30, false); },
     Ms44k(34560 - 576 - 1000), 0},
    {"InfoTagWithACrcAndNoEncoderString", Source::Player,
     [] {
         return InfoFrame44k(30, "\x01\x02\x03\x04\x05\x06\x07\x08\x09", 576, 1000, true) +
                Frames44k(30, false);
     },
     Ms44k(34560 - 576 - 1000), 0},
    // Neither: bytes after the Xing header that are no tag; nothing is trimmed.
    {"InfoTagWithNeitherCrcNorEncoderString", Source::Player,
     [] {
         return InfoFrame44k(30, "\x01\x02\x03\x04\x05\x06\x07\x08\x09", 576, 1000, false) +
                Frames44k(30, false);
     },
     Ms44k(34560), 0},
    // A delay and padding of 2000 samples each in 3 frames (3456 samples): nothing is trimmed.
    {"InfoTagWithMoreDelayAndPaddingThanTheStream", Source::Player,
     [] { return InfoFrame44k(3, "Lavf58.76", 2000, 2000, false) + Frames44k(3, false); },
     Ms44k(3 * 1152), 0},
    // A VBRI frame is decoded as audio: it goes with the delay and the decoder's 529 samples.
    {"VbriHeader", Source::Player, [] { return VbriFrame44k(30, 576) + Frames44k(30, false); },
     Ms44k(34560 - 576 - 529), 0},
    // Fact counts that the data could not hold give way to what the data holds.
    {"FactCountTooLargeAt1999Hz", Source::Player, WithFact(ImaAdpcm(1999, 2), 0xFFFFFFFF),
     2 * 505 * 1000 / 1999, 0},
    {"EightyFourByteWav", Source::FactChunk,
     [] {
         WavFields w = ImaAdpcm(1000, 0);
         w.factSamples = 0xF0000000;
         w.data = std::string(24, '\0');
         w.dataSizeField = 24;
         return Wav(w);
     },
     505, 0},  // the data holds at most one block, begun: 505 samples at 1 kHz
    // What sox writes to a pipe: a streamed writer's placeholders in the data size and the count.
    {"StreamedMuLaw", Source::Player, WithFact(MuLaw(1600), 0x7FFFF000, 0x7FFFF000), 200, 0},
    {"StreamedImaAdpcm", Source::Player, WithFact(ImaAdpcm(8000, 4), 0xFC7FE070, 0x7FFFF000),
     4 * 505 * 1000 / 8000, 0},
    {"DataSizeAllOnes", Source::Player, WithFact(MuLaw(1600), 0xFFFFFFF0, 0xFFFFFFFF), 200, 0},
    {"FactCountZero", Source::Player, WithFact(MuLaw(1600), 0), 200, 0},
    // A count that fits wins over a wrong byte rate: 2000 samples at 8 kHz, while the byte rate
    // claims 1024 bytes are 128 ms.
    {"FactCountThatFitsWinsOverAWrongByteRate", Source::Player,
     [] {
         WavFields w = ImaAdpcm(8000, 4);
         w.byteRate = 8000;
         w.factSamples = 2000;
         return Wav(w);
     },
     250, 0},
    // The same in the other block-coded formats, whose blocks hold samples by their own rules:
    // MS ADPCM 500 in 256 bytes, GSM 6.10 320 in 65.
    {"MsAdpcmCountThatFitsWinsOverAWrongByteRate", Source::Player,
     WithFact(WithByteRate(MsAdpcm(8000, 4), 128), 1800), 225, 0},
    {"Gsm610CountThatFitsWinsOverAWrongByteRate", Source::Player,
     WithFact(WithByteRate(Gsm610(8000, 5), 100), 1500), 187, 0},
    // A block's sample count that its block cannot hold (65535 in 256 bytes) made the data seem
    // to hold a count 32 times what plays: the count is not used, the decoder's length stands.
    {"ImaAdpcmSamplesPerBlockBeyondItsBlock", Source::FactChunk,
     [] {
         WavFields w = ImaAdpcm(8000, 2);
         w.samplesPerBlock = 65535;
         w.factSamples = 32000;
         return Wav(w);
     },
     std::nullopt, 0},
    // GStreamer plays the first format chunk and skips a later one (here IMA ADPCM at 1 kHz,
    // which would make the count 1.6 s): 1600 mu-law samples at 8 kHz.
    {"ALaterFmtChunkIsSkipped", Source::Player,
     [] {
         WavFields w = MuLaw(1600);
         w.factSamples = 1600;
         w.chunksBeforeData = FmtChunk(ImaAdpcm(1000, 0));
         return Wav(w);
     },
     200, 0},
    // 2,200,000 samples at 1 Hz, which the data holds (a hole), last 2,200,000,000 ms: more than
    // the bar holds. The reader alone: the player does not play a rate that low.
    {"FactCountPastWhatTheBarHolds", Source::FactChunk,
     [] {
         WavFields w = MuLaw(0);
         w.rate = w.byteRate = 1;
         w.factSamples = w.dataSizeField = 2200000;
         return Wav(w);
     },
     INT32_MAX, 0, 2200000},
};

std::string WriteCase(const TempDir& dir, const LengthCase& c) {
    const std::string bytes = c.bytes();
    const std::string path =
        dir.Path(std::string(c.name) + (bytes.compare(0, 4, "RIFF") == 0 ? ".wav" : ".mp3"));
    fixtures::WriteBytes(path, bytes);
    if (c.holeAfter > 0) {
        EXPECT_EQ(::truncate(path.c_str(), off_t(bytes.size()) + c.holeAfter), 0);
    }
    return path;
}

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class TrackLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(TrackLength, IsTheLengthTheFileWasMadeWith) {
    const LengthCase& c = GetParam();
    TempDir dir;
    const std::string path = WriteCase(dir, c);
    std::optional<int32_t> lengthMs;
    switch (c.source) {
        case Source::FrameWalk: {
            // The walk runs in Open, on the window's thread: whatever a file holds (junk, runs
            // of tags), its bounds end it soon. The rows take some 20 ms.
            const int64_t cpuMs = fixtures::ThreadCpuMsOf([&] { lengthMs = Mp3DurationMs(path); });
            EXPECT_LT(cpuMs, 1000) << "the walk took " << cpuMs << " ms of CPU";
            break;
        }
        case Source::FactChunk:
            lengthMs = WavFactDurationMs(path);
            break;
        case Source::Player: {
            GstMediaPlayer player("fakesink");
            player.FileName = path;
            player.Open();
            lengthMs = player.GetLength();
            break;
        }
    }
    ASSERT_EQ(lengthMs.has_value(), c.expectedMs.has_value()) << "length " << lengthMs.value_or(-1);
    if (c.expectedMs) {
        EXPECT_NEAR(*lengthMs, *c.expectedMs, c.toleranceMs);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TrackLength, ::testing::ValuesIn(LengthCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An MP3 whose Xing header counts 4294967295 frames of 24 ms: the decoder's duration, 1193 days,
// is more than the position and the bar can hold.
std::string XingCountingTooMany(const TempDir& dir) {
    const std::string path = dir.Path("xing.mp3");
    std::string xing = std::string(Mp3FrameHeader, 4) + std::string(17, '\0') + "Xing" +
                       std::string("\0\0\0\x01", 4) + "\xFF\xFF\xFF\xFF";
    fixtures::WriteBytes(path, xing + std::string(384 - xing.size(), '\0') + Frames(20));
    return path;
}

TEST(DecoderLength, BeyondWhatTheBarHoldsIsTheLongestItHolds) {
    TempDir dir;
    GstMediaPlayer player("fakesink");
    player.FileName = XingCountingTooMany(dir);
    player.Open();
    EXPECT_EQ(player.GetLength(), INT32_MAX);
}

// Frames, a 64 MB hole (a sparse file, as a download that was allocated first leaves it), more
// frames: the walk steps over the hole and counts both runs.
TEST(FrameWalk, CountsTheFramesOnBothSidesOfAHole) {
    TempDir dir;
    const std::string path = dir.Path("holed.mp3");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string before = Frames(20), after = Frames(10);
    const off_t afterAt = off_t(before.size()) + (off_t(64) << 20);
    EXPECT_EQ(::pwrite(fd, before.data(), before.size(), 0), ssize_t(before.size()));
    EXPECT_EQ(::pwrite(fd, after.data(), after.size(), afterAt), ssize_t(after.size()));
    ::close(fd);
    EXPECT_EQ(Mp3DurationMs(path), 30 * Mp3FrameMs);
}

// A 400 MB file that another thread cuts to a few bytes while the walk reads it: the walk ends
// with a length or none, the process goes on. Cut at several moments of the walk.
TEST(FrameWalk, SurvivesTheFileShrinkingUnderIt) {
    TempDir dir;
    const std::string path = dir.Path("shrinking.mp3");
    for (int delayUs : {0, 200, 1000, 5000, 20000}) {
        SCOPED_TRACE(delayUs);
        // Frames, then a hole, with a run of frames every 4 MB so that the walk has data to read
        // through the whole file.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string run = Frames(100);
        for (off_t at = 0; at < (off_t(400) << 20); at += off_t(4) << 20)
            ASSERT_EQ(::pwrite(fd, run.data(), run.size(), at), ssize_t(run.size()));
        ::close(fd);
        std::atomic<bool> started{false};
        std::thread cutter([&] {
            while (!started) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            ::truncate(path.c_str(), 10);
        });
        started = true;
        const std::optional<int32_t> lengthMs = Mp3DurationMs(path);
        cutter.join();
        if (lengthMs) {
            EXPECT_GE(*lengthMs, 0);
        }
    }
}

// A FIFO where the file was (swapped in after the player's check of the path): the readers give
// no length and do not wait for a writer. Each runs on a thread of its own, so that one that
// waits fails the test instead of holding it.
TEST(LengthReaders, DoNotWaitOnAFifo) {
    TempDir dir;
    const std::string path = dir.Path("swapped.wav");
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    using ReaderOfPath = std::optional<int32_t> (*)(const std::string&);
    for (ReaderOfPath reader : {ReaderOfPath(&Mp3DurationMs), ReaderOfPath(&WavFactDurationMs)}) {
        std::promise<std::optional<int32_t>> promise;
        std::future<std::optional<int32_t>> length = promise.get_future();
        std::thread call([&] { promise.set_value(reader(path)); });
        const bool answered = length.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        if (!answered) {
            // Lets the reader's open go on, so that the thread ends.
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        call.join();
        EXPECT_TRUE(answered) << "a length reader waited on a FIFO";
        EXPECT_EQ(length.get(), std::nullopt);
    }
}

// Every file of the table on the window with the real player: it plays, and Stop, Next and a
// press on the bar keep every position within [0, length]. Built with the standard library's
// assertions on, a reversed clamp would end the process here.
TEST(LengthsOnTheWindow, EveryFileSurvivesStopNextAndThePositionBar) {
    TempDir dir;
    RealFormRig rig;
    std::vector<std::string> paths;
    for (const LengthCase& c : LengthCases) {
        if (c.source == Source::FactChunk) continue;  // not a file that GStreamer plays
        paths.push_back(WriteCase(dir, c));
        rig.Add(paths.back());
    }
    paths.push_back(XingCountingTooMany(dir));
    rig.Add(paths.back());
    auto lengthAndPositionFit = [&] {
        const int32_t length = rig.player->GetLength();
        const int32_t position = rig.player->GetPosition();
        EXPECT_GE(length, 0) << rig.player->FileName;
        EXPECT_GE(position, 0) << rig.player->FileName;
        EXPECT_LE(position, length) << rig.player->FileName;
        EXPECT_EQ(rig.form.ProgressBar1->Max(), length) << rig.player->FileName;
    };
    rig.form.Button3->click();  // Play: the first track
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        ASSERT_TRUE(fixtures::WaitUntil([&] { return rig.player->FileName == paths[i]; }, 10000,
                                        "track " + std::to_string(i) + " to load"));
        EXPECT_TRUE(rig.errors->Shown.empty()) << rig.LastError();
        lengthAndPositionFit();
        rig.form.ProgressBar1->OnMouseDown(rig.form.ProgressBar1->width() * 3 / 4);
        lengthAndPositionFit();
        rig.form.Button5->click();  // Stop
        lengthAndPositionFit();
        rig.form.Button3->click();  // Play
        rig.form.Button6->click();  // Next
    }
    EXPECT_TRUE(RealFormRig::EventLoopAnswers());
}

}  // namespace
