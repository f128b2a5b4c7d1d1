// Long random sequences of user actions, timer ticks and player notifications on the scripted
// player. After every step the playlist state must still hold together, only the errors the
// program is meant to raise may reach the error box, and no handler may start inside another.
//
// Every run is seeded; a failure names the seed and the step. SVIRAC_SEED=<n> replays one seed
// (SVIRAC_STEPS=<n> sets its length).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>

#include "RealFormRig.h"

namespace {

const char* const PlaylistFull = "The playlist is full: it holds at most 100 files";
const char* const DamagedTrack = "The file is damaged and cannot be played";
const char* const MissingTrack = "Resource not found.";

// The messages that may reach the user as they are: the player's missing device, the timer's
// error and the full playlist.
const std::set<std::string> ExpectedMessages = {NoDeviceOpenMessage, PlaylistFull,
                                                "Not enough timers available"};
// The player's failures to open a file, which reach the user after the file's name.
const std::set<std::string> OpenFailures = {DamagedTrack, MissingTrack};

// How often each kind of step comes up; a seed picks one of these mixes.
struct Mix {
    const char* name;
    int add, play, pause, stop, next, randomOption, repeatOption, barPress, time, breakOff, events;
};

const Mix Mixes[] = {
    {"balanced", 6, 10, 6, 6, 10, 3, 3, 6, 30, 3, 5},
    {"adds until full", 30, 6, 3, 3, 8, 2, 2, 3, 20, 2, 3},
    {"transport only", 2, 15, 12, 12, 15, 1, 1, 10, 15, 3, 5},
    {"time passes", 3, 5, 2, 2, 4, 2, 2, 2, 60, 4, 5},
    {"options and bar", 4, 6, 4, 4, 6, 10, 10, 15, 20, 2, 5},
};

// What must hold after every step, whatever happened.
class Invariants {
  public:
    // Returns what is broken, or nothing. `expected`: the messages that may reach the user as
    // they are; `openFailures`: those that come after the name of a file in the list.
    std::string Broken(const PlaylistState& state, TForm1& form,
                       const RecordingErrorDisplay& errors, const std::set<std::string>& expected,
                       const std::set<std::string>& openFailures, bool timerRuns, bool deviceOpen) {
        std::ostringstream out;
        if (state.TrackCount < 0 || state.TrackCount > PlaylistCapacity) {
            out << "TrackCount " << state.TrackCount;
        } else if (state.TrackCount != form.ListBox1->count()) {
            out << "TrackCount " << state.TrackCount << " but the list shows "
                << form.ListBox1->count();
        } else if (state.CurrentIndex != -1 || chosen_) {
            if (state.CurrentIndex < 0 || state.CurrentIndex >= state.TrackCount) {
                out << "CurrentIndex " << state.CurrentIndex << " of " << state.TrackCount;
            }
            chosen_ = true;
        }
        if (state.RandomOrder) {
            std::vector<bool> seen(state.TrackCount, false);
            for (int32_t k = 0; k < state.TrackCount; ++k) {
                const int32_t entry = state.PlayOrder[k];
                if (entry < 0 || entry >= state.TrackCount || seen[entry]) {
                    out << "PlayOrder is no permutation at " << k << " (" << entry << ")";
                    break;
                }
                seen[entry] = true;
            }
        }
        for (; shownErrors_ < errors.Shown.size(); ++shownErrors_) {
            const std::string message = errors.Shown[shownErrors_].toStdString();
            const size_t colon = message.find(": ");
            const bool named =
                colon != std::string::npos && openFailures.count(message.substr(colon + 2)) &&
                !form.ListBox1
                     ->findItems(QString::fromStdString(message.substr(0, colon)), Qt::MatchExactly)
                     .isEmpty();
            if (!expected.count(message) && !named) {
                out << "unexpected error \"" << message << "\"";
            }
            if (message == PlaylistFull && state.TrackCount != PlaylistCapacity) {
                out << "full at " << state.TrackCount << " entries";
            }
        }
        if (form.NestedHandlerEntries() != 0) {
            out << form.NestedHandlerEntries() << " handler(s) started inside another";
        }
        // The timer only runs over a loaded track: every way of enabling it needs the device.
        if (timerRuns && !deviceOpen) out << "timer runs with no track";
        return out.str();
    }

  private:
    bool chosen_ = false;
    size_t shownErrors_ = 0;
};

class RandomRun {
  public:
    RandomRun(uint32_t seed, const Mix& mix) : random_(seed), mix_(mix) {
        rig_.generator.Seed(seed);
        rig_.player->SetNotify(true);  // what the first activation does
    }

    // Runs `steps` steps; stops at the first broken invariant.
    void Run(int steps) {
        for (int step = 0; step < steps; ++step) {
            const std::string action = RandomStep();
            log_.push_back(action);
            if (log_.size() > 12) log_.erase(log_.begin());
            const std::string broken = BrokenInvariant();
            ASSERT_TRUE(broken.empty())
                << "step " << step << " (" << action << "): " << broken << "\nlast steps:\n"
                << RecentSteps();
        }
    }

    const FormRig& Rig() const { return rig_; }

  private:
    int Uniform(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random_);
    }

    std::string RandomStep() {
        const int weights[] = {mix_.add,  mix_.play,         mix_.pause,        mix_.stop,
                               mix_.next, mix_.randomOption, mix_.repeatOption, mix_.barPress,
                               mix_.time, mix_.breakOff,     mix_.events};
        std::discrete_distribution<int> pick(std::begin(weights), std::end(weights));
        TForm1& form = rig_.form;
        switch (pick(random_)) {
            case 0:
                return Add();
            case 1:
                form.Button3->click();
                return "Play";
            case 2:
                form.Button4->click();
                return "Pause";
            case 3:
                form.Button5->click();
                return "Stop";
            case 4:
                form.Button6->click();
                return "Next";
            case 5:
                form.CheckBox1->click();
                return "random option";
            case 6:
                form.CheckBox2->click();
                return "repeat option";
            case 7: {
                const int x = Uniform(0, form.ProgressBar1->width() - 1);
                form.ProgressBar1->OnMouseDown(x);
                return "bar press at " + std::to_string(x);
            }
            case 8: {
                // Mostly short moves, now and then past a whole track.
                const int ms = Uniform(0, 3) == 0 ? Uniform(1000, 8000) : Uniform(1, 1200);
                rig_.Advance(ms);
                return "time +" + std::to_string(ms) + " ms";
            }
            case 9:
                rig_.player->BreakPlayback();
                FormRig::RunEvents();
                return "playback breaks off";
            default:
                FormRig::RunEvents();
                return "events";
        }
    }

    // Adds a new track through the add command: a good one of a random length (zero included),
    // one that fails to open, one that is gone by the time it is played, or the user cancels.
    std::string Add() {
        const std::string path = "/music/track " + std::to_string(nextTrack_++) + ".mp3";
        const int kind = Uniform(0, 9);
        std::string what;
        if (kind == 0) {
            what = "cancelled";
        } else if (kind == 1) {
            rig_.player->FailOpen(path, DamagedTrack);
            what = "damaged";
        } else if (kind == 2) {
            what = "missing";
        } else {
            const int32_t length = kind == 3   ? 0
                                   : kind == 4 ? Uniform(1, 999)
                                               : Uniform(1000, 6000);
            rig_.player->AddTrack(path, length);
            what = std::to_string(length) + " ms";
        }
        if (kind != 0) rig_.chooser->Answers.push_back(QString::fromStdString(path));
        rig_.form.Button1->click();
        rig_.chooser->Answers.clear();  // a full playlist never asks
        return "add (" + what + ")";
    }

    std::string BrokenInvariant() {
        return invariants_.Broken(rig_.state, rig_.form, *rig_.errors, ExpectedMessages,
                                  OpenFailures, rig_.timer->Enabled(), rig_.player->IsOpen());
    }

    std::string RecentSteps() const {
        std::string text;
        for (const std::string& step : log_) text += "  " + step + "\n";
        return text;
    }

    std::mt19937 random_;
    Mix mix_;
    FormRig rig_;
    int nextTrack_ = 0;
    Invariants invariants_;
    std::vector<std::string> log_;
};

int EnvInt(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::atoi(value) : fallback;
}

TEST(RandomSequence, StateHoldsTogetherThroughThousandsOfSteps) {
    const int steps = EnvInt("SVIRAC_STEPS", 2500);
    std::vector<uint32_t> seeds;
    if (const int seed = EnvInt("SVIRAC_SEED", -1); seed >= 0) {
        seeds.push_back(static_cast<uint32_t>(seed));
    } else {
        for (uint32_t seed = 1; seed <= 15; ++seed) seeds.push_back(seed * 7919u);
    }
    int fullRuns = 0, errorsShown = 0;
    for (uint32_t seed : seeds) {
        const Mix& mix = Mixes[seed % std::size(Mixes)];
        SCOPED_TRACE(testing::Message() << "seed " << seed << " (" << mix.name
                                        << "; replay with SVIRAC_SEED=" << seed << ")");
        RandomRun run(seed, mix);
        run.Run(steps);
        if (HasFatalFailure()) return;
        fullRuns += run.Rig().state.TrackCount == PlaylistCapacity;
        errorsShown += static_cast<int>(run.Rig().errors->Shown.size());
    }
    if (seeds.size() > 1) {
        // The mixes reach the corners they are there for.
        EXPECT_GT(fullRuns, 0) << "no run filled the playlist";
        EXPECT_GT(errorsShown, 0) << "no run met an error";
    }
}

// The same on the real player with tracks of a few hundred milliseconds, in real time and for a
// bounded number of steps.
TEST(RandomSequence, RealPlayerHoldsTogether) {
    const uint32_t seed = static_cast<uint32_t>(EnvInt("SVIRAC_SEED", 4242));
    const int steps = EnvInt("SVIRAC_STEPS", 400);
    SCOPED_TRACE(testing::Message()
                 << "seed " << seed << " (replay with SVIRAC_SEED=" << seed << ")");
    std::mt19937 random(seed);
    auto uniform = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    fixtures::TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i) {
        files.push_back(dir.Path("short " + std::to_string(i) + ".wav"));
        fixtures::WriteToneWavMs(files.back(), 100 + 100 * i, {22050, 1, 16});
    }
    files.push_back(dir.Path("silent.wav"));
    fixtures::WriteToneWav(files.back(), 0);  // no audio at all
    files.push_back(dir.Path("noise.mp3"));
    fixtures::WriteBytes(files.back(), std::string(4096, '\x5a'));
    files.push_back(dir.Path("gone.mp3"));

    // Besides, the answer to noise.mp3, which holds nothing but letters (gone.mp3 is missing).
    std::set<std::string> openFailures = OpenFailures;
    openFailures.insert("This appears to be a text file");

    RealFormRig rig;
    Invariants invariants;
    std::vector<std::string> log;
    FreezeWatch watch("the random run on the real player", std::chrono::seconds(240));
    for (int step = 0; step < steps; ++step) {
        std::string action;
        switch (const int kind = uniform(0, 19); kind) {
            case 0:
            case 1: {
                const std::string& file = files[uniform(0, int(files.size()) - 1)];
                rig.Add(file);
                action = "add " + file.substr(file.rfind('/') + 1);
                break;
            }
            case 2:
            case 3:
                rig.form.Button3->click();
                action = "Play";
                break;
            case 4:
                rig.form.Button4->click();
                action = "Pause";
                break;
            case 5:
                rig.form.Button5->click();
                action = "Stop";
                break;
            case 6:
            case 7:
                rig.form.Button6->click();
                action = "Next";
                break;
            case 8:
                rig.form.CheckBox1->click();
                action = "random option";
                break;
            case 9:
                rig.form.CheckBox2->click();
                action = "repeat option";
                break;
            case 10: {
                const int x = uniform(0, rig.form.ProgressBar1->width() - 1);
                rig.form.ProgressBar1->OnMouseDown(x);
                action = "bar press at " + std::to_string(x);
                break;
            }
            default: {
                const int ms = uniform(0, 150);
                fixtures::PumpEventsFor(ms);
                action = "time +" + std::to_string(ms) + " ms";
            }
        }
        log.push_back(action);
        if (log.size() > 12) log.erase(log.begin());
        const std::string broken = invariants.Broken(
            rig.state, rig.form, *rig.errors, ExpectedMessages, openFailures,
            rig.form.Timer1->Enabled(), rig.player->GetMode() != PlayerMode::NotReady);
        if (!broken.empty()) {
            std::string recent;
            for (const std::string& done : log) recent += "  " + done + "\n";
            FAIL() << "step " << step << " (" << action << "): " << broken << "\nlast steps:\n"
                   << recent;
        }
    }
}

}  // namespace
