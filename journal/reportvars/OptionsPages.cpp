/*
 * Adds the two document option pages to the options registry; each page is built only when its
 * factory lambda runs, and the Оформление lambda captures the reporter pointer by value.
 */
#include "journal/reportvars/OptionsPages.h"

#include "core/shell/options/OptionsRegistry.h"
#include "journal/reportvars/AttrOptionsForm.h"
#include "journal/reportvars/DocsOptionsForm.h"

void RegisterDocumentOptionsPages(IReporter* reporter) {
  RegisterOptionsWindow("Атрибуты", [] { return CreateAttrOptionsPage(); });
  RegisterOptionsWindow("Оформление", [reporter] { return CreateDocsOptionsPage(reporter); });
}
