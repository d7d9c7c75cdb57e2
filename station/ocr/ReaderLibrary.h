// Why a plate reader's library of the program folder gives no reader, in the operator's words
// (1251): the library's Linux file name and the reason, for the video window's status and the log.
#pragma once

#include <string>

// The library (its Windows name, "RossiPotok6.dll") did not load from `folder`; `loadError` is the
// loader's reason (dlerror). Says a missing file as such; the folder is the caller's to name.
std::string ReaderLibraryLoadProblem(const std::string& folder, const std::string& windowsName,
                                     const std::string& loadError);
// The library loaded but lacks the export `name`.
std::string ReaderLibraryExportProblem(const std::string& windowsName, const std::string& name);
