/*
 * Builds a small tool dialog with two digit-only edits for a capture width and height. Every text
 * change re-parses both edits through EditChange, which stores the pair and enables the Apply
 * button only when both values are above 0. Apply accepts the dialog and Cancel rejects it; the
 * caller reads the stored pair afterwards.
 */
#include "capture_server/ResolutionInputForm.h"

#include "platform/QtText.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

using platform::ToQString;

TResolutionInputForm::TResolutionInputForm(QWidget* parent) : QDialog(parent, Qt::Tool) {
  setObjectName("ResolutionInputForm");
  setWindowTitle(ToQString("Ввод разрешения"));
  auto* grid = new QGridLayout(this);
  // One validator is shared by both edits, and an empty string still matches it, so EditChange
  // must cope with blank fields.
  auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);  // digits and backspace only
  grid->addWidget(new QLabel(ToQString("Ширина"), this), 0, 0);
  grid->addWidget(new QLabel(ToQString("Высота"), this), 0, 2);
  WidthEdit = new QLineEdit(this);
  WidthEdit->setObjectName("WidthEdit");
  WidthEdit->setValidator(digits);
  HeightEdit = new QLineEdit(this);
  HeightEdit->setObjectName("HeightEdit");
  HeightEdit->setValidator(digits);
  grid->addWidget(WidthEdit, 1, 0);
  grid->addWidget(new QLabel("x", this), 1, 1);
  grid->addWidget(HeightEdit, 1, 2);
  OkButton = new QPushButton(ToQString("Применить"), this);
  OkButton->setObjectName("OkButton");
  CancelButton = new QPushButton(ToQString("Отменить"), this);
  CancelButton->setObjectName("CancelButton");
  grid->addWidget(OkButton, 2, 0);
  grid->addWidget(CancelButton, 2, 2);

  // Runs once before the signals are connected, so with both fields empty toInt fails, the pair
  // becomes 0 x 0 and OK starts disabled.
  EditChange();
  connect(WidthEdit, &QLineEdit::textChanged, this, [this] { EditChange(); });
  connect(HeightEdit, &QLineEdit::textChanged, this, [this] { EditChange(); });
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TResolutionInputForm::EditChange() {
  bool widthOk = false, heightOk = false;
  // A digit string too long for int makes toInt fail; e.g. "99999999999" sets widthOk false.
  const int width = WidthEdit->text().toInt(&widthOk);
  const int height = HeightEdit->text().toInt(&heightOk);
  // Both values are zeroed together when either edit fails, so the pair is never half valid; e.g.
  // width "640" with an empty height gives 0 x 0.
  FWidth = widthOk && heightOk ? width : 0;
  FHeight = widthOk && heightOk ? height : 0;
  OkButton->setEnabled(FWidth > 0 && FHeight > 0);
}
