// A stand-in of libftdi1: the functions the device libraries call, acting on a few pretend adapters
// and keeping every call. A pretend adapter always asserts DSR.
// Two uses:
// - linked into a test program, which plugs adapters and takes the calls (FtdiStandIn.h);
// - preloaded (LD_PRELOAD) into a running post of the simulator. Then RLK_FTDI_STANDIN_RECORD names
//   a file to which every line state and byte written is appended, one line each:
//     <monotonic ms> TAB <wall-clock ms since 1970> TAB <adapter description> TAB <call> [TAB <light>]
//   where <call> is "write XX" (hex), "dtr N" or "rts N", and a byte written to the traffic light
//   ("USB Serial LUMO Port") is also named: "off", "red", "spare" or "green". The adapters plugged
//   are those of RLK_FTDI_STANDIN_ADAPTERS, separated by ';' (default: the traffic light and the
//   video switch).
#include "tools/ftdi_standin/FtdiStandIn.h"

#include <libftdi1/ftdi.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <new>
#include <unistd.h>

#define STANDIN_EXPORT __attribute__((visibility("default")))

namespace {

constexpr char TrafficLightDescription[] = "USB Serial LUMO Port";
constexpr char DefaultAdapters[] = "USB Serial LUMO Port;USB Video Switch";

// The device libraries call from more than one thread of the post.
std::mutex Lock;
std::vector<std::string> Plugged;
std::vector<std::string> Calls;
std::map<const ftdi_context*, size_t> OpenedBy;  // the adapter each open context holds
int PollsToFail = 0;
int RecordFd = -1;  // the record file of a preloaded stand-in, else -1

// A pretend adapter is named by its index in Plugged, plus one, so that no device is null.
libusb_device* DeviceOf(size_t index) { return reinterpret_cast<libusb_device*>(index + 1); }
size_t IndexOf(libusb_device* device) { return reinterpret_cast<size_t>(device) - 1; }

long long ClockMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

const char* LightName(int byte) {
  switch (byte) {
    case 0x00: return "off";
    case 0x10: return "red";
    case 0x20: return "spare";
    case 0x40: return "green";
    default: return "unknown";
  }
}

// One line of the record file, written whole with one append, so that two processes (or threads)
// never mix their lines.
void AppendRecord(const ftdi_context* context, const char* call, int byte = -1) {
  if (RecordFd < 0) return;
  auto it = OpenedBy.find(context);
  const std::string adapter = it != OpenedBy.end() && it->second < Plugged.size() ? Plugged[it->second] : "?";
  char line[512];
  int n = std::snprintf(line, sizeof line, "%lld\t%lld\t%s\t%s", ClockMs(CLOCK_MONOTONIC), ClockMs(CLOCK_REALTIME),
                        adapter.c_str(), call);
  if (byte >= 0 && adapter == TrafficLightDescription && n > 0 && n < static_cast<int>(sizeof line))
    n += std::snprintf(line + n, sizeof line - n, "\t%s", LightName(byte));
  if (n <= 0 || n >= static_cast<int>(sizeof line) - 1) return;
  line[n++] = '\n';
  (void)!::write(RecordFd, line, static_cast<size_t>(n));
}

void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Calls.push_back(text);
  if (RecordFd >= 0 && Calls.size() > 1000) Calls.clear();  // nobody takes them in a running post
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
    if (end > start) parts.push_back(text.substr(start, end - start));
  if (start < text.size()) parts.push_back(text.substr(start));
  return parts;
}

// Set up from the environment when loaded into a running post.
__attribute__((constructor)) void SetUpFromEnvironment() {
  const char* record = std::getenv("RLK_FTDI_STANDIN_RECORD");
  if (!record || !*record) return;
  RecordFd = ::open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (RecordFd < 0) std::fprintf(stderr, "ftdi stand-in: cannot open the record file %s\n", record);
  const char* adapters = std::getenv("RLK_FTDI_STANDIN_ADAPTERS");
  Plugged = Split(adapters ? adapters : DefaultAdapters, ';');
}

}  // namespace

namespace ftdi_standin {

STANDIN_EXPORT void Plug(const std::vector<std::string>& descriptions) {
  std::lock_guard<std::mutex> hold(Lock);
  Plugged = descriptions;
}
STANDIN_EXPORT void FailPolls(int count) {
  std::lock_guard<std::mutex> hold(Lock);
  PollsToFail = count;
}
STANDIN_EXPORT std::vector<std::string> TakeCalls() {
  std::lock_guard<std::mutex> hold(Lock);
  std::vector<std::string> calls;
  calls.swap(Calls);
  return calls;
}

}  // namespace ftdi_standin

extern "C" {

STANDIN_EXPORT ftdi_context* ftdi_new(void) {
  auto* context = new (std::nothrow) ftdi_context{};
  if (context) {
    context->usb_read_timeout = 5000;  // libftdi's own defaults
    context->usb_write_timeout = 5000;
  }
  return context;
}

STANDIN_EXPORT void ftdi_free(ftdi_context* context) {
  {
    std::lock_guard<std::mutex> hold(Lock);
    OpenedBy.erase(context);
  }
  delete context;
}

STANDIN_EXPORT int ftdi_usb_find_all(ftdi_context*, ftdi_device_list** list, int vendor, int product) {
  std::lock_guard<std::mutex> hold(Lock);
  Record("find %04x:%04x", vendor, product);
  *list = nullptr;
  for (size_t i = Plugged.size(); i-- > 0;) *list = new ftdi_device_list{*list, DeviceOf(i)};
  return static_cast<int>(Plugged.size());
}

STANDIN_EXPORT void ftdi_list_free(ftdi_device_list** list) {
  while (*list) {
    ftdi_device_list* next = (*list)->next;
    delete *list;
    *list = next;
  }
}

STANDIN_EXPORT int ftdi_usb_get_strings(ftdi_context*, libusb_device* device, char* manufacturer, int, char* description,
                                        int descriptionSize, char* serial, int) {
  std::lock_guard<std::mutex> hold(Lock);
  if (IndexOf(device) >= Plugged.size()) return -1;  // unplugged since it was found
  if (manufacturer) std::strcpy(manufacturer, "FTDI");
  if (serial) std::strcpy(serial, "0");
  if (description) std::snprintf(description, descriptionSize, "%s", Plugged[IndexOf(device)].c_str());
  return 0;
}

STANDIN_EXPORT int ftdi_usb_open_dev(ftdi_context* context, libusb_device* device) {
  std::lock_guard<std::mutex> hold(Lock);
  if (IndexOf(device) >= Plugged.size()) return -1;
  Record("open %s", Plugged[IndexOf(device)].c_str());
  OpenedBy[context] = IndexOf(device);
  return 0;
}

STANDIN_EXPORT int ftdi_usb_close(ftdi_context* context) {
  std::lock_guard<std::mutex> hold(Lock);
  Record("close");
  OpenedBy.erase(context);
  return 0;
}

STANDIN_EXPORT int ftdi_set_baudrate(ftdi_context*, int baud) {
  std::lock_guard<std::mutex> hold(Lock);
  Record("baud %d", baud);
  return 0;
}

STANDIN_EXPORT int ftdi_set_line_property(ftdi_context*, ftdi_bits_type bits, ftdi_stopbits_type stop,
                                          ftdi_parity_type parity) {
  std::lock_guard<std::mutex> hold(Lock);
  Record("line bits %d stop %d parity %d", bits, stop, parity);
  return 0;
}

STANDIN_EXPORT int ftdi_setflowctrl(ftdi_context*, int flow) {
  std::lock_guard<std::mutex> hold(Lock);
  Record("flow %d", flow);
  return 0;
}

STANDIN_EXPORT int ftdi_setdtr_rts(ftdi_context* context, int dtr, int rts) {
  std::lock_guard<std::mutex> hold(Lock);
  Record("dtr %d rts %d", dtr, rts);
  AppendRecord(context, ("dtr " + std::to_string(dtr)).c_str());
  AppendRecord(context, ("rts " + std::to_string(rts)).c_str());
  return 0;
}

STANDIN_EXPORT int ftdi_setdtr(ftdi_context* context, int state) {
  std::lock_guard<std::mutex> hold(Lock);
  Record("dtr %d", state);
  AppendRecord(context, ("dtr " + std::to_string(state)).c_str());
  return 0;
}

STANDIN_EXPORT int ftdi_setrts(ftdi_context* context, int state) {
  std::lock_guard<std::mutex> hold(Lock);
  Record("rts %d", state);
  AppendRecord(context, ("rts " + std::to_string(state)).c_str());
  return 0;
}

STANDIN_EXPORT int ftdi_poll_modem_status(ftdi_context*, unsigned short* status) {
  std::lock_guard<std::mutex> hold(Lock);
  Record("poll");
  if (PollsToFail > 0) {
    --PollsToFail;
    return -1;
  }
  *status = 0x6030;  // CTS and DSR, transmitter empty
  return 0;
}

STANDIN_EXPORT int ftdi_write_data(ftdi_context* context, const unsigned char* data, int size) {
  std::lock_guard<std::mutex> hold(Lock);
  Record("write %02x (time-outs %d/%d ms)", size > 0 ? data[0] : 0, context->usb_read_timeout,
         context->usb_write_timeout);
  for (int i = 0; i < size; ++i) {
    char call[16];
    std::snprintf(call, sizeof call, "write %02x", data[i]);
    AppendRecord(context, call, data[i]);
  }
  return size;
}

STANDIN_EXPORT int ftdi_tcioflush(ftdi_context*) {
  std::lock_guard<std::mutex> hold(Lock);
  Record("flush");
  return 0;
}

STANDIN_EXPORT const char* ftdi_get_error_string(ftdi_context*) { return "stand-in"; }

}  // extern "C"
