// Shared pieces of the shell tests: the one offscreen QApplication of the run.
#pragma once

void EnsureShellApp();
