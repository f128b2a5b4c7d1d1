// The tags the GStreamer player reads from a file as it opens it: title, artists and album, in
// UTF-8, with 8-bit ID3 text read as Central European (windows-1250).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "AudioFixtures.h"
#include "playback/gst/GstMediaPlayer.h"

namespace {

using fixtures::TempDir;

// Binary mode keeps each byte as it is on disk. A file that can't be opened gives an empty string,
// not an error.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Cuts as well as pads: a text longer than size loses its end, so the result is always exactly
// size bytes.
std::string Padded(std::string text, size_t size) {
    text.resize(size, '\0');
    return text;
}

// An ID3v1 tag, appended at the end: 8-bit text in fields of 30 bytes.
std::string Id3v1(const std::string& title, const std::string& artist, const std::string& album) {
    // The fields sum to 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes, the fixed length at which
    // readers look for this tag, counted back from the end of the file. Nothing may be appended
    // after it.
    return "TAG" + Padded(title, 30) + Padded(artist, 30) + Padded(album, 30) + "2024" +
           Padded("", 30) + "\xff";
}

// An ID3v2.3 tag, put before the audio, its text frames in the 8-bit encoding (ISO-8859-1 by the
// letter of the format, which old taggers filled with the system's code page).
std::string Id3v2(const std::string& title, const std::string& artist) {
    std::string frames;
    for (const auto& [id, text] : {std::pair{"TIT2", title}, std::pair{"TPE1", artist}}) {
        // The leading zero byte names the text encoding and belongs to the frame's data, so the
        // size below counts it: a 3-letter title gives 4.
        const std::string data = '\0' + text;
        const auto size = static_cast<uint32_t>(data.size());
        frames += id;
        // Frame sizes in version 2.3 are plain big-endian numbers with 8 bits to a byte: 8002
        // becomes 00 00 1f 42.
        for (int shift : {24, 16, 8, 0}) frames += static_cast<char>((size >> shift) & 0xff);
        // The two zeros are the frame's flags. They are built by count because a literal "\0\0"
        // would convert to an empty string.
        frames += std::string(2, '\0') + data;
    }
    std::string header = "ID3\x03";
    header += std::string(2, '\0');
    const auto size = static_cast<uint32_t>(frames.size());
    // Unlike a frame's size, the tag's size holds 7 bits to a byte, the top bit clear, and leaves
    // out this 10-byte header. For 8027 bytes of frames it is 00 00 3e 5b, as 62 * 128 + 91 =
    // 8027.
    for (int shift : {21, 14, 7, 0}) header += static_cast<char>((size >> shift) & 0x7f);
    return header + frames;
}

// Takes a string because a letter such as "č" is two bytes in UTF-8, which the fill constructor of
// std::string can't repeat.
std::string Repeated(const std::string& text, size_t times) {
    std::string repeated;
    for (size_t i = 0; i < times; ++i) repeated += text;
    return repeated;
}

struct TagCase {
    const char* name;
    // Makes the file from a 1 s tone WAV; returns its path.
    std::function<std::string(const TempDir&, const std::string& wav)> make;
    TrackTags expected;
};
// GoogleTest finds this by argument lookup and prints the name on failure instead of the raw bytes
// of the struct.
void PrintTo(const TagCase& c, std::ostream* out) { *out << c.name; }

class TrackTagsTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(TrackTagsTest, OpenReadsTheTags) {
    const TagCase& c = GetParam();
    TempDir dir;
    const std::string wav = dir.Path("tone.wav");
    fixtures::WriteToneWavMs(wav, 1000, {44100, 2, 16});
    GstMediaPlayer player("fakesink sync=true");
    EXPECT_TRUE(player.GetTags().title.empty()) << "nothing open";
    player.FileName = c.make(dir, wav);
    player.Open();
    const TrackTags tags = player.GetTags();
    EXPECT_EQ(tags.title, c.expected.title);
    EXPECT_EQ(tags.artists, c.expected.artists);
    EXPECT_EQ(tags.album, c.expected.album);

    // The next track's tags replace them.
    player.FileName = wav;
    // The same player object is used again, so tags kept from the first file would show here. In
    // the UntaggedWav case this opens the same file twice.
    player.Open();
    EXPECT_TRUE(player.GetTags().title.empty());
    EXPECT_TRUE(player.GetTags().artists.empty());
}

std::string PlainMp3(const TempDir& dir, const std::string& wav) {
    const std::string mp3 = dir.Path("plain.mp3");
    fixtures::EncodeMp3(wav, mp3, fixtures::Mp3Rate::Constant, fixtures::Mp3Header::XingLame);
    return mp3;
}

// The last argument makes each case's name part of its test name, so names must be unique and hold
// no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Files, TrackTagsTest,
    ::testing::Values(
        TagCase{"LameTags",
                [](const TempDir& dir, const std::string& wav) {
                    const std::string mp3 = dir.Path("tagged.mp3");
                    fixtures::EncodeMp3(wav, mp3, fixtures::Mp3Rate::Constant,
                                        fixtures::Mp3Header::XingLame,
                                        {"--tt", "Kolo", "--ta", "Ana Bekuta", "--tl", "Ravnica"});
                    return mp3;
                },
                {"Kolo", {"Ana Bekuta"}, "Ravnica"}},
        TagCase{"Id3v1InWindows1250",
                [](const TempDir& dir, const std::string& wav) {
                    const std::string mp3 = PlainMp3(dir, wav);
                    // The literals are split because a hex escape swallows following hex digits:
                    // "\xc8a" would be one escape too large for a char. In windows-1250 c8 is Č
                    // and e8 is č, where ISO-8859-1 has È and è. The file is read whole before it
                    // is written over.
                    fixtures::WriteBytes(mp3, ReadBytes(mp3) + Id3v1("\xc8"
                                                                     "a\xe8"
                                                                     "ak",
                                                                     "\x8a"
                                                                     "eva",
                                                                     "\x8e"
                                                                     "uto"));
                    return mp3;
                },
                {"Čačak", {"Ševa"}, "Žuto"}},
        TagCase{"Id3v2Latin1FramesInWindows1250",
                [](const TempDir& dir, const std::string& wav) {
                    const std::string mp3 = PlainMp3(dir, wav);
                    fixtures::WriteBytes(mp3, Id3v2("Ni\x9a",
                                                    "\xc8"
                                                    "a\xe8"
                                                    "ak") +
                                                  ReadBytes(mp3));
                    return mp3;
                },
                {"Niš", {"Čačak"}, ""}},
        // A title of thousands of characters reaches the desktop's controls cut, whole letters.
        TagCase{"LongTitleIsCutAtALetter",
                [](const TempDir& dir, const std::string& wav) {
                    const std::string mp3 = PlainMp3(dir, wav);
                    // The title is 8001 bytes before conversion. The expected text is 1 + 511 * 2
                    // = 1023 bytes in UTF-8. The one-byte "a" puts every č at an odd offset, so a
                    // cut at an even byte count would split a letter.
                    fixtures::WriteBytes(mp3, Id3v2("a" + std::string(8000, '\xe8'), "\x8a"
                                                                                     "eva") +
                                                  ReadBytes(mp3));
                    return mp3;
                },
                {"a" + Repeated("č", 511), {"Ševa"}, ""}},
        TagCase{"UntaggedWav", [](const TempDir&, const std::string& wav) { return wav; }, {}},
        TagCase{"UntaggedMp3", PlainMp3, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
