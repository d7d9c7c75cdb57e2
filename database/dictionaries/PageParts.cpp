// The controls shared by the dictionary pages.
#include "database/dictionaries/PageParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "platform/QtText.h"

QToolButton* MakeToolButton(QWidget* parent, const char* name, const std::string& text, const std::string& hint) {
  // Auto-raise gives the flat look. The button is created with the parent given, so Qt deletes it
  // with that parent.
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setAutoRaise(true);
  button->setText(platform::ToQString(text));
  button->setToolTip(platform::ToQString(hint));
  return button;
}

// The new label is stored through the caller's reference, so the page keeps a pointer to its
// caption. Both buttons are moved into the panel and placed after the caption in the order given.
QWidget* MakeTopPanel(QWidget* page, QLabel*& caption, QToolButton* first, QToolButton* second) {
  auto* panel = new QWidget(page);
  panel->setObjectName("TopPanel");
  caption = new QLabel(panel);
  caption->setObjectName("CaptionLbl");
  QFont bold = caption->font();
  bold.setBold(true);
  bold.setPointSize(13);
  caption->setFont(bold);
  caption->setWordWrap(true);  // a long title on a narrow page goes on two lines, whole
  auto* row = new QHBoxLayout(panel);
  // A stretch factor of 1 gives the caption all the spare width, which pushes the buttons to the
  // right edge.
  row->addWidget(caption, 1);
  for (QToolButton* button : {first, second}) {
    button->setParent(panel);
    row->addWidget(button);
  }
  return panel;
}
