/*
 * Implements the node panel. SetNode first writes the fields back to the node shown and saves its
 * XML element, then loads the new node's name, type and jump with the name edit's signals blocked,
 * so loading does not count as an edit. Name edits and type choices reach the node at once and are
 * reported through OnChange; the jump text reaches it only in WriteBack. FChanged records a type
 * choice or a SetPosition move since the node was shown.
 */
#include "roadmap/windows/NodeForm.h"

#include "platform/QtText.h"
#include "roadmap/windows/MapViewControls.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

using platform::FromQString;
using platform::ToQString;

namespace {

// The list order gives the type numbers: index 0 is type 1.
constexpr const char* NodeTypes[] = {"областной центр", "крупный город", "город", "село, поселок",
                                     "развилка, пункт, пр."};

}  // namespace

TNodeForm::TNodeForm(QWidget* parent) : QWidget(parent) {
  setObjectName("NodeForm");
  QLabel* title = RoadMap::BoldCaption("Пункт", this);
  NodeNameEdit = new QLineEdit(this);
  NodeNameEdit->setObjectName("NodeNameEdit");
  TypeCmbBox = new QComboBox(this);
  TypeCmbBox->setObjectName("TypeCmbBox");
  for (const char* type : NodeTypes) TypeCmbBox->addItem(ToQString(type));
  JumpCmbBox = new QComboBox(this);
  JumpCmbBox->setObjectName("JumpCmbBox");
  JumpCmbBox->setEditable(true);
  JumpCmbBox->setInsertPolicy(QComboBox::NoInsert);

  auto* fields = new QFormLayout;
  fields->setRowWrapPolicy(QFormLayout::WrapAllRows);
  fields->addRow(ToQString("наименование"), NodeNameEdit);
  fields->addRow(ToQString("тип"), TypeCmbBox);
  fields->addRow(ToQString("переход на карту"), JumpCmbBox);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(title);
  layout->addLayout(fields);
  layout->addStretch();

  connect(NodeNameEdit, &QLineEdit::textChanged, this, &TNodeForm::NodeNameEditChange);
  connect(TypeCmbBox, &QComboBox::activated, this, &TNodeForm::TypeCmbBoxClick);
  hide();
}

// A type without an item in the list (none chosen) stays as the node has it.
void TNodeForm::WriteBack() {
  FNode->Name = FromQString(NodeNameEdit->text());
  // An index of -1 means no item is chosen.
  if (TypeCmbBox->currentIndex() >= 0) FNode->Type = TypeCmbBox->currentIndex() + 1;
  FNode->Jump = FromQString(JumpCmbBox->currentText());
  FNode->SaveToXml();
}

void TNodeForm::SetNode(RoadMap::TNode* node) {
  if (FNode) WriteBack();
  FNode = node;
  FChanged = false;
  setVisible(node != nullptr);
  if (!node) return;
  // Without the blocker, setText would fire NodeNameEditChange and OnChange. The type box needs
  // none because activated fires only on a user choice, not on setCurrentIndex.
  const QSignalBlocker blockName(NodeNameEdit);
  NodeNameEdit->setText(ToQString(node->Name));
  const bool listed = node->Type >= RoadMap::MinNodeType && node->Type <= RoadMap::MaxNodeType;
  // A type outside the listed range shows no item, and WriteBack then leaves it unchanged.
  TypeCmbBox->setCurrentIndex(listed ? node->Type - 1 : -1);
  JumpCmbBox->setEditText(ToQString(node->Jump));
}

void TNodeForm::SetPosition(double x, double y) {
  if (!FNode) return;
  FNode->X = x;
  FNode->Y = y;
  FChanged = true;
}

void TNodeForm::SetJumpList(const std::vector<std::string>& names) {
  // The typed text is saved first because clear() would drop it.
  const QString text = JumpCmbBox->currentText();
  JumpCmbBox->clear();
  for (const std::string& name : names) JumpCmbBox->addItem(ToQString(name));
  JumpCmbBox->setEditText(text);
}

void TNodeForm::NodeNameEditChange() {
  if (!FNode) return;
  FNode->Name = FromQString(NodeNameEdit->text());
  NotifyChange();
}

void TNodeForm::TypeCmbBoxClick(int index) {
  if (!FNode) return;
  // A type choice sets FChanged, while a name edit does not.
  FNode->Type = index + 1;
  NotifyChange();
  FChanged = true;
}

void TNodeForm::NotifyChange() {
  if (OnChange) OnChange();
}
