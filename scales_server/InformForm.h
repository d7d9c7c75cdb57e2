// The notice window: a small borderless window above the task bar with the state of the
// scales connection and a fading wave animation. It is placed whole on its screen each time it
// shows or its text changes, and widens (as far as the screen allows) for a long line; what is
// still longer wraps.
#pragma once

#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

class QPushButton;
class QScreen;

namespace pelo {

class TInformForm : public QWidget {
public:
  explicit TInformForm(QWidget* parent = nullptr);

  void ShowNotice();
  void HideNotice();
  void ClearLines();
  void AddText(const std::string& text1251);
  void FadeIn();
  void FadeOut();
  // Applies the NOTICE_ flags in their order.
  void ApplyNotice(int flags, const std::string& text1251);

  // One step of the fade animation (the 20 ms timer's work).
  void FadeTick();
  double FadeLevel() const { return FLevel; }
  double FadeStep() const { return FStep; }
  bool Animating() const { return FFadeTimer.isActive(); }
  const std::vector<std::string>& Lines() const { return FLines; }
  // Colour of line i counted from the newest (0).
  static QColor LineColor(int i);
  // Where line i counted from the newest (0) is drawn, wrapped to the text area's width; an empty
  // rectangle for a line above the area's top.
  QRect LineRect(int i) const;
  // The text area: below the strip, 8 pixels from the sides and the bottom.
  QRect TextRect() const;

protected:
  void paintEvent(QPaintEvent*) override;
  void closeEvent(QCloseEvent*) override;

private:
  // The width the newest lines need (never below the designed width, never beyond the screen),
  // then the place: the bottom right corner of the screen's free area.
  void FitToScreen();
  QScreen* ShownScreen() const;
  int LineHeight() const;
  void PaintStrip(QPainter& p, const QRect& r);
  void PaintText(QPainter& p, const QRect& r);

  std::vector<std::string> FLines;
  double FLevel = 0;
  double FStep = 0;
  int FPhase = 0;
  QTimer FFadeTimer;
  QTimer FTopTimer;
  QPushButton* FCloseBtn = nullptr;
};

}  // namespace pelo
