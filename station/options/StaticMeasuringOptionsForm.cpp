// The options page "Измерения в статике" with the key filters of its two fields.
// The decimal separator stored is '.', the one the program's readers of the values parse.
#include "station/options/StaticMeasuringOptionsForm.h"

#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "core/Options.h"
#include "platform/QtText.h"

using platform::FromQString;
using platform::ToQString;

namespace {

// '.' is the only separator ever put into the percent field; a typed ',' is turned into it by
// eventFilter.
constexpr QChar DecimalSeparator = '.';

bool IsSeparator(const QString& text) { return text == "," || text == "."; }

}  // namespace

TStaticMeasuringOptionsForm::TStaticMeasuringOptionsForm(QWidget* parent) : QWidget(parent) {
  setObjectName("StaticMeasuringOptionsForm");
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(ToQString("Параметры установившегося веса"), this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  layout->addWidget(heading);
  DampingTimeEdit = new QLineEdit(this);
  DampingTimeEdit->setObjectName("DampingTimeEdit");
  DampingPercentEdit = new QLineEdit(this);
  DampingPercentEdit->setObjectName("DampingPercentEdit");
  auto* form = new QFormLayout;
  form->addRow(ToQString("интервал времени, мс"), DampingTimeEdit);
  form->addRow(ToQString("разброс показаний, % от среднего"), DampingPercentEdit);
  layout->addLayout(form);
  auto* explanation = new QLabel(
      ToQString("Если в течение заданного интервала времени разброс показаний веса не превышает указанного значения, "
                "считается что показания веса установились. Кнопка фиксации веса при этом становится доступной."
                "\r\n\r\nЕсли параметры не заданы, механизм блокировки не используется."),
      this);
  explanation->setObjectName("ExplanationLabel");
  explanation->setWordWrap(true);
  layout->addWidget(explanation);
  layout->addStretch();
  // From here on, every key press in either field passes through eventFilter before the line edit
  // sees it.
  DampingTimeEdit->installEventFilter(this);
  DampingPercentEdit->installEventFilter(this);
  FormCreate();
}

TStaticMeasuringOptionsForm::~TStaticMeasuringOptionsForm() { FormDestroy(); }

void TStaticMeasuringOptionsForm::FormCreate() {
  // With no IniFile the fields stay empty, and FormDestroy writes nothing back.
  if (!IniFile) return;
  DampingTimeEdit->setText(ToQString(IniFile->ReadString("config", "DampingTime", "")));
  DampingPercentEdit->setText(ToQString(IniFile->ReadString("config", "DampingPercent", "")));
}

void TStaticMeasuringOptionsForm::FormDestroy() {
  if (!IniFile) return;
  // The texts are written exactly as they stand, with no check that they parse; in the test,
  // "12a5" typed after "1500" is stored as "1500125".
  IniFile->WriteString("config", "DampingTime", FromQString(DampingTimeEdit->text()));
  IniFile->WriteString("config", "DampingPercent", FromQString(DampingPercentEdit->text()));
}

// Typed characters only; editing keys (arrows, delete, shortcuts) pass. The time takes digits and
// the separator; the percent also the minus sign and one separator, typed as ',' or '.'.
bool TStaticMeasuringOptionsForm::eventFilter(QObject* watched, QEvent* event) {
  // Events other than key presses, and events of other objects, go to the base filter unchanged.
  if (event->type() != QEvent::KeyPress || (watched != DampingTimeEdit && watched != DampingPercentEdit))
    return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const QString text = key->text();
  // Returning false lets the edit handle the key itself: keys with no text (arrows, modifiers),
  // backspace and non-printable characters such as Delete all pass.
  if (text.isEmpty() || key->key() == Qt::Key_Backspace || !text.at(0).isPrint()) return false;
  // Only ASCII digits pass here; any other digit falls through to the rules below and is
  // swallowed.
  if (text.size() == 1 && text.at(0).isDigit() && text.at(0).unicode() < 128) return false;
  auto* edit = static_cast<QLineEdit*>(watched);
  // In the time field a typed '.' passes, while ',', '-' and letters are swallowed; in the test,
  // ".5-," typed after "1500" gives "1500.5".
  if (watched == DampingTimeEdit) return text != QString(DecimalSeparator);
  // A minus sign passes in the percent field at any position and any number of times.
  if (text == "-") return false;
  if (IsSeparator(text)) {
    // A separator is inserted only when the text has no '.' yet, or when the selection about to be
    // replaced holds it; the key itself is always swallowed. For "2,5,", the first ',' becomes
    // '.', and the second finds that '.' and is dropped.
    if (!edit->text().contains(DecimalSeparator) || edit->selectedText().contains(DecimalSeparator))
      edit->insert(QString(DecimalSeparator));
    return true;
  }
  // Any other printable character, such as 'x' or '%', is swallowed.
  return true;
}
