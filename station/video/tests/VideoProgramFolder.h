// Test helper of the video window's tests: the program folder a window is made in, with its
// settings, its log and a procbus client that looks for FrameHost there.
#pragma once

#include "core/Logger.h"
#include "core/Options.h"
#include "ipc/IPCImpl.h"
#include "platform/tests/TestFolder.h"
#include "station/video/VideoForm.h"

#include <memory>
#include <string>

// Loads the settings of `folder`, logs into its rlk.log and makes the window's clients look for
// the serving program there; false when the settings cannot be loaded.
inline bool UseVideoProgramFolder(const TTestFolder& folder) {
  if (folder.Path().empty() || !LoadOptions(folder.Dir())) return false;
  Logger.SetFileName(folder / "rlk");
  const std::string dir = folder.Dir();
  TVideoForm::SetClientFactory([dir] {
    auto client = std::make_unique<TIPCImpl>();
    client->SetProgramFolder(dir);
    return std::unique_ptr<TClientIPC>(std::move(client));
  });
  return true;
}
