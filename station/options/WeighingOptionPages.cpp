// Registration of the measuring window's option pages.
#include "station/options/WeighingOptionPages.h"

#include "core/shell/options/FilterOptionsForm.h"
#include "core/shell/options/OptionsRegistry.h"
#include "station/options/MeasuringOptionsForm.h"
#include "station/options/NetOptionsForm.h"
#include "station/options/StaticMeasuringOptionsForm.h"

// Each factory returns a new page on every call. Only the measuring page receives playSound, which
// its lambda captures by copy. The registration order is the order the dialog lists the pages.
void RegisterWeighingOptionPages(std::function<void(int, int)> playSound) {
  RegisterOptionsWindow(MeasuringOptionsCaption, [playSound] { return new TMeasuringOptionsForm(playSound); });
  RegisterOptionsWindow(StaticMeasuringOptionsCaption, [] { return new TStaticMeasuringOptionsForm; });
  RegisterOptionsWindow(FilterOptionsCaption, CreateFilterOptionsForm);
  RegisterOptionsWindow(NetOptionsCaption, [] { return new TNetOptionsForm; });
}
