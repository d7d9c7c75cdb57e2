// The options page "Расчёт": federal district, base compensation index, the road norms
// offered to the operator and the default one, seasonal restrictions, rounding to roubles and
// the warning about an outside calculation script. Reads "rlk.ini" when created and writes it
// when destroyed; Tag = 1 asks the options dialog for a restart.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "journal/calc/Calculator.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class TIniFile;

class TCalcOptionsForm : public QWidget {
  Q_OBJECT
 public:
  // roadnorms: the core's road norms that the script declares, in the core's order.
  TCalcOptionsForm(TIniFile& ini, std::vector<TScriptRoadnorm> roadnorms, QWidget* parent = nullptr);
  ~TCalcOptionsForm() override;

  int Tag = 0;  // 1: the settings need a restart

  QComboBox* FederalDistrictCmbBox;
  QLineEdit* TtgEdit;
  QListWidget* MethodsList;
  QCheckBox* SeasonChk;
  QCheckBox* RoundKopeckChk;
  QCheckBox* HideScriptWarningChk;

  int DefaultMethod() const { return FDefault; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void MethodsListItemChanged(QListWidgetItem* item);
  void MethodsListDoubleClick(QListWidgetItem* item);
  void SeasonChkClick();
  void MarkDefault();
  void WriteSettings();

  TIniFile& FIni;  // not owned: the program's "rlk.ini" outlives every page
  std::vector<TScriptRoadnorm> FRoadnorms;
  int FDefault = 0;
  bool FMarking = false;  // captions are being rewritten: item changes are not the operator's
};

// The page's factory for the options dialog.
QWidget* CreateCalcOptionsForm(TIniFile& ini, std::vector<TScriptRoadnorm> roadnorms);

// The key filter of the index edit: ',' and '.' become the separator; digits, backspace and
// one separator pass; every other key becomes 0.
void TtgKeyFilter(char& key, const std::string& boxText, char decimalSeparator);
