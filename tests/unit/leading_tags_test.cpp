// The ID3v2 tags at a file's front that Open refuses before GStreamer reads them: each row is a
// file built here byte by byte (a picture's bytes left as a hole: only headers are read), just
// inside or just past one bound, or laid out so that a walk that reads the headers unlike
// GStreamer would miss what it holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QString>
#include <functional>
#include <string>

#include "AudioFixtures.h"
#include "playback/gst/LeadingTags.h"

namespace {

using fixtures::TempDir;

constexpr uint32_t MiB = 1 << 20;
constexpr uint32_t KiB = 1 << 10;

std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string SyncSafe(uint32_t v) {
    return {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}

// A tag's header for `bodyBytes` of frames (and padding) after it.
std::string TagHeader(char version, uint32_t bodyBytes, char flags = 0) {
    return std::string("ID3") + version + '\0' + flags + SyncSafe(bodyBytes);
}
std::string Tag(char version, const std::string& body, char flags = 0) {
    return TagHeader(version, uint32_t(body.size()), flags) + body;
}
// A frame's header for `dataBytes` after it, in each version's layout: ID3v2.2 three letters and
// three size bytes, 2.3 a plain 32-bit size, 2.4 a 7-bit-a-byte one.
std::string FrameHeader(char version, const std::string& id, uint32_t dataBytes) {
    if (version == 2) return id + char(dataBytes >> 16) + char(dataBytes >> 8) + char(dataBytes);
    return id + (version == 3 ? Be32(dataBytes) : SyncSafe(dataBytes)) + std::string(2, '\0');
}
std::string Frame(char version, const std::string& id, uint32_t dataBytes) {
    return FrameHeader(version, id, dataBytes) + std::string(dataBytes, 'x');
}
std::string Repeated(const std::string& bytes, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += bytes;
    return out;
}
// One ID3v2.3 tag of `tagBytes` in all, header included, that holds a picture and nothing else;
// the picture's bytes are left to the hole that follows.
std::string PictureTagStart(uint32_t tagBytes) {
    return TagHeader(3, tagBytes - 10) + FrameHeader(3, "APIC", tagBytes - 20);
}

struct TagsCase {
    const char* name;
    std::function<std::string()> bytes;
    uint32_t holeAfter;   // bytes of hole after them (a sparse file)
    const char* refusal;  // nullptr: read; else what the refusal talks about
    int walked = -1;      // the tags the walk reads, where the row counts them
};

const TagsCase Cases[] = {
    {"NoTags", [] { return std::string(4096, '\xFF'); }, 0, nullptr},
    // The walk reads at most 17 tags' headers, however many follow: one more than is read is
    // enough to refuse the file.
    {"SixteenTags", [] { return Repeated(Tag(3, Frame(3, "TIT2", 4)), 16); }, 0, nullptr, 16},
    {"SeventeenTags", [] { return Repeated(Tag(3, Frame(3, "TIT2", 4)), 17); }, 0,
     "more than 16 tags", 17},
    {"EighteenTags", [] { return Repeated(Tag(3, Frame(3, "TIT2", 4)), 18); }, 0,
     "more than 16 tags", 17},
    {"HundredThousandTags", [] { return Repeated(Tag(3, Frame(3, "TIT2", 4)), 100000); }, 0,
     "more than 16 tags", 17},
    {"PictureUpTo16MiB", [] { return PictureTagStart(16 * MiB); }, 16 * MiB - 20, nullptr},
    {"PictureOver16MiB", [] { return PictureTagStart(16 * MiB + 1); }, 16 * MiB - 19,
     "17 MB.*16 MB"},
    {"TextUpTo256KiB", [] { return Tag(3, Frame(3, "TIT2", 256 * KiB)); }, 0, nullptr},
    {"TextOver256KiB",
     [] { return Tag(3, Frame(3, "TIT2", 128 * KiB) + Frame(3, "COMM", 128 * KiB + 1)); }, 0,
     "text"},
    {"LinksAreText", [] { return Tag(3, Frame(3, "WXXX", 256 * KiB + 1)); }, 0, "text"},
    // Private and unknown frames are handed on as they are, not as text.
    {"PrivateDataIsNotText", [] { return Tag(3, Frame(3, "PRIV", MiB)); }, 0, nullptr},
    {"PaddingIsNotText",
     [] {
         const std::string frames = Frame(3, "TIT2", 4);
         return Tag(3, frames + std::string(MiB, '\0'));
     },
     0, nullptr},
    {"OneThousand24Frames", [] { return Tag(3, Repeated(Frame(3, "TIT2", 1), 1024)); }, 0, nullptr},
    {"OneThousand25Frames",
     [] {
         return Tag(3, Repeated(Frame(3, "PRIV", 1), 1000)) +
                Tag(3, Repeated(Frame(3, "PRIV", 1), 25));
     },
     0, "1024 fields"},
    // 2.4 sizes are 7 bits a byte: 150 KiB read as a plain number is 600 KiB, longer than what is
    // left, where GStreamer finds two frames of text.
    {"V24TextInSyncSafeFrames",
     [] { return Tag(4, Frame(4, "TIT2", 150 * KiB) + Frame(4, "TPE1", 150 * KiB)); }, 0, "text"},
    {"V22Text", [] { return Tag(2, Frame(2, "TT2", 300 * KiB)); }, 0, "text"},
    // GStreamer skips an extended header by the size it gives; its first bytes are no frame.
    {"V24TextAfterAnExtendedHeader",
     [] {
         const std::string extended = SyncSafe(6) + std::string("\x01\x00", 2);
         return Tag(4, extended + Frame(4, "TIT2", 300 * KiB), 0x40);
     },
     0, "text"},
    // A 2.3 tag that is unsynchronised whole shows its frames only once decoded: all of it is
    // taken for text.
    {"V23UnsynchronisedCountsWhole", [] { return Tag(3, Frame(3, "PRIV", 300 * KiB), '\x80'); }, 0,
     "text"},
};

void PrintTo(const TagsCase& c, std::ostream* os) { *os << c.name; }

class LeadingTagsTest : public ::testing::TestWithParam<TagsCase> {};

TEST_P(LeadingTagsTest, AreReadOrRefusedWithTheirReason) {
    const TagsCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.Path("tags.mp3");
    const std::string bytes = c.bytes();
    fixtures::WriteBytes(path, bytes);
    if (c.holeAfter > 0) {
        ASSERT_EQ(::truncate(path.c_str(), off_t(bytes.size() + c.holeAfter)), 0);
    }
    FileReader file(path);
    // The walk runs in Open, on the window's thread: its bounds end it soon, whatever follows.
    LeadingTags tags;
    const int64_t cpuMs = fixtures::ThreadCpuMsOf([&] { tags = ReadLeadingTags(file); });
    EXPECT_LT(cpuMs, 1000) << "the walk took " << cpuMs << " ms of CPU";
    if (c.walked >= 0) {
        EXPECT_EQ(tags.count, c.walked);
    }
    const std::string refusal = TooMuchToRead(tags);
    if (!c.refusal) {
        EXPECT_EQ(refusal, "");
    } else {
        EXPECT_TRUE(QString::fromStdString(refusal).contains(QRegularExpression(c.refusal)))
            << "refused with \"" << refusal << "\", expected it to talk about " << c.refusal;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, LeadingTagsTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
