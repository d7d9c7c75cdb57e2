/*
 * Sends a route choice either to the installed selector or to one maximized modal map view. The
 * selector sits in a function-local static that SetRouteSelector swaps. The view sits in a guarded
 * static that is kept across calls.
 */
#include "roadmap/windows/RouteSelection.h"

#include "core/Options.h"
#include "roadmap/windows/MapViewForm.h"

#include <QApplication>
#include <QPointer>

#include <utility>

namespace RoadMap {
namespace {

TRouteSelector& Selector() {
  static TRouteSelector selector;
  return selector;
}

TMapViewForm* RouteView() {
  static QPointer<TMapViewForm> view;
  // QPointer turns null once the view is deleted, which the deleteLater below does at program end,
  // so a later call builds a fresh view.
  if (!view) {
    view = new TMapViewForm;
    view->setWindowState(Qt::WindowMaximized);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, view, &QObject::deleteLater);
  }
  return view;
}

}  // namespace

TRouteSelector SetRouteSelector(TRouteSelector selector) {
  std::swap(Selector(), selector);
  return selector;
}

bool SelectRouteOnMap(TVehicleParams vehicle, TRoute& route) {
  if (Selector()) return Selector()(vehicle, route);
  TMapViewForm* view = RouteView();
  view->VehicleParams = vehicle;
  view->ResetRoute();
  // Season mode is off when no options file is loaded.
  view->SeasonMode = IniFile && IniFile->ReadBool("config", "season", false);
  if (view->exec() != QDialog::Accepted) return false;
  route.Text = view->RouteText;
  route.Parts = view->RouteParts;
  route.Objects = view->RouteObjects;
  return true;
}

}  // namespace RoadMap
