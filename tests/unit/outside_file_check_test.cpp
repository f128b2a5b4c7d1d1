// Names from outside (the command line, a second start, a drop, OpenUri) are looked at on disk
// by OutsideFileCheck's worker, off the window's thread: a disk that hangs holds neither the
// window nor its exit, and what arrives meanwhile waits in order and is not lost. The disk here
// is a stand-in for KindOfFile that hangs on the names a test chooses.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include "AudioFixtures.h"
#include "FormRig.h"
#include "app/CommandLine.h"
#include "app/OutsideFileCheck.h"

namespace {

using Commands = std::vector<std::string>;

// How long a hung name holds its check at most: past every wait of these tests, so that a check
// made on the window's thread, or an exit that waits for it, fails the test instead of hanging it.
constexpr int HangMs = 10000;

// KindOfFile, except that the names given to HangOn() hang until Release() (or HangMs). Its state
// is shared with the checks it hands out, which may outlive the test's window.
class HangingDisk {
  public:
    void HangOn(const std::string& path) {
        const std::lock_guard lock(state_->mutex);
        state_->hangOn.insert(path);
    }
    FileKindCheck KindOf() const {
        return [state = state_](const std::string& path) {
            {
                std::unique_lock lock(state->mutex);
                if (state->hangOn.count(path)) {
                    ++state->hanging;
                    state->released.wait_for(lock, std::chrono::milliseconds(HangMs),
                                             [&] { return state->isReleased; });
                    --state->hanging;
                    ++state->returned;
                }
            }
            return KindOfFile(path);
        };
    }
    // A check is inside a hang now.
    bool Hanging() const {
        const std::lock_guard lock(state_->mutex);
        return state_->hanging > 0;
    }
    // Hangs that have ended.
    int Returned() const {
        const std::lock_guard lock(state_->mutex);
        return state_->returned;
    }
    void Release() {
        {
            const std::lock_guard lock(state_->mutex);
            state_->isReleased = true;
        }
        state_->released.notify_all();
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable released;
        std::set<std::string> hangOn;
        bool isReleased = false;
        int hanging = 0;
        int returned = 0;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

std::vector<QString> ListLines(const TForm1& form) {
    std::vector<QString> lines;
    for (int i = 0; i < form.ListBox1->count(); ++i)
        lines.push_back(form.ListBox1->item(i)->text());
    return lines;
}

// Names as the command line, a second start and OpenUri take them.
OutsideNames Names(const std::vector<std::string>& arguments) {
    return NamesOfArguments(arguments, "/");
}

std::string Uri(const std::string& path) { return "file://" + path; }

// A window on the scripted player whose files from outside come through a check on `disk`.
class OutsideFileCheckTest : public ::testing::Test {
  protected:
    OutsideFileCheckTest() {
        for (const char* path : {"/slow/a.mp3", "/m/b.mp3", "/m/c.mp3"})
            rig.player->AddTrack(path, 1500);
    }
    // Waits until a check has reached a hung name.
    bool UntilHanging() {
        return fixtures::WaitUntil([this] { return disk.Hanging(); }, 5000,
                                   "the check to reach the hung name");
    }
    bool UntilListed(int32_t count) {
        return fixtures::WaitUntil([&] { return rig.state.TrackCount >= count; }, 5000,
                                   std::to_string(count) + " files in the list");
    }

    HangingDisk disk;
    FormRig rig;
    OutsideFileCheck check{[this](const OutsideFiles& files) { rig.form.OpenFiles(files); },
                           disk.KindOf()};
};

// Guards against a stat on the window's thread: while one hangs, the window's timer still fires.
TEST_F(OutsideFileCheckTest, TheWindowAnswersWhileACheckHangs) {
    disk.HangOn("/slow/a.mp3");
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start();
    QElapsedTimer clock;
    clock.start();
    check.Check(Names({"/slow/a.mp3"}));
    EXPECT_LT(clock.elapsed(), 500) << "the door waited for the disk";
    ASSERT_TRUE(UntilHanging());
    fixtures::WaitUntil([&ticks] { return ticks >= 10; }, 5000,
                        "the window's timer to fire while the disk hangs");
    EXPECT_TRUE(disk.Hanging()) << "the timer fired only once the disk had answered";
    EXPECT_EQ(rig.state.TrackCount, 0);
    // Once the disk answers, the file goes in and plays, as it would have at once.
    disk.Release();
    ASSERT_TRUE(UntilListed(1));
    EXPECT_EQ(rig.TakeCommands(), (Commands{"Open /slow/a.mp3", "Play"}));
}

// An arrival whose check hangs, then a quick one, from each kind of door: the window gets the
// first one's files before the second's, and none of the second's while the first hangs.
struct OrderCase {
    const char* name;
    bool dropFolder;  // the first is a dropped folder that hangs; else a file on the command line
};
void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }
class ArrivalOrder : public OutsideFileCheckTest,
                     public ::testing::WithParamInterface<OrderCase> {};

TEST_P(ArrivalOrder, ALaterArrivalNeverOvertakesOneWhoseCheckHangs) {
    const fixtures::TempDir dir;
    std::vector<QString> expected;
    if (GetParam().dropFolder) {
        for (const char* name : {"b.wav", "a.mp3"}) {
            fixtures::WriteBytes(dir.Path(name), "");
            rig.player->AddTrack(dir.Path(name), 1500);
        }
        disk.HangOn(dir.Path(""));
        check.Check(NamesOfDrop(QByteArray::fromStdString(Uri(dir.Path("")))));
        expected = {"a.mp3", "b.wav"};
    } else {
        disk.HangOn("/slow/a.mp3");
        check.Check(Names({"/slow/a.mp3"}));
        expected = {"a.mp3"};
    }
    ASSERT_TRUE(UntilHanging());
    check.Check(NamesOfDrop("file:///m/b.mp3\r\n"));
    check.Check(Names({"/m/c.mp3"}));
    // Long enough for the quick ones' checks to be done many times over.
    fixtures::PumpEventsFor(300);
    EXPECT_EQ(ListLines(rig.form), std::vector<QString>{})
        << "a later arrival went in before the one whose check hangs";
    disk.Release();
    expected.insert(expected.end(), {"b.mp3", "c.mp3"});
    UntilListed(int32_t(expected.size()));
    EXPECT_EQ(ListLines(rig.form), expected);
    // The first arrival's first file is the one that plays.
    const Commands commands = rig.TakeCommands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), "Open " + rig.state.TrackPaths[0]);
}

INSTANTIATE_TEST_SUITE_P(Doors, ArrivalOrder,
                         ::testing::Values(OrderCase{"CommandLineFile", false},
                                           OrderCase{"DroppedFolder", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Arrivals that come while a check hangs, at the bounds of one arrival: each name they gave is a
// path, in the order given, or a refusal line, or counted past the bound; none is lost. Whether
// the hung arrival reaches the window alone or with the ones behind it is the event loop's timing:
// each batch keeps the bound.
struct WaitingCase {
    const char* name;
    std::vector<std::vector<std::string>> later;  // the arrivals after the hung one
    size_t paths;                                 // paths delivered, at least
    QStringList refused;
};
void PrintTo(const WaitingCase& c, std::ostream* out) { *out << c.name; }
class WhileACheckHangs : public ::testing::TestWithParam<WaitingCase> {};

std::vector<std::vector<std::string>> Arrivals(int count, int namesEach) {
    std::vector<std::vector<std::string>> arrivals(static_cast<size_t>(count));
    int n = 0;
    for (auto& names : arrivals) {
        for (int i = 0; i < namesEach; ++i) names.push_back("/m/" + std::to_string(++n) + ".mp3");
    }
    return arrivals;
}

TEST_P(WhileACheckHangs, EveryNameArrivesOrIsRefusedOrCounted) {
    const WaitingCase& c = GetParam();
    HangingDisk disk;
    disk.HangOn("/slow/0.mp3");
    std::vector<OutsideFiles> delivered;
    OutsideFileCheck check([&](const OutsideFiles& files) { delivered.push_back(files); },
                           disk.KindOf());
    check.Check(Names({"/slow/0.mp3"}));
    ASSERT_TRUE(fixtures::WaitUntil([&] { return disk.Hanging(); }, 5000, "the hung check"));
    size_t given = 1;
    std::vector<std::string> order{"/slow/0.mp3"};
    for (const std::vector<std::string>& names : c.later) {
        check.Check(Names(names));
        given += names.size();
        // The names that can be files, in the order given.
        for (const std::string& name : names) {
            if (name.starts_with("/m/") && name.find('\0') == std::string::npos)
                order.push_back(name);
        }
    }
    disk.Release();
    OutsideFiles all;
    size_t total = 0;
    fixtures::WaitUntil(
        [&] {
            for (const OutsideFiles& files : delivered) {
                EXPECT_LE(files.paths.size() + size_t(files.refused.size()), 100u);
                all.paths.insert(all.paths.end(), files.paths.begin(), files.paths.end());
                all.refused += files.refused;
                all.beyondBound += files.beyondBound;
            }
            delivered.clear();
            total = all.paths.size() + size_t(all.refused.size()) + all.beyondBound;
            return total >= given;
        },
        5000, "every name to be delivered");
    EXPECT_EQ(total, given);
    EXPECT_GE(all.paths.size(), c.paths);
    order.resize(std::min(order.size(), all.paths.size()));
    EXPECT_EQ(all.paths, order);
    EXPECT_EQ(all.refused, c.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, WhileACheckHangs,
    ::testing::Values(WaitingCase{"OneArrivalEach", Arrivals(3, 1), 4, {}},
                      WaitingCase{"AHundredInAll", Arrivals(99, 1), 100, {}},
                      WaitingCase{"OnePastAHundred", Arrivals(100, 1), 100, {}},
                      WaitingCase{"ArrivalsOfAHundredEach", Arrivals(5, 100), 100, {}},
                      WaitingCase{"AnArrivalPastItsBound", Arrivals(1, 150), 100, {}},
                      WaitingCase{"RefusalsInTheirPlace",
                                  {{"http://h/x.mp3", "/m/1.mp3"},
                                   {"", std::string("/m/a\0b.mp3", 10)},
                                   {"/m/2.mp3", "/" + std::string(4096, 'n') + ".mp3"}},
                                  3,
                                  {"Not a local file, not added: http://h/x.mp3",
                                   "An empty file name, not added",
                                   "A name with a NUL byte, not added: /m/a\uFFFDb.mp3",
                                   "A name too long for a file, not added: /" +
                                       QString(MaxShownNameChars - 4, u'n') + "..."}}),
    [](const auto& info) { return std::string(info.param.name); });

// Guards against an exit held by the disk: the window and the check go while a check is stuck,
// and the worker, once the disk answers, finds them gone and gives nothing to anyone.
TEST(OutsideFileCheckExit, DoesNotWaitForACheckStuckOnTheDisk) {
    HangingDisk disk;
    disk.HangOn("/slow/a.mp3");
    auto rig = std::make_unique<FormRig>();
    int delivered = 0;
    auto check = std::make_unique<OutsideFileCheck>(
        [&](const OutsideFiles& files) {
            ++delivered;
            rig->form.OpenFiles(files);
        },
        disk.KindOf());
    check->Check(Names({"/slow/a.mp3"}));
    ASSERT_TRUE(fixtures::WaitUntil([&] { return disk.Hanging(); }, 5000, "the hung check"));
    QElapsedTimer clock;
    clock.start();
    check.reset();
    rig.reset();
    EXPECT_LT(clock.elapsed(), 1000) << "the exit waited for the disk";
    disk.Release();
    fixtures::WaitUntil([&] { return disk.Returned() == 1; }, 5000, "the stuck check to return");
    fixtures::PumpEventsFor(100);
    EXPECT_EQ(delivered, 0);
}

}  // namespace
