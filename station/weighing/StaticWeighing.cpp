// Static weighing in the measuring window: the weight poll, the stability test, fixing axle by
// axle, taking back, cancelling, the guided (control) weighing and the save of the fixed axles.
//
// Fixing:
//   regime 2 entered (samples cleared) --poll: weight > 0, stable, pause over, not blocked-->
//   FixAllowed --FixButton--> axle queued, FixBlocked := StaticFixBlock, BackStepsLeft reset
//   FixBlocked --poll answered with 0 kg--> unblocked
//   n axles --"назад" (BackStepsLeft > 0)--> n - 1 axles
//   n >= 2 (or n = ControlAxleCount) --"сохранить"--> saved, queue empty
// Guided weighing:
//   StartControlWeighing (static regime asked for) --save or "отмена"--> EndControlWeighing
//   (back to the regime before it)
#include "station/weighing/StaticWeighing.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "core/Logger.h"
#include "core/Options.h"
#include "core/StringTools.h"
#include "database/entities/DESession.h"
#include "journal/record/Journal.h"
#include "scales_server/PeloMessages.h"
#include "station/packets/MeasurementPacket.h"
#include "station/weighing/MeasuringForm.h"
#include "station/weighing/MeasuringHost.h"
#include "station/weighing/ScalesClient.h"
#include "station/weighing/VehicleSave.h"
#include "station/video/VideoForm.h"

#include <QPushButton>
#include <QTimer>

bool UpdateDamping(std::deque<int>& samples, int staticWeight, int dampingTimeMs, int intervalMs, double percent) {
  const int k = intervalMs > 0 ? dampingTimeMs / intervalMs : 0;
  // The test reads k samples at most; keeping more would only grow the list while it is off.
  while (static_cast<int>(samples.size()) > std::max(k, 1)) samples.pop_front();
  if (dampingTimeMs == 0 || percent <= 0) return true;
  if (k < 2 || static_cast<int>(samples.size()) < k) return false;
  int min = staticWeight, max = staticWeight;
  long long sum = 0;
  for (int w : samples) {
    min = std::min(min, w);
    max = std::max(max, w);
    sum += w;
  }
  const long long mean = sum / k;
  return static_cast<double>(mean) * percent * 0.01 > static_cast<double>(max) - min;
}

namespace {

int IniInt(const char* section, const char* key, int defaultValue) {
  return IniFile ? IniFile->ReadInteger(section, key, defaultValue) : defaultValue;
}

}  // namespace

void TMeasuringForm::ReadStaticSettings() {
  LastFixTick = 0;
  FixBlocked = false;
  StaticFixTimeout = IniInt("config", "StaticFixTimeout", 1000);
  StaticFixBlock = IniFile && IniFile->ReadBool("config", "StaticFixBlock", false);
  FixAllowed = false;
  ResetAxleEnabled = IniInt("config", "ResetAxleEnabled", 1);
  BackStepsLeft = ResetAxleEnabled;
  MinAxisWeight = IniInt("config", "MinAxisWeight", 4000);
  MaxAxisWeight = IniInt("config", "MaxAxisWeight", 7000);
}

void TMeasuringForm::ConnectStaticControls() {
  connect(StaticTimer, &QTimer::timeout, this, [this] { StaticTimerTimer(); });
  connect(FixButton, &QPushButton::clicked, this, [this] { FixButtonClick(); });
  connect(StaticBackButton, &QPushButton::clicked, this, [this] { StaticBackButtonClick(); });
  connect(StaticCancelButton, &QPushButton::clicked, this, [this] { StaticCancelButtonClick(); });
}

// ---- the weight ----

std::optional<int> TMeasuringForm::PollStaticWeight() {
  // A server that stopped answering is only probed, at most once a second with one short query,
  // so that it cannot hold this thread; it reads as no weight meanwhile, and the first query it
  // leaves unanswered ends the tick's queries.
  if (FClient->Silent() && (!FClient->ProbeDue() || !FClient->Probe(pelo::WM_PELO_GET_WEIGHT, 0, 0)))
    return std::nullopt;
  if (CanPlatforms) {
    Platform1Weight = QueryServer(pelo::PARAM_PLATFORM1_WEIGHT, 0);
    if (FClient->Silent()) return std::nullopt;
    Platform2Weight = QueryServer(pelo::PARAM_PLATFORM2_WEIGHT, 0);
    if (FClient->Silent()) return std::nullopt;
  }
  const std::optional<uint32_t> weight = FClient->Query(pelo::WM_PELO_GET_WEIGHT, 0, 0);
  return weight ? std::optional<int>(static_cast<int>(*weight)) : std::nullopt;
}

int TMeasuringForm::GetStaticWeight() const { return Connected && Regime == 2 ? StaticWeight : 0; }

int TMeasuringForm::GetAxleWeight(int index) const {
  const auto& queue = AxlePath->Queue();
  return index >= 0 && index < static_cast<int>(queue.size()) ? queue[static_cast<size_t>(index)].Weight : 0;
}

void TMeasuringForm::StaticTimerTimer() {
  if (!StaticTimer->isActive()) return;   // a tick that was already queued when the timer stopped
  const bool present = WeightPresent;
  if (Connected) {
    const std::optional<int> answer = PollStaticWeight();
    const int w = answer.value_or(0);
    if (w != 0) WeightSeen = true;
    WeightPresent = w > 0;
    StaticWeight = Regime == 2 ? w : 0;
    WeightSamples.push_back(w);
    UpdateDamping();
    if (answer && w == 0) FixBlocked = false;   // the platform emptied, as the server says; silence says nothing
    if (answer && CapabilitiesUnknown) {
      AskCapabilitiesAgain();   // the server answers again: what it offers may have changed
      if (!StaticTimer->isActive()) return;   // the regime changed under this tick
    }
    const uint32_t sinceFix = FHost.Clock().TickMs() - LastFixTick;
    FixAllowed = !FixBlocked && WeightPresent && Stable && static_cast<int64_t>(sinceFix) > StaticFixTimeout;
    UpdateControls();
  } else {
    WeightPresent = false;
  }
  if (WeightPresent != present) {
    NotifySubscribers(0);
    IndicatorPaintBox->update();
  }
  NotifySubscribers(5);
}

void TMeasuringForm::UpdateDamping() {
  // read at each poll: the options page acts at once
  const int time = IniInt("config", "DampingTime", 0);
  // the options page writes the percent as typed, with either decimal separator
  std::string text = IniFile ? IniFile->ReadString("config", "DampingPercent", "") : "";
  std::replace(text.begin(), text.end(), ',', '.');
  double percent = 0;
  if (!StringTools::TextToFloatC(text, percent)) percent = 0;
  Stable = ::UpdateDamping(WeightSamples, StaticWeight, time, StaticTimer->interval(), percent);
}

// ---- the operator's buttons ----

void TMeasuringForm::FixButtonClick() {
  if (!FixButton->isEnabled()) return;
  TAxle axle;
  axle.Time = FHost.Clock().Now();
  axle.Weight = StaticWeight;
  if (TDESession* session = FHost.Session()) axle.ShiftId = session->ShiftOfWeighing();
  // one vehicle's axles, whoever fixed them: the shift of its first
  if (!AxlePath->Queue().empty()) axle.ShiftId = AxlePath->Queue().front().ShiftId;
  // the first axle's frame becomes the vehicle's photo and goes to plate reading at once
  if (GetAxleCount() == 0 && VideoForm) VideoForm->BufferFrame(1, axle.Time);
  AxlePath->AddFixedAxle(axle);
  // the fixed axle counts more than its event: a disk that cannot take the event still weighs it
  try {
    if (TDESession* session = FHost.Session()) {
      if (ControlJournalId != 0) session->LogControlAxleIn(axle.ShiftId, axle.Weight);
      else session->LogStaticAxleIn(axle.ShiftId, axle.Weight);
    }
  } catch (const std::exception& e) {
    Logger.Error("Событие оси %d кг не записано в журнал смены: %s", axle.Weight, e.what());
  }
  LastFixTick = FHost.Clock().TickMs();
  FixBlocked = StaticFixBlock;
  FixAllowed = false;
  BackStepsLeft = ResetAxleEnabled;
  UpdateControls();
  NotifySubscribers(3);
}

void TMeasuringForm::StaticBackButtonClick() {
  if (GetAxleCount() == 0 || !StaticBackButton->isEnabled()) return;
  AxlePath->RemoveLastFixed();
  if (TDESession* session = FHost.Session()) session->LogAxleCancel();
  --BackStepsLeft;
  UpdateControls();
  NotifySubscribers(3);
}

void TMeasuringForm::StaticCancelButtonClick() {
  AxlePath->DropAll();
  UpdateControls();
  EndControlWeighing();
  NotifySubscribers(4);
}

void TMeasuringForm::StaticSaveButtonClick() { SaveVehicle(); }

// ---- guided weighing ----

void TMeasuringForm::StartControlWeighing(int journalId, int axleCount, const std::string& number,
                                          const std::string& vehicleType) {
  RegimeBeforeControl = Regime;
  RequestRegime(2);
  ControlJournalId = journalId;
  ControlAxleCount = axleCount;
  ControlNumber = number;
  ControlVehicleType = vehicleType;
  UpdateControls();
}

void TMeasuringForm::EndControlWeighing() {
  ControlAxleCount = 0;
  ControlJournalId = 0;
  ControlVehicleType.clear();
  ControlNumber.clear();
  RequestRegime(RegimeBeforeControl);
}

// ---- the save ----

void TMeasuringForm::SaveStaticVehicle() {
  const int n = GetAxleCount();
  if (n == 0) return;
  const bool control = ControlJournalId != 0;
  const auto kept = std::make_shared<TDEJournal>();
  TDEJournal& journal = *kept;
  TDEMeasurement& m = control ? journal.ControlMeasurement : journal.FirstMeasurement;
  journal.CurrentMeasurement = &m;
  m.Type = 0;   // static
  journal.AxleCount = n;
  journal.VehicleTypeCode = ControlVehicleType.empty() ? "?" + std::to_string(n) : ControlVehicleType;
  for (const TAxle& a : AxlePath->Queue()) {
    m.Axles.push_back(a);
    m.TotalWeight += a.Weight;
  }
  AxlePath->DropAll();
  NotifySubscribers(3);   // the queue is empty whether or not the save below succeeds
  m.TimeStamp = m.Axles.front().Time;
  journal.SessionId = m.Axles.front().ShiftId;   // the shift its first axle was fixed in
  journal.TimeStamp = m.TimeStamp;
  journal.Photos.TimeStamp = m.TimeStamp;
  TScalesErrorInput tolerances;
  tolerances.Regime = TMeasureRegime::Static;
  tolerances.TotalWeight = m.TotalWeight;
  tolerances.TotalError = m.TotalError;
  tolerances.Axles = &m.Axles;
  CalcScalesError(ScalesType, tolerances);
  m.TotalError = tolerances.TotalError;
  // a control weighing keeps the number the record already has
  TakeVehiclePhoto(journal, 1, control && !ControlNumber.empty());
  // rolled back on failure; the axles stay out of the queue, and the log keeps the vehicle; one
  // the storage refuses is kept and announced once stored
  const int controlId = ControlJournalId;
  TUnsavedVehicles::TWrite write;
  if (control) write = [controlId](TDEJournal& record) { record.AttachStaticControl(controlId); };
  const bool stored = UnsavedVehicles.Store(kept, write, [this, control, controlId](TDEJournal& record) {
    if (NetTransmit && !control) TransmitPacket(record);
    NotifySubscribers(1, control ? controlId : record.Id);
  });
  const int id = !stored ? 0 : control ? ControlJournalId : journal.Id;
  if (NetTransmit && !control && stored) TransmitPacket(journal);
  NotifySubscribers(1, id, true);
  IndicatorPaintBox->update();
  UpdateControls();
  if (ControlAxleCount != 0) EndControlWeighing();
}

// ---- the indicator ----

TIndicatorView TMeasuringForm::IndicatorView() const {
  TIndicatorView v;
  v.Connected = Connected;
  v.Connecting = Connecting;
  v.ConnectionLost = ConnectionLost;
  v.Regime = Regime;
  v.StaticWeight = StaticWeight;
  v.Platform1Weight = Platform1Weight;
  v.Platform2Weight = Platform2Weight;
  v.CanPlatforms = CanPlatforms;
  for (const TAxle& a : AxlePath->Queue()) v.AxleWeights.push_back(a.Weight);
  v.ControlAxleCount = ControlAxleCount;
  v.DistanceWarning = DistanceWarning;
  v.MinAxisWeight = MinAxisWeight;
  v.MaxAxisWeight = MaxAxisWeight;
  return v;
}
