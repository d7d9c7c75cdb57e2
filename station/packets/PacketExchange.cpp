// Sending or receiving packets, as the post's settings say at the window's construction.
// An exchange folder that is not set switches its side off (with a log line) rather than
// taking the file system's root for it.
#include "station/packets/PacketExchange.h"

#include <QTimer>

#include "core/Logger.h"
#include "core/Options.h"
#include "journal/record/Journal.h"
#include "platform/Files.h"
#include "station/packets/NetThread.h"
#include "station/packets/PacketReceiver.h"

namespace {

constexpr int NetReceiveIntervalMs = 2000;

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
  if (!IniFile) return;
  if (IniFile->ReadBool("config", "NetTransmit", false)) {
    const std::string cache = exeDir + "Cache/";
    const std::string target = WithTrailingDelimiter(IniFile->ReadString("config", "NetTransmitDir", ""));
    platform::CreateDirectories(cache);
    if (target.empty())
      Logger.Error("Передача измерений включена, но каталог для выгрузки данных не задан");
    else
      FNetThread = std::make_unique<TNetThread>(cache, target);
  }
  if (IniFile->ReadBool("config", "NetReceive", false)) {
    const std::string source = WithTrailingDelimiter(IniFile->ReadString("config", "NetReceiveDir", ""));
    if (source.empty()) {
      Logger.Error("Приём измерений включен, но каталог-источник не задан");
      return;
    }
    FReceiver = std::make_unique<TPacketReceiver>(source);
    NetReceiveTimer->start();
  }
}

TPacketExchange::~TPacketExchange() {
  StopReceiving();
  FNetThread.reset();
}

void TPacketExchange::StopReceiving() { NetReceiveTimer->stop(); }

void TPacketExchange::NetReceiveTimerTimer() {
  if (!FReceiver) return;
  FReceiver->Imported = Imported;
  FReceiver->ImportNext();
}
