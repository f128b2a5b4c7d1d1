// Files that a user owns or mistypes, added through the add command and played on the real
// player: each bad one is answered with a message that says what is wrong, the playlist stays as
// it was, the window keeps answering and Next goes on; each good one plays.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QListWidget>
#include <QRegularExpression>
#include <climits>
#include <fstream>
#include <random>

#include "RealFormRig.h"

namespace {

using fixtures::RunTool;
using fixtures::TempDir;
using std::chrono::seconds;

enum class Outcome { Refused, Plays };

struct BadInput {
    const char* name;
    // Writes the file (or whatever stands at the path) and returns its path.
    std::function<std::string(const TempDir&)> make;
    Outcome outcome;
    // What the message must talk about (case-blind regular expression), when it is refused.
    const char* says;
};

std::string RandomBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Mp3(const TempDir& dir, const std::string& name, int ms) {
    const std::string wav = dir.Path(name + ".source.wav");
    fixtures::WriteToneWavMs(wav, ms, {44100, 2, 16});
    const std::string mp3 = dir.Path(name);
    fixtures::EncodeMp3(wav, mp3, fixtures::Mp3Rate::Constant, fixtures::Mp3Header::XingLame);
    return mp3;
}

// An ID3v2.3 tag that holds one frame.
std::string Id3Tag(const std::string& frameId, const std::string& body) {
    std::string frame = frameId;
    for (int shift : {24, 16, 8, 0}) frame += static_cast<char>((body.size() >> shift) & 0xFF);
    frame += std::string(2, '\0') + body;
    std::string tag = "ID3";
    tag += '\x03';
    tag += '\0';
    tag += '\0';
    for (int shift : {21, 14, 7, 0}) tag += static_cast<char>((frame.size() >> shift) & 0x7F);
    return tag + frame;
}

// An ID3v2.3 tag of about `size` bytes: one private frame full of noise (as cover art would be),
// which holds byte pairs that look like MPEG frame starts.
std::string NoiseTag(size_t size) {
    const std::string owner("svirac-test");
    return Id3Tag("PRIV", owner + '\0' + RandomBytes(size - 20 - owner.size() - 1, 7));
}

const BadInput BadInputs[] = {
    {"a name that does not exist", [](const TempDir& d) { return d.Path("never written.mp3"); },
     Outcome::Refused, "not found|no such|does not exist|not exist"},
    {"a directory",
     [](const TempDir& d) {
         const std::string path = d.Path("album.mp3");
         ::mkdir(path.c_str(), 0755);
         return path;
     },
     Outcome::Refused, "folder|directory"},
    {"an empty file",
     [](const TempDir& d) {
         fixtures::WriteBytes(d.Path("empty.mp3"), "");
         return d.Path("empty.mp3");
     },
     Outcome::Refused, "empty|type|format|not an audio|stream"},
    {"random bytes named .mp3",
     [](const TempDir& d) {
         fixtures::WriteBytes(d.Path("noise.mp3"), RandomBytes(64 * 1024, 1));
         return d.Path("noise.mp3");
     },
     Outcome::Refused, "type|format|not an audio|decode|stream"},
    {"a text file named .wav",
     [](const TempDir& d) {
         std::string text;
         for (int i = 0; i < 200; ++i) text += "This is a shopping list, not a song.\n";
         fixtures::WriteBytes(d.Path("notes.wav"), text);
         return d.Path("notes.wav");
     },
     Outcome::Refused, "type|format|not an audio|decode|stream|text"},
    // What the file holds plays.
    {"the first 30 % of an MP3",
     [](const TempDir& d) {
         const std::string whole = ReadAll(Mp3(d, "whole.mp3", 1000));
         fixtures::WriteBytes(d.Path("cut.mp3"), whole.substr(0, whole.size() * 3 / 10));
         return d.Path("cut.mp3");
     },
     Outcome::Plays, ""},
    {"a WAV whose header claims more than it holds",
     [](const TempDir& d) {
         fixtures::WriteToneWavMs(d.Path("long.wav"), 2000);
         ::truncate(d.Path("long.wav").c_str(), 44 + 44100 * 2);  // one second of two
         return d.Path("long.wav");
     },
     Outcome::Plays, ""},
    {"an MP3 behind a 1 MB ID3 tag",
     [](const TempDir& d) {
         const std::string audio = ReadAll(Mp3(d, "plain.mp3", 600));
         fixtures::WriteBytes(d.Path("tagged.mp3"), NoiseTag(1 << 20) + audio);
         return d.Path("tagged.mp3");
     },
     Outcome::Plays, ""},
    // GStreamer copies a tag's text from element to element while the file opens: an 8 MB title
    // held Open, and the window, for 1.4 s.
    {"an MP3 behind an 8 MB title",
     [](const TempDir& d) {
         const std::string audio = ReadAll(Mp3(d, "plain.mp3", 600));
         const std::string title = '\x03' + std::string(8 << 20, 'T');  // UTF-8
         fixtures::WriteBytes(d.Path("titled.mp3"), Id3Tag("TIT2", title) + audio);
         return d.Path("titled.mp3");
     },
     Outcome::Refused, "tags"},
    {"a FIFO that nobody writes",
     [](const TempDir& d) {
         ::mkfifo(d.Path("pipe.mp3").c_str(), 0644);
         return d.Path("pipe.mp3");
     },
     Outcome::Refused, "pipe|fifo|not a regular|not an audio"},
    // Rates the resampler cannot take in reasonable time and memory, from any container: at
    // 1 Hz it made 370 MB and 5 s of output from the first 4 KB inside Open; a claimed
    // 2,147,483,647 Hz made it ask for 266 GB, which ended the process.
    {"a WAV at 1 Hz",
     [](const TempDir& d) {
         fixtures::WriteToneWav(d.Path("slow.wav"), 2048, 440.0, {1, 1, 16});
         return d.Path("slow.wav");
     },
     Outcome::Refused, "sample rate"},
    {"a FLAC at 1 Hz",
     [](const TempDir& d) {
         SoxTone(d.Path("slow.flac"), 64, 1, 1, {"-b", "16"});
         return d.Path("slow.flac");
     },
     Outcome::Refused, "sample rate"},
    {"a WAV that claims 2147483647 Hz",
     [](const TempDir& d) {
         fixtures::WriteToneWav(d.Path("fast.wav"), 2048, 440.0, {INT32_MAX, 1, 16});
         return d.Path("fast.wav");
     },
     Outcome::Refused, "sample rate"},
    // The rates at either end of those played.
    {"a WAV at 1000 Hz",
     [](const TempDir& d) {
         fixtures::WriteToneWavMs(d.Path("1000.wav"), 1000, {1000, 1, 16});
         return d.Path("1000.wav");
     },
     Outcome::Plays, ""},
    {"a WAV at 768 kHz",
     [](const TempDir& d) {
         fixtures::WriteToneWavMs(d.Path("768000.wav"), 1000, {768000, 1, 16});
         return d.Path("768000.wav");
     },
     Outcome::Plays, ""},
    {"a link to /dev/zero named .mp3",
     [](const TempDir& d) {
         ::symlink("/dev/zero", d.Path("zero.mp3").c_str());
         return d.Path("zero.mp3");
     },
     Outcome::Refused, "device|not a regular|not an audio"},
};

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

// Playlist: a good track, the bad input, a good track. Play the first, Next onto the bad one,
// Next onto the last.
TEST_P(BadInputTest, IsAnsweredAndThePlaylistGoesOn) {
    const BadInput& input = GetParam();
    TempDir dir;
    const std::string before = dir.Path("before.wav"), after = dir.Path("after.wav");
    fixtures::WriteToneWavMs(before, 3000);
    fixtures::WriteToneWavMs(after, 3000);
    const std::string bad = input.make(dir);
    ASSERT_FALSE(HasFatalFailure());

    RealFormRig rig;
    for (const std::string& path : {before, bad, after}) rig.Add(path);
    const std::array<std::string, 3> paths = {before, bad, after};
    ASSERT_EQ(rig.state.TrackCount, 3);

    rig.form.Button3->click();
    ASSERT_TRUE(rig.errors->Shown.empty()) << rig.LastError();
    ASSERT_EQ(rig.player->GetMode(), PlayerMode::Playing);

    {
        FreezeWatch watch(std::string("Next onto ") + input.name, seconds(30));
        rig.form.Button6->click();
    }
    EXPECT_EQ(rig.state.CurrentIndex, 1);
    const bool refused = !rig.errors->Shown.empty();
    if (input.outcome == Outcome::Refused) {
        EXPECT_TRUE(refused) << "it was not refused";
    } else {
        EXPECT_FALSE(refused) << rig.LastError();
    }
    if (refused) {
        const std::string message = rig.LastError();
        std::printf("[ message  ] %s: \"%s\"\n", input.name, message.c_str());
        EXPECT_EQ(rig.errors->Shown.size(), 1u);
        EXPECT_NE(message, "") << "an empty error box";
        EXPECT_NE(message, "Unknown error code") << "a message that says nothing";
        EXPECT_TRUE(QString::fromStdString(message).contains(
            QRegularExpression(input.says, QRegularExpression::CaseInsensitiveOption)))
            << "the message \"" << message << "\" does not say what is wrong (" << input.says
            << ")";
    } else {
        EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
        EXPECT_TRUE(fixtures::WaitUntil([&] { return rig.player->GetPosition() > 100; }, 5000,
                                        "the track to play"));
    }

    // Nothing of the playlist is lost, and the window still answers.
    EXPECT_EQ(rig.state.TrackCount, 3);
    EXPECT_EQ(rig.form.ListBox1->count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.state.TrackPaths[i], paths[i]);
    EXPECT_TRUE(RealFormRig::EventLoopAnswers());

    const size_t shown = rig.errors->Shown.size();
    rig.form.Button6->click();
    EXPECT_EQ(rig.state.CurrentIndex, 2);
    EXPECT_EQ(rig.errors->Shown.size(), shown) << rig.LastError();
    EXPECT_EQ(rig.player->FileName, after);
    EXPECT_EQ(rig.player->GetMode(), PlayerMode::Playing);
    EXPECT_TRUE(fixtures::WaitUntil([&] { return rig.player->GetPosition() > 0; }, 5000,
                                    "the following track to play"));
}

INSTANTIATE_TEST_SUITE_P(Files, BadInputTest, ::testing::ValuesIn(BadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// Plays every track of the playlist from the first Play on, each to its end, and checks that no
// error came up. Returns the length that the player gave each track.
std::vector<int> PlayThrough(RealFormRig& rig,
                             const std::vector<std::pair<std::string, int>>& tracks) {
    std::vector<int> lengths;
    rig.form.Button3->click();
    for (size_t i = 0; i < tracks.size(); ++i) {
        SCOPED_TRACE(tracks[i].first);
        if (!fixtures::WaitUntil(
                [&] { return rig.state.CurrentIndex == int(i) || !rig.errors->Shown.empty(); },
                10000, "track " + std::to_string(i) + " to start"))
            return lengths;
        EXPECT_TRUE(rig.errors->Shown.empty()) << rig.LastError();
        if (!rig.errors->Shown.empty()) return lengths;
        EXPECT_EQ(rig.player->FileName, tracks[i].first);
        lengths.push_back(rig.player->GetLength());
    }
    // The last one ends too: the playlist starts again from the first.
    EXPECT_TRUE(fixtures::WaitUntil([&] { return rig.state.CurrentIndex == 0; }, 10000,
                                    "the playlist to start again"));
    EXPECT_TRUE(rig.errors->Shown.empty()) << rig.LastError();
    return lengths;
}

// MP3 at every sample rate, mono and stereo, constant and variable bit rate, and WAV in the sample
// formats a user meets, each 400 ms long.
std::vector<std::pair<std::string, int>> MakeEveryFormat(const TempDir& dir) {
    std::vector<std::pair<std::string, int>> tracks;
    constexpr int Ms = 400;
    // MP3: every sample rate, with mono and stereo, constant and variable bit rate spread over
    // them so that each combination comes up.
    const int rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    for (int i = 0; i < int(std::size(rates)); ++i) {
        const int channels = 1 + i % 2;
        const bool variable = (i / 2) % 2;
        const std::string name = "tone " + std::to_string(rates[i]) +
                                 (channels == 1 ? " mono" : " stereo") +
                                 (variable ? " vbr" : " cbr");
        const std::string wav = dir.Path(name + ".wav"), mp3 = dir.Path(name + ".mp3");
        SoxTone(wav, Ms / 1000.0, rates[i], channels, {"-b", "16"});
        // lame would pick a lower rate for a low bit rate by itself: keep the one asked for.
        RunTool("lame", QStringList{"--quiet", "--resample", QString::number(rates[i] / 1000.0)}
                            << (variable ? QStringList{"-V", "5"} : QStringList{"-b", "32"})
                            << QFile::decodeName(wav.c_str()) << QFile::decodeName(mp3.c_str()));
        if (::testing::Test::HasFatalFailure()) return {};
        tracks.push_back({mp3, Ms});
    }
    // WAV: the sample formats a user meets.
    const struct {
        const char* name;
        int channels;
        QStringList format;
    } wavs[] = {
        {"u8 mono", 1, {"-b", "8", "-e", "unsigned-integer"}},
        {"u8 stereo", 2, {"-b", "8", "-e", "unsigned-integer"}},
        {"s16 mono", 1, {"-b", "16", "-e", "signed-integer"}},
        {"s16 stereo", 2, {"-b", "16", "-e", "signed-integer"}},
        {"s24 mono", 1, {"-b", "24", "-e", "signed-integer"}},
        {"s24 stereo", 2, {"-b", "24", "-e", "signed-integer"}},
        {"float mono", 1, {"-b", "32", "-e", "floating-point"}},
        {"float stereo", 2, {"-b", "32", "-e", "floating-point"}},
        {"mu-law", 1, {"-b", "8", "-e", "u-law"}},
        {"a-law", 2, {"-b", "8", "-e", "a-law"}},
        {"ima adpcm", 1, {"-b", "4", "-e", "ima-adpcm"}},
    };
    for (const auto& wav : wavs) {
        const std::string path = dir.Path(std::string("tone ") + wav.name + ".wav");
        SoxTone(path, Ms / 1000.0, wav.name == std::string("ima adpcm") ? 22050 : 44100,
                wav.channels, wav.format);
        if (::testing::Test::HasFatalFailure()) return {};
        tracks.push_back({path, Ms});
    }
    return tracks;
}

TEST(GoodInput, EveryFormatPlaysAndGivesItsLength) {
    TempDir dir;
    const auto tracks = MakeEveryFormat(dir);
    ASSERT_FALSE(HasFatalFailure());
    RealFormRig rig;
    for (const auto& track : tracks) rig.Add(track.first);
    const std::vector<int> lengths = PlayThrough(rig, tracks);
    // The encoders pad to whole frames or blocks: a few dozen milliseconds more are fine.
    for (size_t i = 0; i < lengths.size(); ++i) {
        EXPECT_NEAR(lengths[i], tracks[i].second, 80) << tracks[i].first;
    }
}

TEST(GoodInput, AwkwardNamesPlay) {
    TempDir dir;
    std::string longName(246, 'n');
    // Spaces, characters that mean something in a URI or a shell, lookalikes of URI escapes, and
    // letters beyond ASCII; a name at the file system's limit of 255 bytes.
    const std::string names[] = {
        "with  spaces .wav", "100% pure.wav", "100%25 done.wav",        "file:%2F.wav",
        "#1 hit.wav",        "why?.wav",      "rock & roll.wav",        "it's \"live\".wav",
        "-leading dash.wav", "Ђурђевдан.wav", "Café Noël à Zürich.wav", longName + ".wav",
    };
    std::vector<std::pair<std::string, int>> tracks;
    for (const std::string& name : names) {
        const std::string path = dir.Path(name);
        fixtures::WriteToneWavMs(path, 300);
        tracks.push_back({path, 300});
    }
    RealFormRig rig;
    for (const auto& track : tracks) rig.Add(track.first);
    for (size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(rig.form.ListBox1->item(int(i))->text(), QString::fromUtf8(names[i].c_str()));
    }
    PlayThrough(rig, tracks);
}

}  // namespace
