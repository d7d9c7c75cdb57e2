// The borderless window around one widget: a drawn frame and title bar by which the operator
// moves and resizes it, edges that snap to the other containers, the main window and the
// task bar, a close button, and a place remembered in [Desktops/default/<Key>] of "rlk.ini".
//
// Drag: idle -> dragging [mousePressEvent, unless locked] -> idle [mouseReleaseEvent, which
// signals Arranged when the drag moved or resized the container]; while dragging each mouse move
// computes the new bounds (WidgetSnap::Drag).
#pragma once

#include <QRect>
#include <QWidget>

#include <optional>

#include <string>

#include "core/shell/WidgetSnap.h"

class QToolButton;
class TWidgetRegistry;

class TWidgetContainerForm : public QWidget {
  Q_OBJECT

 public:
  // Takes the widget in; the container is a child of the registry's widget parent, or a
  // frameless window of its own (belonging to the registry's window owner) when there is none.
  TWidgetContainerForm(QWidget* widget, std::string key, TWidgetRegistry& registry);
  ~TWidgetContainerForm() override;

  void SetCaption(const std::string& caption);
  // The ini section of the geometry.
  std::string Section() const { return "Desktops/default/" + Key; }
  // The place stored at the last end, as it was stored; none without one.
  std::optional<QRect> StoredPlace() const;
  // Reads the stored place and visibility, kept inside the widget area and on a screen.
  void LoadGeometry();
  void SaveGeometry() const;
  // Size limits follow the widget's, plus the frame and title bar.
  void ApplyConstraints();
  void UpdateSnapPoints();
  void ApplyLock(bool locked);
  // The width at which the whole caption shows in the title bar, beside the close button.
  int TitleWidth() const;
  // The width at which the title shows its first and last words, at the least size, or its last
  // word alone where that tells it apart (DistinguishedByItsLastWord), whichever is narrower.
  int ShortTitleWidth() const;
  // The caption as the title bar shows it, shortened to its width.
  QString ShownTitle() const;
  // Another container's caption begins with the same word and lacks this one's last word: that
  // word tells the two apart; unless a container made earlier ends in the same word and shows it
  // alone (the overload schema's «…перегрузом»), when the two would read alike.
  bool DistinguishedByItsLastWord() const;
  // The font the title is written in: the window's, or smaller where the caption does not fit.
  QFont TitleFont() const;
  static constexpr qreal LeastTitlePointSize = 7;
  // The title is written from x TitleLeft over TitleRoom units: up to the close button, or up to
  // the frame where the widgets are locked and the button hidden.
  static constexpr int TitleLeft = 12;
  int TitleRoom() const;

  QWidget* Widget;  // a Qt child: deleted with the container
  const std::string Key;
  bool Dragging = false;
  int DragZone = 0;
  int DownX = 0, DownY = 0;
  TBounds DownBounds;
  QToolButton* CloseButton;
  QToolButton* MaximizeButton;
  // When it last came to the front (a raise, or, as a window of its own, its activation or
  // showing): the stacking order of windows of their own, which Qt does not tell.
  unsigned long long StackedAt = 0;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void CloseButtonClick();
  void MaximizeButtonClick();
  void SetGlyphColour(bool dragging);
  bool Locked() const;
  TBounds Bounds() const;
  void SetSnapPointsEnabled(bool enabled);

  TWidgetRegistry& FRegistry;
  TSnapPoint* FTopLeftSnap;      // owned by the registry's list
  TSnapPoint* FBottomRightSnap;

 signals:
  // The operator moved or resized the container with the mouse.
  void Arranged();
};
