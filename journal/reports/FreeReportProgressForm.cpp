// Progress window of the report preparation. The work runs on the window thread while the
// window is shown; the label is repainted between pages.
#include "journal/reports/FreeReportProgressForm.h"

#include "platform/QtText.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

// The window has no frame and stays on top, so it has no title bar or close button and stays above
// the window that started the report.
TFreeReportProgressForm::TFreeReportProgressForm(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("FreeReportProgressForm");
  setFixedSize(394, 97);
  auto* layout = new QHBoxLayout(this);
  auto* imagePanel = new QLabel(this);
  imagePanel->setObjectName("ImagePanel");
  imagePanel->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(48, 48));
  layout->addWidget(imagePanel);
  auto* infoPanel = new QFrame(this);
  infoPanel->setObjectName("InfoPanel");
  infoPanel->setFrameShape(QFrame::Panel);
  infoPanel->setFrameShadow(QFrame::Sunken);
  auto* infoLayout = new QHBoxLayout(infoPanel);
  InfoLabel = new QLabel(infoPanel);
  InfoLabel->setObjectName("InfoLabel");
  InfoLabel->setAlignment(Qt::AlignCenter);
  InfoLabel->setWordWrap(true);
  infoLayout->addWidget(InfoLabel);
  layout->addWidget(infoPanel, 1);
}

// Pending events, except user input, are processed after show() so the window paints before the
// work holds the thread. An empty work gives false and nothing runs. The window is hidden after
// the work returns, whatever the result.
bool TFreeReportProgressForm::Run(const std::function<bool()>& work) {
  InfoLabel->setText(platform::ToQString("Подготовка отчёта..."));
  show();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  const bool ok = work ? work() : false;
  hide();
  return ok;
}

// Events are processed only while the window is visible, so a call outside Run just changes the
// text. User input is excluded, so clicks made during preparation do not reach other windows.
void TFreeReportProgressForm::SetPage(int page) {
  InfoLabel->setText(platform::ToQString("Подготовка отчёта\n(страница " + std::to_string(page) + ")"));
  if (isVisible()) QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QString TFreeReportProgressForm::InfoText() const { return InfoLabel->text(); }
