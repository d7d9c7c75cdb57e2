// The registry of option pages and the page's restart flag.
#include "core/shell/options/OptionsRegistry.h"

#include <QVariant>

std::vector<TOptionsWindow> OptionsWindows;

void RegisterOptionsWindow(const std::string& caption, TOptionsPageFactory factory) {
  OptionsWindows.push_back({caption, std::move(factory)});
}

int OptionsPageTag(const QWidget* page) {
  if (!page) return 0;
  const QVariant tag = page->property("Tag");
  return tag.isValid() ? tag.toInt() : 0;
}
