// How the route entity lets the operator pick a vehicle's route on the road maps.
#pragma once

#include "roadmap/RoadMapTypes.h"

#include <functional>

namespace RoadMap {

// Shows the route view modally for a vehicle. True when the operator chose a route: the
// route's text, parts and objects are then replaced; false leaves the route untouched.
// The view is made at the first call and kept, with its maps and zoom, for later calls.
bool SelectRouteOnMap(TVehicleParams vehicle, TRoute& route);

// Tests of the callers answer in place of the view: an installed selector is called instead of
// showing it. An empty one restores the view; the previous selector is returned.
using TRouteSelector = std::function<bool(const TVehicleParams& vehicle, TRoute& route)>;
TRouteSelector SetRouteSelector(TRouteSelector selector);

}  // namespace RoadMap
