// The options dialog.
//
// No page [creation] -> page i shown [SectionsListBoxClick: ClosePage, then the factory]
// -> no page [ClosePage in FormDestroy]. ClosePage closes the page (its settings go to the
// ini object), notes its restart flag and deletes it; the dialog's closing saves "rlk.ini".
#include "core/shell/options/OptionsForm.h"

#include <QFont>
#include <QResizeEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>

#include <algorithm>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "core/Options.h"
#include "core/shell/WindowPlace.h"
#include "core/shell/options/OptionsRegistry.h"
#include "platform/QtText.h"
#include "platform/UiPrompt.h"

namespace {

constexpr int FactoryRole = Qt::UserRole;  // the item's index in OptionsWindows
constexpr int ItemHeight = 26;

}  // namespace

TOptionsForm::TOptionsForm(QWidget* parent) : QDialog(parent) {
  setObjectName("OptionsForm");
  setWindowTitle(platform::ToQString("Системные настройки"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  resize(656, 515);
  setMinimumSize(600, 396);

  SectionsListBox = new QListWidget(this);
  SectionsListBox->setObjectName("SectionsListBox");
  SectionsListBox->setGeometry(8, 8, 185, 464);
  SectionsListBox->setSortingEnabled(true);
  QFont font("Tahoma", 8);
  font.setBold(true);
  SectionsListBox->setFont(font);
  SectionsListBox->setStyleSheet("QListWidget { color: navy; }");

  SectionPanel = new QFrame(this);
  SectionPanel->setObjectName("SectionPanel");
  SectionPanel->setGeometry(200, 8, 432, 464);
  SectionPanel->setFrameShape(QFrame::Box);
  FHintLabel = new QLabel(platform::ToQString("Выберите раздел"), SectionPanel);
  FHintLabel->setAlignment(Qt::AlignCenter);
  FPageArea = new QScrollArea(SectionPanel);
  FPageArea->setFrameShape(QFrame::NoFrame);
  FPageArea->setWidgetResizable(true);
  FPageArea->hide();
  auto* panelLayout = new QVBoxLayout(SectionPanel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->addWidget(FHintLabel);
  panelLayout->addWidget(FPageArea);

  FormCreate();
  connect(SectionsListBox, &QListWidget::currentRowChanged, this, &TOptionsForm::SectionsListBoxClick);
  CentreOver(*this, parent);
}

TOptionsForm::~TOptionsForm() { FormDestroy(); }

void TOptionsForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The list keeps its width and follows the height; the panel takes the rest.
  const int h = std::max(0, height() - 51);
  SectionsListBox->setGeometry(8, 8, 185, h);
  SectionPanel->setGeometry(200, 8, std::max(0, width() - 224), h);
}

void TOptionsForm::FormCreate() {
  for (size_t i = 0; i < OptionsWindows.size(); ++i) {
    auto* item = new QListWidgetItem(platform::ToQString(OptionsWindows[i].Name));
    item->setData(FactoryRole, static_cast<int>(i));
    item->setSizeHint(QSize(0, ItemHeight));
    SectionsListBox->addItem(item);
  }
  // No page until the operator picks one: the list taking the focus on showing would otherwise
  // make its first row current, and that page would open by itself.
  SectionsListBox->setCurrentIndex(QModelIndex());
}

void TOptionsForm::SectionsListBoxClick() {
  const int i = SectionsListBox->currentRow();
  if (i == CurrentIndex) return;
  ClosePage();
  CurrentIndex = i;
  if (i < 0) return;
  const int entry = SectionsListBox->item(i)->data(FactoryRole).toInt();
  if (entry < 0 || static_cast<size_t>(entry) >= OptionsWindows.size() || !OptionsWindows[entry].Factory) return;
  QWidget* page = OptionsWindows[entry].Factory();
  if (!page) return;
  CurrentPage = page;
  FHintLabel->hide();
  page->setWindowFlags(Qt::Widget);
  // The page fills the panel, which grows for it where the screen allows (a page laid out for the
  // original's font, "Измерения", needed scrolling at the fonts of a Linux desktop).
  FPageArea->setWidget(page);
  FPageArea->show();
  page->show();
  MakeRoomFor(page);
}

void TOptionsForm::MakeRoomFor(QWidget* page) {
  SectionPanel->layout()->activate();
  const QSize need = page->minimumSizeHint().expandedTo(page->minimumSize());
  const QSize has = FPageArea->size();
  const QSize grow(std::max(0, need.width() - has.width()), std::max(0, need.height() - has.height()));
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (grow.isNull() || !screen) return;
  const QRect available = screen->availableGeometry();
  const QSize decoration = frameGeometry().size() - size();  // the window manager's frame, once known
  const QSize target = (size() + grow).boundedTo(available.size() - decoration).expandedTo(size());
  if (target == size()) return;
  resize(target);
  // Kept on its screen: a dialog grown past the screen's edge moves back in.
  QRect outer(frameGeometry().topLeft(), target + decoration);
  outer.moveLeft(std::max(available.left(), std::min(outer.left(), available.right() + 1 - outer.width())));
  outer.moveTop(std::max(available.top(), std::min(outer.top(), available.bottom() + 1 - outer.height())));
  move(outer.topLeft());
}

void TOptionsForm::ClosePage() {
  if (!CurrentPage) return;
  QWidget* page = CurrentPage;
  CurrentPage = nullptr;
  page->close();  // hides it; a page that stores its settings on closing does so now
  FPageArea->takeWidget();
  FPageArea->hide();
  page->setParent(nullptr);
  RestartNeeded = RestartNeeded || OptionsPageTag(page) != 0;
  delete page;  // a page that stores its settings when it is destroyed does so now
  FHintLabel->show();
}

void TOptionsForm::done(int result) {
  FormDestroy();
  QDialog::done(result);
}

void TOptionsForm::FormDestroy() {
  if (FDestroyed) return;
  FDestroyed = true;
  ClosePage();
  SaveIni();
  if (RestartNeeded) {
    platform::Information("Внимание!",
                          "Для вступления в силу новых настроек\nнеобходимо перезагрузить программу.", this);
  }
}
