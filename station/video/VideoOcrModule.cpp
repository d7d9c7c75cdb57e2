// The plate-reading module behind the video window's reader interface.
#include "station/video/VideoOcrModule.h"

#include "platform/WinMsg.h"

TVideoOcrModule::TVideoOcrModule(std::unique_ptr<TOCRModule> module) : FModule(std::move(module)) {}

TVideoOcrModule::~TVideoOcrModule() {
  if (FModule) FModule->SetNotifyWindow(nullptr, 0);
  FModule.reset();
}

void TVideoOcrModule::AddFrame(TConstVideoBitmapPtr frame) {
  if (!frame || frame->IsEmpty()) return;   // the window gives none; unanswered, it costs only its wait
  auto copy = std::make_unique<TOcrFrame>();
  copy->Width = frame->Width();
  copy->Height = frame->Height();
  copy->BitsPerPixel = frame->BytesPerPixel() * 8;
  copy->Pixels.assign(frame->Bits(), frame->Bits() + frame->Size());
  FModule->AddFrame(std::move(copy));
}

void TVideoOcrModule::SetNotifyWindow(std::uint32_t window, unsigned message) {
  FWindow = window;
  FModule->SetNotifyWindow(this, message);
}

void TVideoOcrModule::Post(unsigned message) { platform::PostMessage(FWindow.load(), message, 0, 0); }
