// The measuring window: the program's one client of the scales server. It finds or starts
// pelosrv, logs in and out, connects and disconnects the scales, follows the server's scales
// state, chooses and changes the weighing regime, turns dynamic axle reports into vehicles
// through the detector and saves each as a journal record, tells its subscribers about changes
// and enables its own controls.
//
// State:
//   not attached (no server, failed start, other protocol version) -- final until a restart
//   attached --CONNECT--> [state 2] connecting --[state 1]--> connected (regime set)
//   connected --[state 2]--> connecting, ConnectionLost --[state 1]--> connected
//   any --[state 0] / DISCONNECT--> attached, disconnected
//   attached --DetachFromServer (shutdown, archive)--> detached (logged out)
// Regimes: r --SetRegime(r' != r)--> r', the old regime's axles closed as a vehicle (dynamic) or
//   dropped into the log (static) first [LeaveRegime]; r --SetRegime(r) (reconnection)--> r, the
//   queued axles and their wait kept
// Capabilities (CanStatic, CanDynamic, CanPlatforms): asked at attaching and at each [state 1];
//   known --a query unanswered--> the known ones kept, CapabilitiesUnknown (no more queries in that
//   handler) --the server answers (a message, the static poll)--> asked again, the regime follows
// Closed vehicles: closed (its photo held) --its photo complete--> saved; closed --its photo waits
//   for the frame of its first axle or for its plate--> waiting --the photo complete,
//   PhotoWaitMs and then PhotoLastLookMs from when that is seen, the window going, a change of
//   regime or database--> saved; vehicles behind a waiting one wait, in order
//   [SaveVehiclesWithPhotos]
// Vehicles the storage refused (full disk, I/O error): kept in UnsavedVehicles, shown with
//   their count and the reason in UnsavedVehiclesLabel, stored in order by the next save or
//   UnsavedRetryTimer; whatever is left when the window goes is logged
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "journal/record/MeasuringNotice.h"
#include "station/weighing/Axle.h"
#include "station/weighing/AxlePath.h"
#include "station/weighing/UnsavedVehicles.h"
#include "station/weighing/WeightIndicator.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QTabWidget;
class QTimer;
class IVehicleWidgets;
class TMeasuringHost;
class TPacketExchange;
class TScalesClient;
class TDEJournal;

// Regimes of the window: 0 none, 1 dynamic, 2 static. The wire (WM_PELO_CHANGE_REGIME) says
// 1 dynamic, 0 static; [config] ScalesRegime says 1 static, 2 dynamic.
uint32_t RegimeToWire(int regime);
int RegimeFromSetting(int scalesRegime);

class TMeasuringForm : public QWidget {
  Q_OBJECT
 public:
  // Attaches to the server at once (FormCreate). host: null for the running program's.
  explicit TMeasuringForm(TMeasuringHost* host = nullptr);
  ~TMeasuringForm() override;   // the shutdown order of FormDestroy

  // Why scales work is unavailable; empty when attaching succeeded.
  std::string StartupError;

  void Subscribe(QWidget* window);
  void Unsubscribe(QWidget* window);
  // WM_MEASURING_NOTIFY to every subscriber in order; journalId goes with code 1, and so does
  // staticSave: the record is the static weighing's own save.
  void NotifySubscribers(int code, int journalId = 0, bool staticSave = false);
  void Notify(int code, int journalId = 0) { NotifySubscribers(code, journalId); }

  bool IsServerAttached() const { return Attached; }
  bool IsScalesConnected() const { return Connected; }
  // A connection is being made (the main window offers "Подключить весы" only without one).
  bool IsConnectionLost() const { return Connecting; }
  int GetRegime() const { return Regime; }
  bool IsRegimeAvailable(int regime) const;
  bool CanSetRegime(int regime) const;
  void RequestRegime(int regime);
  void RefreshRegime();
  void ConnectScales();
  void DisconnectScales();
  void ShowScalesSettings();
  void UpdateServerWindow();
  void DetachFromServer();
  // Manual save (button, F12, shutdown): in the dynamic regime all pending axles as one vehicle.
  void SaveVehicle();
  int QueryServer(int id, int argument);

  int GetAxleCount() const { return static_cast<int>(AxlePath->Queue().size()); }

  // ---- static weighing (StaticWeighing.cpp) ----
  // The scales' weight now: the platforms first when the server has them; none when the server
  // does not answer.
  std::optional<int> PollStaticWeight();
  // StaticWeight while connected in the static regime, else 0.
  int GetStaticWeight() const;
  // Weight of the queued axle (from 0); 0 when the index is not below the count.
  int GetAxleWeight(int index) const;
  // A guided weighing of the stored record journalId (0: a new record) of that many axles.
  void StartControlWeighing(int journalId, int axleCount, const std::string& number1251,
                            const std::string& vehicleType1251);
  void EndControlWeighing();
  void StaticTimerTimer();
  void UpdateDamping();
  void FixButtonClick();
  void StaticBackButtonClick();
  void StaticCancelButtonClick();
  void StaticSaveButtonClick();
  // Saves the fixed axles as a new record or as the control weighing of ControlJournalId.
  void SaveStaticVehicle();
  // What the weight indicator shows.
  TIndicatorView IndicatorView() const;

  // The server's message procedure (posted messages, delivered in order on this thread).
  void OnServerMessage(uint32_t msg, uint32_t wParam, uint32_t lParam);
  void OnScalesState(int state);
  void UpdateControls();

  // Fields of the window (read by tests and the main window).
  bool Attached = false;
  bool Connected = false;
  bool Connecting = false;
  bool ConnectionLost = false;
  bool CanStatic = false, CanDynamic = false, CanPlatforms = false;
  // The server left the last capability query unanswered: the values above are the ones known
  // before, asked for again once it answers.
  bool CapabilitiesUnknown = false;
  int Regime = 0, PreviousRegime = 0;
  int StaticWeight = 0, Platform1Weight = 0, Platform2Weight = 0;
  bool WeightPresent = false, WeightSeen = false, FixAllowed = false;
  int ScalesType = 0;
  int BackStepsLeft = 1;
  bool DistanceWarning = false;
  int ControlAxleCount = 0;
  uint32_t LastWindowHandle = 0;
  // static weighing
  std::deque<int> WeightSamples;   // polled weights, newest last
  bool Stable = false;
  bool FixBlocked = false;
  uint32_t LastFixTick = 0;        // tick count of the last fix
  int StaticFixTimeout = 1000;     // ms, [config] StaticFixTimeout
  bool StaticFixBlock = false;     // [config] StaticFixBlock
  int ResetAxleEnabled = 1;        // back steps allowed after each fix
  int MinAxisWeight = 4000, MaxAxisWeight = 7000;   // kg, the indicator's colours
  int ControlJournalId = 0;
  std::string ControlVehicleType, ControlNumber;   // 1251
  int RegimeBeforeControl = 0;
  std::unique_ptr<TAxlePath> AxlePath;
  // Replaces the save of each closed vehicle when set (the acceptance tool, tests).
  std::function<void(TClosedVehicle&)> SaveClosedVehicle;
  // Replaces the video window's snapshot of each axle of the history when set (tests): the
  // name without the camera's part.
  std::function<void(const std::string& base1251)> SaveAxleSnapshot;
  // Where saved vehicles are shown; not owned (the main window); none: nowhere.
  IVehicleWidgets* Widgets = nullptr;
  // [config] VoiceSide, NetTransmit and AxleHistoryRegime as read at construction.
  int VoiceSide = 0;
  bool NetTransmit = false;
  bool AxleHistoryRegime = false;
  // "AxleHistory/history.txt", open for appending while AxleHistoryRegime is on and it opened.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> HistoryFile{nullptr, &std::fclose};
  TDateTime LastHistoryTime = 0;     // of the last history line
  std::string LastSnapshotStamp;     // the time text of the last snapshot's name
  int SnapshotsOfStamp = 0;          // snapshots named with that text so far

  // Controls, named as the form names them.
  TIndicatorPaintBox* IndicatorPaintBox = nullptr;
  QWidget* ScalesInfoPanel = nullptr;
  QLabel* ScalesInfoLabel = nullptr;
  QLabel* PacketExchangeLabel = nullptr;  // packets withheld or disputed, while it lasts; hidden otherwise
  // Weighed vehicles not yet in the journal and why, while any are kept; hidden otherwise.
  QLabel* UnsavedVehiclesLabel = nullptr;
  // Holds PacketExchangeLabel: as tall as the text, or as the room the reading and the measuring
  // controls leave, in whole lines; the rest scrolls.
  QScrollArea* PacketExchangeArea = nullptr;
  // The indicator's least height: the reading stays legible whatever a notice says.
  static constexpr int IndicatorMinHeight = 48;
  QTabWidget* PageControl = nullptr;
  QWidget* DynamicTabSheet = nullptr;
  QWidget* StaticTabSheet = nullptr;
  QWidget* DisconnectedTabSheet = nullptr;
  QLabel* DistanceLbl = nullptr;
  QSlider* DistanceTrackBar = nullptr;
  QPushButton* DynamicSaveButton = nullptr;
  QPushButton* FixButton = nullptr;
  QPushButton* StaticBackButton = nullptr;
  QPushButton* StaticCancelButton = nullptr;
  QPushButton* StaticSaveButton = nullptr;
  QTimer* VehicleDetectorTimer = nullptr;
  QTimer* StaticTimer = nullptr;
  QTimer* WarningTimer = nullptr;
  QTimer* PhotoWaitTimer = nullptr;
  QTimer* UnsavedRetryTimer = nullptr;   // runs while vehicles are kept
  static constexpr int UnsavedRetryMs = 5000;
  // How long a closed vehicle waits for its photo: the frame of its first axle, and the plate read
  // from it (a capture server or a plate reader that is gone gives none).
  static constexpr std::uint32_t PhotoWaitMs = 3000;
  // A photo still waited for when PhotoWaitMs have gone gets this long more from when the window
  // sees that: a stop of the whole program ends the wait and the plate reader's work at the same
  // instant, and the reader needs its moment to finish.
  static constexpr std::uint32_t PhotoLastLookMs = 500;
  // Vehicles closed and not yet saved (their photo waits for a frame).
  int VehiclesWaitingForPhotos() const { return static_cast<int>(FWaitingForPhotos.size()); }
  // The packet mover and the receive timer (NetReceiveTimer) of the exchange between posts.
  std::unique_ptr<TPacketExchange> PacketExchange;
  // Saved vehicles the storage could not take yet.
  TUnsavedVehicles UnsavedVehicles;

  TScalesClient& Client() { return *FClient; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Sizes PacketExchangeArea for its text and the window's height.
  void FitExchangeNotice();
  bool AttachToServer();
  int ChooseRegime() const;
  // Asks what the server offers (waiting timeoutMs, 0: the client's usual wait); false, the
  // values known before kept, when it does not answer.
  bool AskCapabilities(int timeoutMs = 0);
  // After an unanswered capability query, once the server answers: asks again and follows.
  void AskCapabilitiesAgain();
  // Whether the server may still hold axles it has not sent (it does not answer a probe, or began
  // to answer again only a moment ago): the pending vehicle then stays open.
  bool ServerMayHoldAxles();
  void SetRegime(int regime);
  // Before a change of regime: pending dynamic axles close as their own vehicle (a lone one is
  // dropped with the lost vehicle in the log), fixed static axles are dropped so too, a guided
  // weighing ends as cancelled.
  // Returns the failure of the vehicle's save, which SetRegime throws once the change is made.
  std::exception_ptr LeaveRegime();
  void OnAxle(uint32_t wParam, uint32_t lParam);
  void DistanceTrackBarChange(int position);
  void WarningTimerTimer();
  void PageChanged(int index);
  void ProcessClosedVehicle(TClosedVehicle& vehicle);
  // Saves the closed vehicles in the order they closed, each once the video window has its photo
  // or PhotoWaitMs after it closed; every one of them at once when `now`. A save that throws
  // leaves the ones behind it waiting, the timer running.
  void SaveVehiclesWithPhotos(bool now);
  // Saves and announces a vehicle the detector closed; one the storage refuses, or whose record
  // cannot even be made now, is kept in UnsavedVehicles.
  void ProcessVehicle(const TClosedVehicle& vehicle);
  // The vehicle's record with its photo and plate; one to be saved is calculated and shown (the
  // last-vehicle and overload windows, the traffic light) at once. Throws as the record's making.
  std::shared_ptr<TDEJournal> MakeVehicleRecord(const TClosedVehicle& vehicle);
  void ShowImportedVehicle(const TDEJournal& record);
  void ShowSavedVehicle(const TDEJournal& record, int axleCount);
  // The count and the reason of the kept vehicles in UnsavedVehiclesLabel; the retry timer runs
  // while there are any.
  void ShowUnsavedVehicles();
  void WriteAxleHistory(TDateTime now, uint32_t wParam, uint32_t lParam);
  void OpenAxleHistory();
  void BuildControls();
  void ReadAxleSettings();
  void ReadStaticSettings();
  void ConnectStaticControls();

  TMeasuringHost& FHost;
  std::unique_ptr<TScalesClient> FClient;
  std::vector<QPointer<QWidget>> FSubscribers;
  struct TWaitingForPhoto {
    TClosedVehicle Vehicle;
    std::uint32_t ClosedTick;
    std::optional<std::uint32_t> OverTick{};   // when its wait was seen over
  };
  std::deque<TWaitingForPhoto> FWaitingForPhotos;
  int FShownPage = -1;
  bool FTurningPage = false;
};

extern TMeasuringForm* MeasuringForm;
