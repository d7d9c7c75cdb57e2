// Sending or receiving packets, as the post's settings say at the window's construction.
// An exchange folder that is not set switches its side off (with a log line) rather than
// taking the file system's root for it; so does a cache that cannot be made the post's own.
// A receive tick never runs inside another: the operator's message of a tick runs its own event
// loop, in which the timer fires on, and a second message would stack on the first.
#include "station/packets/PacketExchange.h"

#include <QTimer>

#include "core/Logger.h"
#include "core/Options.h"
#include "journal/record/Journal.h"
#include "platform/FileMove.h"
#include "platform/UiPrompt.h"
#include "station/packets/NetThread.h"
#include "station/packets/PacketReceiver.h"
#include "station/packets/PacketTransmit.h"

namespace {

constexpr int NetReceiveIntervalMs = 2000;
constexpr int NetStatusIntervalMs = 1000;
constexpr const char* MessageCaption = "Комплекс РЛК";

}  // namespace

std::string WithTrailingDelimiter(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

TPacketExchange::TPacketExchange(const std::string& exeDir, QObject* parent) : QObject(parent) {
  NetReceiveTimer = new QTimer(this);
  NetReceiveTimer->setObjectName("NetReceiveTimer");
  NetReceiveTimer->setInterval(NetReceiveIntervalMs);
  connect(NetReceiveTimer, &QTimer::timeout, this, [this] { NetReceiveTimerTimer(); });
  NetStatusTimer = new QTimer(this);
  NetStatusTimer->setObjectName("NetStatusTimer");
  NetStatusTimer->setInterval(NetStatusIntervalMs);
  connect(NetStatusTimer, &QTimer::timeout, this, [this] {
    FHeld = FNetThread ? TNetThread::HeldText(FNetThread->Held(), FNetThread->TargetDir()) : std::string();
    UpdateStatus();
  });
  if (!IniFile) return;
  if (IniFile->ReadBool("config", "NetTransmit", false)) {
    const std::string cache = exeDir + "Cache/";
    const std::string target = WithTrailingDelimiter(IniFile->ReadString("config", "NetTransmitDir", ""));
    std::string error;
    if (target.empty())
      Logger.Error("Передача измерений включена, но каталог для выгрузки данных не задан: пакеты не записываются");
    else if (!PrepareCacheFolder(cache, error))
      Logger.Error("Передача измерений: папка %s не используется (%s): пакеты не записываются", cache.c_str(), error.c_str());
    else
      StartTransmitting(cache, target);
  }
  if (IniFile->ReadBool("config", "NetReceive", false)) {
    const std::string source = WithTrailingDelimiter(IniFile->ReadString("config", "NetReceiveDir", ""));
    if (source.empty()) {
      Logger.Error("Приём измерений включен, но каталог-источник не задан");
      return;
    }
    FReceiver = std::make_unique<TPacketReceiver>(source);
    FReceiver->GaveUp = [this](const std::string& text) { FMessage = text; };
    FReceiver->Paused = [this](const std::string& text) { FMessage = text; };
    FReceiver->Behind = [this](const std::string& text) {
      FBehind = text;
      UpdateStatus();
    };
    FReceiver->Disputed = [this](const std::string& stored, const std::string& setAside, const std::string& whose) {
      FConflicts.push_front("Запись журнала из пакета " + stored + " оспорена пакетом " + setAside +
                            ": то же измерение, другое содержимое; пакет " + setAside + " отложен в " + FReceiver->ErrorDir() +
                            ". Пакет " + whose + ".");
      if (FConflicts.size() > ConflictsShown) FConflicts.pop_back();
      ++FConflictCount;
      UpdateStatus();
    };
    NetReceiveTimer->start();
  }
}

// A receiving post outside the sender's account group reads packets only when the exchange folder
// hands its group to every new file; and only the sticky bit keeps the other members of that
// group from removing, renaming or replacing the packets this post publishes.
void TPacketExchange::StartTransmitting(const std::string& cache, const std::string& target) {
  if (platform::FolderPassesItsGroup(target) == false)
    Logger.Warning("Передача измерений: у папки обмена %s нет бита set-group-id, и пакеты получают группу "
                   "учётной записи этого поста; пост, принимающий пакеты под другой учётной записью, не сможет их "
                   "прочесть. Дайте папке общую группу постов и режим 3770 (chgrp ГРУППА папка; chmod 3770 папка)",
                   target.c_str());
  if (platform::FolderKeepsFilesToOwners(target) == false)
    Logger.Warning("Передача измерений: у папки обмена %s нет бита sticky, и любой участник группы папки может "
                   "удалить, переименовать или подменить пакеты этого поста. Дайте папке режим 3770 "
                   "(chmod 3770 папка; владелец папки — учётная запись принимающего поста)",
                   target.c_str());
  FNetThread = std::make_unique<TNetThread>(cache, target);
  NetStatusTimer->start();
}

void TPacketExchange::UpdateStatus() {
  std::string status = FHeld;
  if (!FBehind.empty()) status += (status.empty() ? "" : "\n") + FBehind + ".";
  for (const std::string& conflict : FConflicts) status += (status.empty() ? "" : "\n") + conflict;
  if (FConflictCount > FConflicts.size())
    status += "\nИ ещё оспоренных записей: " + std::to_string(FConflictCount - FConflicts.size()) + " (все названы в журнале программы).";
  if (status == FStatus) return;
  FStatus = status;
  if (StatusChanged) StatusChanged(FStatus);
}

TPacketExchange::~TPacketExchange() {
  NetStatusTimer->stop();
  StopReceiving();
  FNetThread.reset();
}

void TPacketExchange::StopReceiving() { NetReceiveTimer->stop(); }

void TPacketExchange::NetReceiveTimerTimer() {
  if (!FReceiver || FInTick) return;
  FInTick = true;
  const struct TTickEnd {
    bool& InTick;
    ~TTickEnd() { InTick = false; }
  } tickEnd{FInTick};
  FMessage.clear();
  FReceiver->Imported = Imported;
  try {
    FReceiver->ImportNext();
  } catch (const std::exception& e) {  // from the widgets that show a stored packet
    Logger.Error("Приём пакетов: %s", e.what());
    FMessage = std::string("Сбой при приёме пакета данных: ") + e.what();
  }
  if (!FMessage.empty()) platform::Prompt({platform::TPromptKind::Warning, platform::TPromptButtons::Ok, MessageCaption, FMessage});
}
