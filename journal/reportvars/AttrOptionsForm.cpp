/*
 * A settings page with two text boxes holding Options.TMVName and Options.OplataRecv, which are
 * kept in CP1251 and shown through a UTF-8 conversion. Nothing is written while the page is open:
 * the destructor calls StoreTexts, which joins each box's paragraphs back into one CP1251 string,
 * puts it in Options and, only when IniFile is set, writes it to the "Recv" section.
 */
#include "journal/reportvars/AttrOptionsForm.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

#include "core/Options.h"
#include "platform/Text1251.h"

namespace {

// Stored settings are CP1251 while Qt needs UTF-8, so each stored text passes through this on its
// way into a widget.
QString FromText(const std::string& text1251) { return QString::fromStdString(platform::Cp1251ToUtf8(text1251)); }

QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, int height, const std::string& text) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(name);
  memo->setMinimumWidth(393);
  memo->setFixedHeight(height);
  // Long text wraps at the box width and no horizontal scroll bar is shown; wrapping adds no
  // paragraph, so JoinedLines never sees it.
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setPlainText(FromText(text));
  return memo;
}

}  // namespace

TAttrOptionsForm::TAttrOptionsForm(QWidget* parent) : QWidget(parent) {
  setObjectName("AttrOptionsForm");
  resize(425, 342);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(FromText("Наименование поста весового контроля: "), this));
  TMVMemo = MakeMemo(this, "TMVMemo", 33, Options.TMVName);
  layout->addWidget(TMVMemo);
  layout->addWidget(new QLabel(FromText("Реквизиты для уплаты компенсации ущерба:"), this));
  RecvMemo = MakeMemo(this, "RecvMemo", 65, Options.OplataRecv);
  layout->addWidget(RecvMemo);
  layout->addStretch(1);
}

// Saving from the destructor means every close of the page stores the edits, even when the dialog
// is dismissed.
TAttrOptionsForm::~TAttrOptionsForm() { StoreTexts(); }

std::string TAttrOptionsForm::JoinedLines(const QPlainTextEdit& memo) {
  std::string text;
  // Each QTextDocument block is one paragraph, so a typed Enter is dropped: "ab" Enter "cd" is
  // stored as "abcd".
  for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next())
    text += platform::Utf8ToCp1251(block.text().toStdString());
  return text;
}

void TAttrOptionsForm::StoreTexts() {
  Options.TMVName = JoinedLines(*TMVMemo);
  Options.OplataRecv = JoinedLines(*RecvMemo);
  // Without IniFile the edited texts reach Options only and last until the program ends.
  if (!IniFile) return;
  IniFile->WriteString("Recv", "TMVName", Options.TMVName);
  IniFile->WriteString("Recv", "OplataRecv", Options.OplataRecv);
}

QWidget* CreateAttrOptionsPage() { return new TAttrOptionsForm(); }
