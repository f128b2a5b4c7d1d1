#pragma once

#include <QCoreApplication>
#include <QString>
#include <deque>
#include <optional>
#include <ostream>
#include <vector>

#include "ManualTimer.h"
#include "ScriptedMediaPlayer.h"
#include "app/TForm1.h"

// Shows a QString in a failed expectation as its text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

// Hands the add command the paths a test queued; an empty queue means the user cancels.
class ScriptedFileChooser : public FileChooser {
  public:
    std::deque<QString> Answers;
    int Opened = 0;
    std::optional<QString> ChooseFile() override {
        ++Opened;
        if (Answers.empty()) return std::nullopt;
        QString answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
};

// The program's generator with draws that a test can script: queued draws come first, then the
// real generator's.
class ScriptedGenerator : public RandomGenerator {
  public:
    std::deque<int32_t> Draws;
    // The bound of every draw asked for.
    std::vector<int32_t> Bounds;
    int32_t Draw(int32_t m) override {
        Bounds.push_back(m);
        if (Draws.empty()) return RandomGenerator::Draw(m);
        const int32_t value = Draws.front();
        Draws.pop_front();
        return value;
    }
};

// Records what the error box would show.
class RecordingErrorDisplay : public ErrorDisplay {
  public:
    std::vector<QString> Shown;
    void ShowError(const QString& message) override { Shown.push_back(message); }
};

// The window's own parts that a rig uses instead of its manual timer and recorded errors.
struct RealParts {
    bool timer = false;     // the Qt timer: ticks come in real time; the rig's `timer` is null
    bool errorBox = false;  // the modal message box; the rig's `errors` is null
};

// A main window on the scripted player, a manual timer and scripted dialogs: time passes only
// through Advance(), which moves the player and the timer together and runs the event queue.
class FormRig {
  public:
    explicit FormRig(RealParts real = {})
        : player(new ScriptedMediaPlayer),
          timer(real.timer ? nullptr : new ManualTimer),
          chooser(new ScriptedFileChooser),
          errors(real.errorBox ? nullptr : new RecordingErrorDisplay),
          form(state, generator,
               {std::unique_ptr<MediaPlayer>(player), std::unique_ptr<IntervalTimer>(timer),
                std::unique_ptr<FileChooser>(chooser), std::unique_ptr<ErrorDisplay>(errors)},
               QStringLiteral("svirac")) {}

    // Adds a track of `lengthMs` through the add command.
    void AddTrack(const std::string& path, int32_t lengthMs) {
        player->AddTrack(path, lengthMs);
        chooser->Answers.push_back(QString::fromStdString(path));
        form.Button1->click();
    }
    // Delivers what the event queue holds (the player's notifications).
    static void RunEvents() { QCoreApplication::processEvents(); }
    // Moves time on by `ms`, stopping at every tick and track end to run the event queue.
    void Advance(int64_t ms) {
        while (ms > 0) {
            int64_t step = ms;
            for (int64_t until : {timer->MsUntilTick(), int64_t{player->MsUntilEnd()}}) {
                if (until > 0 && until < step) step = until;
            }
            // Both clocks reach the instant first: a Next that the track's end runs there
            // starts the timer's fresh period from it.
            player->Advance(static_cast<int32_t>(step));
            timer->MoveClock(step);
            RunEvents();
            timer->FireIfDue();
            RunEvents();
            ms -= step;
        }
    }
    std::vector<std::string> TakeCommands() {
        std::vector<std::string> taken;
        taken.swap(player->Commands);
        return taken;
    }

    PlaylistState state;
    ScriptedGenerator generator;
    ScriptedMediaPlayer* player;
    ManualTimer* timer;
    ScriptedFileChooser* chooser;
    RecordingErrorDisplay* errors;
    TForm1 form;
};
