/*
 * Implements the option page for the map-support flag (section config, key MapSupport). The box is
 * loaded from the settings when the page is built and compared with them when it closes; only a
 * differing value is written, and then Tag becomes 1.
 */
#include "roadmap/windows/RoadmapOptionsForm.h"

#include "core/Options.h"
#include "platform/QtText.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QVBoxLayout>

namespace {

constexpr const char* Section = "config";
constexpr const char* Key = "MapSupport";

// Without IniFile the box starts unchecked and nothing is ever written.
bool StoredMapSupport() { return IniFile && IniFile->ReadBool(Section, Key, false); }

}  // namespace

TRoadmapOptionsForm::TRoadmapOptionsForm(QWidget* parent) : QWidget(parent) {
  setObjectName("RoadmapOptionsForm");
  EnabledCheckBox = new QCheckBox(platform::ToQString("Использовать карту автодорог"), this);
  EnabledCheckBox->setObjectName("EnabledCheckBox");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(EnabledCheckBox);
  layout->addStretch();
  FormCreate();
}

void TRoadmapOptionsForm::FormCreate() { EnabledCheckBox->setChecked(StoredMapSupport()); }

void TRoadmapOptionsForm::closeEvent(QCloseEvent* event) {
  FormClose();
  QWidget::closeEvent(event);
}

// An unchanged box writes nothing.
void TRoadmapOptionsForm::FormClose() {
  if (!IniFile || EnabledCheckBox->isChecked() == StoredMapSupport()) return;
  IniFile->WriteBool(Section, Key, EnabledCheckBox->isChecked());
  Tag = 1;
}

QWidget* CreateRoadmapOptionsForm() { return new TRoadmapOptionsForm; }
