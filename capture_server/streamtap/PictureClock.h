// When each decoded picture was taken, on this machine's monotonic clock, from its own
// presentation time and the moments the stream's data came, and whether the camera's clock can be
// trusted for that at all.
//
// A camera's stream carries each picture's presentation time on the camera's clock. The data of a
// picture comes some time after the picture was taken; the least of (came - presentation time)
// over the packets of the last WindowUs is the camera clock's place on ours (the packets that
// waited least), so a picture's moment is its presentation time moved by that least delay. The
// moment so found is never later than its own data came, is the same whatever order the pictures
// were sent in (B pictures are sent after the picture shown after them), and follows a camera
// clock that runs fast or slow by a little (one 1% slow makes a moment at most 1% of WindowUs early).
// The stream's pace is how long after its time the data of every picture up to one had come (the
// frontier: a P picture comes before the B pictures shown ahead of it; the stream's frame interval
// on its own clock is the least step of its times) [Frontier]. An encoder that gives one packet for
// each picture it takes in (a relay's x264, its look-ahead) sends the P picture of a long run
// soonest against its time and that of a short run later, by as much as the run is shorter, while
// its pace stays: the least delay, moved on by as much as the pace rose since it came, still
// places the pictures after it has left the window (the runs an encoder decides may stay short for
// longer) [Place].
//   - The stream's clock jumps (a camera's clock set, a stream of another origin joined on): a
//     presentation time that goes back by more than JumpUs behind the picture before the furthest
//     one (a B picture is shown after it, however long the run of B pictures), or ahead of the
//     data's coming since the furthest by more than that and the longest run of B pictures seen,
//     starts a new stretch, placed afresh from its own packets; the pictures of the stretch before
//     keep its placing. Decoding times are not looked at: libavformat makes them up for streams
//     that carry none (RTSP), and those it makes up go back after a step of the camera's clock.
//   - A packet without a presentation time: its picture has the moment its data came.
// The camera's clock is not trusted (its pictures have the moment their own packet came) once its
// times disagree with the data's coming by more than two frame intervals (the mean spacing of the
// window's packets as they came) over a stretch:
//   - the pace over the last StretchUs, or longer, so that it holds MovedOnPerStretch packets that
//     moved the time on (a stream with long runs of B pictures sends such a P picture only once a
//     second or less), was slower than the best of the window before it (twice as long): the
//     times stand still or run slow [Judge];
//   - a picture's time is behind the one shown before it: they stepped back [CheckShowingOrder].
// It is trusted again once its pace keeps within one frame interval for a whole WindowUs [Judge],
// so a clock set back once is placed again from its new place; it is judged, and placed, only by
// what came since it was found not trusted. A jittery network delays some packets, not every packet of a stretch, and so leaves
// the least delays as they were; a network that holds back every packet of a camera for over a
// stretch longer than before reads as a slow clock until it lets go.
// Until that verdict a clock is not judged yet (a stream's first second, the first second of a
// clock that stands still or runs slow): each packet whose time is the furthest yet tells how far
// the camera's times fell behind the data's coming (its lag: the time the data came by, less how
// far its times moved on, never more than the packet waited beyond the least of the window; a
// silence of the network longer than twice the stream's usual gap not counted until the packets it
// held have come), and so does each packet by how far the pace fell behind (the lag of a paced
// encoder's P picture of a short run is its pacing, that of a B picture in a burst its run not
// come yet: the lesser counts), and a picture's moment is held that much towards its data's
// coming, beyond two frame intervals [Follow, Frontier, Picture]. So no moment rests on a clock's times once they fall behind
// by more than the verdict allows, while a hold of the network (a silence, then the held packets
// at once) or its jitter moves none.
// A camera whose stream says when its pictures were taken on its own wall clock (an RTSP camera's
// sender reports: a picture of stream time 0 taken at originUs on our clock) and whose clock the
// installer says is set as ours (ownClockSet) has them placed there. Whatever held every picture
// before it was sent (a relay's look-ahead, the camera's own coding) shows there and nowhere else:
// by arrival alone such a hold is the clock's place. Nothing in the stream tells such a hold from
// a camera clock that much behind ours, and a picture placed by a clock behind ours would be placed
// before it was taken: without ownClockSet they are not used, only told (OwnTimesNotSet with the
// hold they imply). With it, they are not used while they put a picture after its data came by more than two
// frame intervals (the camera's clock ahead of ours) or longer than MaxOwnHoldUs before it (not set
// as ours), nor after a jump of the stream's clock (they were given for the times before it); a
// picture is never placed after its data came [OwnPlacing]. Which it is, is told as a verdict once
// the packets of a whole WindowUs came (OwnTimes with the hold, or OwnTimesWrong), and again when
// it turns [JudgeOwnTimes].
// The work per packet is bounded: the window keeps at most MaxPackets packets.
// The moments given are never earlier than the one given before, nor than the floor (when
// StreamTap started), as FrameHost requires.
#pragma once

#include "capture_server/PipeProtocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

class TPictureClock {
public:
  static constexpr std::int64_t WindowUs = 2'000'000;
  static constexpr std::int64_t StretchUs = 1'000'000;
  static constexpr std::int64_t JumpUs = 1'000'000;
  static constexpr std::int64_t MaxStretchUs = 4'000'000;  // however rare the packets that move the time on
  // A stretch holds this many packets that moved the time on: the key picture an encoder holds as
  // long as a run of B pictures, and the P picture of a short run before it, may both come late.
  static constexpr std::size_t MovedOnPerStretch = 3;
  static constexpr std::int64_t MinIntervalUs = 10'000;   // a camera of at most 100 pictures a second
  static constexpr std::size_t Remembered = 64;           // packets whose pictures may still come
  static constexpr std::size_t MaxPackets = 4096;         // of the window: a stream of many small packets

  explicit TPictureClock(std::int64_t floorUs, bool ownClockSet = false)
      : FOwnClockSet(ownClockSet), FLastUs(floorUs) {}

  // In decoding order: packet `number` came at cameUs with its presentation time (microseconds of
  // the stream's clock; nullopt when the stream gives none), and, when the stream says so, where
  // its time 0 was taken on our clock (originUs).
  void Packet(std::int64_t number, std::int64_t cameUs, std::optional<std::int64_t> ptsUs,
              std::optional<std::int64_t> originUs = std::nullopt);
  // In showing order: the moment of the picture decoded from packet `number`; nullopt when the
  // packet is not among the last Remembered.
  std::optional<std::int64_t> Picture(std::int64_t number);

  bool Trusted() const { return FTrusted; }
  // The changes of the verdict on the camera's clock since the last call, one a call, oldest first:
  // why it is not trusted, TClockDoubt::None once it is trusted again, and whether the stream's own
  // capture times are used.
  std::optional<TClockVerdict> TakeChange();

private:
  struct TEntry {
    std::int64_t Number = -1;
    std::int64_t CameUs = 0;
    std::optional<std::int64_t> PtsUs;
    std::int64_t Stretch = 0;
    std::int64_t DelayUs = 0;  // the stretch's least delay when the packet came
    std::int64_t LagUs = 0;    // the camera's times behind the data's coming when the packet came
  };
  struct TArrival {
    std::int64_t CameUs;
    bool Burst;  // it came more than half a frame interval after the packet before: a burst of its own
  };
  struct TDelay {
    std::int64_t CameUs;
    std::int64_t DelayUs;  // came - presentation time
    std::optional<std::int64_t> PaceUs{};  // of FDelays: the stretch's least pace when it came
  };
  struct TShown {
    std::int64_t Stretch;
    std::int64_t PtsUs;
  };

  TEntry& EntryOf(std::int64_t number) {
    return FEntries[static_cast<std::size_t>(number % static_cast<std::int64_t>(Remembered))];
  }
  void StartStretch();
  // Where the pictures of the packet that came at cameUs are placed: the least delay of the window,
  // or one before it carried on by the pace.
  void Place(std::int64_t cameUs);
  // The lag after a packet that came at cameUs with its time ptsUs, excessUs later than the least
  // delay of the window.
  void Follow(std::int64_t cameUs, std::int64_t ptsUs, std::int64_t excessUs);
  // The pace after a packet that came at cameUs with its time ptsUs, and the lag it tells.
  void Frontier(std::int64_t cameUs, std::int64_t ptsUs);
  // The lag that counts against the camera: less a silence whose held packets are still coming.
  std::int64_t LagUs() const;
  // Where the stretch judged at cameUs starts: StretchUs back, or further, to hold MovedOnPerStretch
  // packets that moved the time on; the window reaches as far again before it.
  std::int64_t StretchFromUs(std::int64_t cameUs) const;
  void Judge(std::int64_t cameUs);
  void CheckShowingOrder(const TEntry& entry);
  void Distrust(const TClockVerdict& why);
  // Whether the stream's own times place the pictures, told when that changes.
  void JudgeOwnTimes(std::int64_t cameUs);
  // The current stretch's offset from a picture's time to its moment: the least delay of the window,
  // or the stream's own placing where it is used.
  std::int64_t OwnPlacing() const;
  std::int64_t IntervalUs() const;
  // The window's mean time between bursts of packets: a B-frame stream's packets come a few at
  // once (a P picture and the B pictures shown before it), this far apart.
  std::int64_t UsualGapUs() const;

  std::array<TEntry, Remembered> FEntries{};
  std::deque<TDelay> FDelays;          // the least delays of the window, rising from the front
  std::deque<TDelay> FPaces;           // the least paces of the window, rising from the front
  std::optional<std::int64_t> FPaceUs;         // the pace after the packet before
  std::optional<std::int64_t> FFrontierPtsUs;  // every picture up to it has come
  std::vector<std::int64_t> FAhead;            // the times beyond it that came, rising
  std::deque<std::int64_t> FSteps;             // between the times of the last packets
  std::int64_t FLastStepPtsUs = 0;
  std::int64_t FPaceLagUs = 0;                 // as FLagUs, by the pace
  std::optional<TDelay> FPlace;                // the least delay carried on
  std::int64_t FPlacingUs = 0;                 // a picture's moment is its time and this
  std::deque<TArrival> FArrivals;       // the window's timed packets
  std::int64_t FBursts = 0;             // of them, those that came as a burst of their own
  std::int64_t FStretch = 0;
  std::optional<std::int64_t> FLastPtsUs;  // the packet before, in decoding order
  std::int64_t FLastCameUs = 0;
  std::optional<std::int64_t> FFurthestPtsUs;  // of the stretch, and when its packet came
  std::int64_t FFurthestCameUs = 0;
  std::optional<std::int64_t> FBeforeFurthestPtsUs;  // the furthest before it
  std::deque<std::int64_t> FMovedOnCameUs;  // when the last packets that moved the time on came
  std::int64_t FQuietUs = 0;  // the longest gap between packets since the furthest came
  std::int64_t FReorderUs = 0;  // the furthest a picture's time was seen behind the furthest before it
  std::int64_t FLagUs = 0;      // how far the times fell behind the data's coming since they kept pace
  std::int64_t FSilenceUs = 0;  // of it, a silence of the network whose held packets are still coming
  std::optional<TShown> FShown;            // the picture shown last
  bool FTrusted = true;
  std::optional<std::int64_t> FSoundSinceUs;  // while not trusted: since when its times keep pace
  std::int64_t FDoubtedAtUs = 0;               // when it was last found not trusted
  std::deque<TClockVerdict> FChanges;
  std::optional<std::int64_t> FOriginUs;  // and the stretch it was given in
  std::int64_t FOriginStretch = 0;
  bool FOwnTimes = false;                   // they place the pictures
  std::optional<std::int64_t> FOwnSinceUs;  // when the first packet with them came
  std::optional<TClockVerdict> FOwnVerdict;  // the last told of them
  const bool FOwnClockSet;                   // the camera's clock is known to be set as ours
  std::int64_t FLastUs;
};
