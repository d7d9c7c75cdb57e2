/*
 * Builds the buttons and helpers that both map windows share. The constructor adds eight tool
 * buttons, and ApplyTo copies their down states into the map's view switches. ChooseColouring
 * keeps the subordination and norm buttons so that exactly one is down. MapPointAt turns a widget
 * position into a map point, and Zoom steps the scale.
 */
#include "roadmap/windows/MapViewControls.h"

#include "platform/QtText.h"
#include "roadmap/windows/MapImages.h"

#include <QLabel>
#include <QToolBar>
#include <QToolButton>

namespace RoadMap {
namespace {

// One flag makes the button both checkable and initially down: the view buttons start pressed, and
// the zoom buttons are plain push buttons.
QToolButton* AddButton(QToolBar* toolBar, const char* name, const char* hint, int image, bool checked) {
  auto* button = new QToolButton(toolBar);
  button->setObjectName(name);
  button->setToolTip(platform::ToQString(hint));
  button->setIcon(MapImage(image));
  button->setCheckable(checked);
  button->setChecked(checked);
  toolBar->addWidget(button);
  return button;
}

}  // namespace

// The buttons are made, and so appear on the tool bar, in the order in which the members are
// declared.
TMapViewControls::TMapViewControls(QToolBar* toolBar)
    : ZoomInToolBtn(AddButton(toolBar, "ZoomInToolBtn", "Увеличить масштаб", ZoomInImage, false)),
      ZoomOutToolBtn(AddButton(toolBar, "ZoomOutToolBtn", "Уменьшить масштаб", ZoomOutImage, false)),
      ZoomAllToolBtn(AddButton(toolBar, "ZoomAllToolBtn", "вся карта", WholeMapImage, false)),
      ShowSubordinationToolBtn(AddButton(toolBar, "ShowSubordinationToolBtn", "Отображать подчиненность автодорог",
                                         SignificanceImage, true)),
      ShowNormToolBtn(AddButton(toolBar, "ShowNormToolBtn", "Отображать дорожные нормы", NormImage, true)),
      ShowSignsToolBtn(AddButton(toolBar, "ShowSignsToolBtn", "Отображать ограничения", ImpassableImage, true)),
      ShowObjectsToolBtn(AddButton(toolBar, "ShowObjectsToolBtn", "Отображать сооружения", ObjectsImage, true)),
      ShowKmToolBtn(AddButton(toolBar, "ShowKmToolBtn", "Отображать километраж", KmImage, true)) {
  // Both colouring buttons started down, so the norm button is raised to leave subordination
  // colouring as the one chosen.
  ShowNormToolBtn->setChecked(false);
}

void TMapViewControls::ApplyTo(TMap& map) const {
  map.ShowSignificance = ShowSubordinationToolBtn->isChecked();
  map.ShowNorm = ShowNormToolBtn->isChecked();
  map.ShowSigns = ShowSignsToolBtn->isChecked();
  map.ShowObjects = ShowObjectsToolBtn->isChecked();
  map.ShowKm = ShowKmToolBtn->isChecked();
}

void TMapViewControls::ChooseColouring(QToolButton* clicked) {
  // Any button other than the subordination one, in practice the norm button, chooses norm
  // colouring.
  const bool significance = clicked == ShowSubordinationToolBtn;
  ShowSubordinationToolBtn->setChecked(significance);
  ShowNormToolBtn->setChecked(!significance);
}

QLabel* BoldCaption(const char* text, QWidget* parent) {
  auto* caption = new QLabel(platform::ToQString(text), parent);
  QFont bold = caption->font();
  bold.setBold(true);
  caption->setFont(bold);
  return caption;
}

TMapPoint MapPointAt(const TMap& map, QPoint position, QSize area) {
  // The position is shifted to be measured from the area's centre: in an 800 x 600 area, the point
  // (500, 300) becomes ScreenToMap(100, 0).
  return map.ScreenToMap(position.x() - area.width() / 2, position.y() - area.height() / 2);
}

// For example, at scale 1 ZoomInFactor gives about 1.111, and ClampScale then keeps the result
// within the allowed range.
void Zoom(TMap& map, double factor) { map.Scale = ClampScale(map.Scale * factor); }

}  // namespace RoadMap
