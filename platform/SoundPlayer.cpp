// The sound worker: idle -> playing [PlayAsync] -> idle [end of the sound, cut off by the next
// PlayAsync, device error]. Only the worker touches the ALSA device; it opens the device per
// sound and closes it afterwards, so the post does not hold the sound card all day.
#include "platform/SoundPlayer.h"

#include "platform/Text1251.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace platform {

struct TSoundPlayer::TSound {
  SNDFILE* File = nullptr;
  SF_INFO Info{};
  ~TSound() {
    if (File) sf_close(File);
  }
};

namespace {

constexpr sf_count_t ChunkFrames = 1024;
constexpr unsigned LatencyUs = 100000;

struct TPcmCloser {
  void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using TPcm = std::unique_ptr<snd_pcm_t, TPcmCloser>;

}  // namespace

std::string TSoundPlayer::DeviceName() {
  const char* device = std::getenv("RLK_SOUND_DEVICE");
  return device && *device ? device : "default";
}

TSoundPlayer::TSoundPlayer() : FWorker([this](std::stop_token stop) { Run(stop); }) {}

TSoundPlayer::~TSoundPlayer() {
  FWorker.request_stop();
  FWake.notify_all();
}

bool TSoundPlayer::PlayAsync(const std::string& fileName1251, std::string& error) {
  auto sound = std::make_unique<TSound>();
  sound->File = sf_open(OsPath(fileName1251).c_str(), SFM_READ, &sound->Info);
  if (!sound->File) {
    error = sf_strerror(nullptr);
    return false;
  }
  if (sound->Info.channels < 1 || sound->Info.channels > 8 || sound->Info.samplerate < 1000 ||
      sound->Info.samplerate > 384000) {
    error = "unsupported channels or sample rate";
    return false;
  }
  {
    std::lock_guard lock(FStateMutex);
    if (FNext) ++FCounts.CutOff;  // a sound that had not started yet is dropped
    FNext = std::move(sound);
  }
  FWake.notify_all();
  return true;
}

bool TSoundPlayer::WaitIdle(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    {
      std::lock_guard lock(FStateMutex);
      if (!FNext && !FPlaying) return true;
    }
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TSoundPlayer::TCounts TSoundPlayer::Counts() const {
  std::lock_guard lock(FStateMutex);
  return FCounts;
}

std::string TSoundPlayer::LastDeviceError() const {
  std::lock_guard lock(FStateMutex);
  return FLastDeviceError;
}

bool TSoundPlayer::CutRequested() {
  std::lock_guard lock(FStateMutex);
  return FNext != nullptr || FWorker.get_stop_token().stop_requested();
}

void TSoundPlayer::Run(std::stop_token stop) {
  for (;;) {
    std::unique_ptr<TSound> sound;
    {
      std::unique_lock lock(FStateMutex);
      FWake.wait(lock, stop, [this] { return FNext != nullptr; });
      if (stop.stop_requested()) return;
      sound = std::move(FNext);
      FPlaying = true;
    }
    Play(*sound);
    std::lock_guard lock(FStateMutex);
    FPlaying = false;
  }
}

void TSoundPlayer::Play(TSound& sound) {
  auto fail = [this](const char* step, int code) {
    std::lock_guard lock(FStateMutex);
    ++FCounts.DeviceFailed;
    FLastDeviceError = std::string(step) + ": " + snd_strerror(code);
  };
  snd_pcm_t* raw = nullptr;
  int rc = snd_pcm_open(&raw, DeviceName().c_str(), SND_PCM_STREAM_PLAYBACK, 0);
  if (rc < 0) return fail("open", rc);
  TPcm pcm(raw);
  const int channels = sound.Info.channels;
  rc = snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, channels,
                          static_cast<unsigned>(sound.Info.samplerate), 1, LatencyUs);
  if (rc < 0) return fail("set_params", rc);
  std::vector<short> buffer(static_cast<size_t>(ChunkFrames * channels));
  for (;;) {
    if (CutRequested()) {
      snd_pcm_drop(pcm.get());
      std::lock_guard lock(FStateMutex);
      ++FCounts.CutOff;
      return;
    }
    const sf_count_t frames = sf_readf_short(sound.File, buffer.data(), ChunkFrames);
    if (frames <= 0) break;
    const short* at = buffer.data();
    sf_count_t left = frames;
    while (left > 0) {
      const snd_pcm_sframes_t n = snd_pcm_writei(pcm.get(), at, static_cast<snd_pcm_uframes_t>(left));
      if (n < 0) {
        rc = snd_pcm_recover(pcm.get(), static_cast<int>(n), 1);  // an underrun is recovered
        if (rc < 0) return fail("write", rc);
        continue;
      }
      at += n * channels;
      left -= n;
    }
  }
  // Let the tail play out, but stay ready to cut it off.
  snd_pcm_sframes_t delay = 0;
  while (snd_pcm_state(pcm.get()) == SND_PCM_STATE_RUNNING && snd_pcm_delay(pcm.get(), &delay) == 0 && delay > 0) {
    if (CutRequested()) {
      snd_pcm_drop(pcm.get());
      std::lock_guard lock(FStateMutex);
      ++FCounts.CutOff;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  snd_pcm_drain(pcm.get());
  std::lock_guard lock(FStateMutex);
  ++FCounts.Finished;
}

}  // namespace platform
