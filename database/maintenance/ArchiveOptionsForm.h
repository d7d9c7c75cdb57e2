// The page "Архив" of the options dialog: switches the automatic monthly unload on and off.
// It shows the setting when made and stores it when destroyed; it takes effect at the next
// start of the program.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;

class TArchiveOptionsForm : public QWidget {
  Q_OBJECT

 public:
  explicit TArchiveOptionsForm(QWidget* parent = nullptr);
  ~TArchiveOptionsForm() override;

  QCheckBox* AutoUnloadCheckBox;
  QLabel* DescriptionLabel;
};

// The page's factory for the options dialog's registry: a new page without owner.
QWidget* CreateArchiveOptionsForm();

constexpr const char* ArchiveOptionsCaption = "Архив";
