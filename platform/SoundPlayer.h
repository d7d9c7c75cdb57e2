// Plays sound files in the background: libsndfile decodes, ALSA plays, on one worker thread.
// A new sound cuts off the one still playing. The ALSA device is "default", or the one named by
// the environment variable RLK_SOUND_DEVICE (the tests play on ALSA's "null" device).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class TSoundPlayer {
 public:
  TSoundPlayer();
  // Cuts off what plays and joins the worker.
  ~TSoundPlayer();
  TSoundPlayer(const TSoundPlayer&) = delete;
  TSoundPlayer& operator=(const TSoundPlayer&) = delete;

  // Opens the file at once (so a missing or unreadable file is known before this returns) and
  // hands it to the worker. False with the reason in `error`; what plays then goes on.
  bool PlayAsync(const std::string& fileName1251, std::string& error);
  // Waits until nothing plays or waits to play; false on timeout.
  bool WaitIdle(int timeoutMs);

  // Counters for the log and the tests: sounds played to the end, cut off, failed in ALSA.
  struct TCounts {
    unsigned Finished = 0, CutOff = 0, DeviceFailed = 0;
  };
  TCounts Counts() const;
  // The device's last error text, empty when none.
  std::string LastDeviceError() const;

  // The device the player writes to.
  static std::string DeviceName();

  struct TSound;  // an open sound file; defined in the .cpp

 private:
  void Run(std::stop_token stop);
  void Play(TSound& sound);
  bool CutRequested();

  mutable std::mutex FStateMutex;  // guards the fields below
  std::condition_variable_any FWake;
  std::unique_ptr<TSound> FNext;   // waiting to play
  bool FPlaying = false;
  TCounts FCounts;
  std::string FLastDeviceError;
  std::jthread FWorker;  // last: started when everything above is ready
};

}  // namespace platform
