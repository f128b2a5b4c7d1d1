#pragma once

#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "AudioFixtures.h"
#include "FormRig.h"
#include "playback/gst/GstMediaPlayer.h"

// The main window on the real GStreamer player (into a test sink by default), the real
// one-second timer, a scripted file chooser and a recording error display. Time is real: waits
// go through fixtures::WaitUntil.
class RealFormRig {
  public:
    explicit RealFormRig(const std::string& sink = "fakesink sync=true")
        : player(new GstMediaPlayer(sink)),
          chooser(new ScriptedFileChooser),
          errors(new RecordingErrorDisplay),
          form(state, generator,
               {std::unique_ptr<MediaPlayer>(player), nullptr,
                std::unique_ptr<FileChooser>(chooser), std::unique_ptr<ErrorDisplay>(errors)},
               QStringLiteral("svirac")) {
        generator.Seed(1);
        player->SetNotify(true);  // what the first activation does
    }

    // Adds `path` (file-system bytes) through the add command.
    void Add(const std::string& path) {
        chooser->Answers.push_back(QFile::decodeName(path.c_str()));
        form.Button1->click();
    }

    // Whether the event loop still turns: a zero-delay timer fires within `timeoutMs`.
    static bool EventLoopAnswers(int timeoutMs = 2000) {
        bool fired = false;
        QTimer::singleShot(0, [&fired] { fired = true; });
        return fixtures::WaitUntil([&] { return fired; }, timeoutMs, "the event loop to answer");
    }

    std::string LastError() const {
        return errors->Shown.empty() ? std::string() : errors->Shown.back().toStdString();
    }

    PlaylistState state;
    ScriptedGenerator generator;
    GstMediaPlayer* player;
    ScriptedFileChooser* chooser;
    RecordingErrorDisplay* errors;
    TForm1 form;
};

// Ends the test process with a message when a call that must come back does not within the time
// given: a frozen main thread cannot fail a test by itself.
class FreezeWatch {
  public:
    FreezeWatch(std::string what, std::chrono::seconds limit)
        : what_(std::move(what)), thread_([this, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  std::fprintf(stderr, "FROZEN: %s did not come back within %lld s\n",
                               what_.c_str(), static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          }) {}
    ~FreezeWatch() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        thread_.join();
    }

  private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

// A tone of `seconds` through sox, in the format that `soxFormat` gives (for example
// {"-b", "16", "-e", "signed-integer"}).
inline void SoxTone(const std::string& path, double seconds, int rate, int channels,
                    const QStringList& soxFormat) {
    fixtures::RunTool(
        "sox", QStringList{"-n", "-r", QString::number(rate), "-c", QString::number(channels)}
                   << soxFormat
                   << QStringList{QFile::decodeName(path.c_str()), "synth",
                                  QString::number(seconds), "sine", "440"});
}
