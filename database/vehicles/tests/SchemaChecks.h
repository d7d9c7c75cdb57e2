// What a drawn vehicle schema must keep to, read back from where it wrote its texts and bars: every
// text inside the picture and below the vehicle, none on another; no text on a bar (a spacing on
// no bar at all; a load on its own bar never, and never against another axle's bar, where it would
// read as that axle's); the loads read in the axles' order: each right of the load before on its
// line or a lower one, or on a line below it, or right of it at its own bar's end. A load left out
// (an empty text: no room of its own in a tiny window) is passed over.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "database/vehicles/VehicleSchema.h"

inline bool SchemaRectsOverlap(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

inline void ExpectReadableSchema(const TSchemaTexts& texts, int width, int height) {
  std::vector<std::pair<std::string, TRect>> all = texts.Spacings;
  for (const auto& load : texts.Loads)
    if (!load.first.empty()) all.push_back(load);   // an empty one was left out: no room of its own
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& [text, r] = all[i];
    EXPECT_GE(r.Top, texts.ZeroLine) << text << ": on the vehicle";
    EXPECT_LE(r.Bottom, height) << text;
    EXPECT_GE(r.Left, 0) << text;
    EXPECT_LE(r.Right, width) << text;
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_FALSE(SchemaRectsOverlap(r, all[j].second)) << text << " on " << all[j].first;
  }
  auto inflated = [](const TRect& r) { return TRect{r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1}; };
  for (const auto& [text, r] : texts.Spacings)
    for (std::size_t n = 0; n < texts.Bars.size(); ++n)
      EXPECT_FALSE(SchemaRectsOverlap(r, inflated(texts.Bars[n]))) << "spacing " << text << " on the bar of axle " << n + 1;
  ASSERT_LE(texts.Loads.size(), texts.Bars.size());
  const std::pair<std::string, TRect>* written = nullptr;   // the last load written
  for (std::size_t i = 0; i < texts.Loads.size(); ++i) {
    const auto& [text, r] = texts.Loads[i];
    if (text.empty()) continue;
    for (std::size_t n = 0; n < texts.Bars.size(); ++n)
      EXPECT_FALSE(SchemaRectsOverlap(r, n == i ? texts.Bars[n] : inflated(texts.Bars[n])))
          << "load " << text << " of axle " << i + 1 << " on the bar of axle " << n + 1;
    const auto* previous = written;
    written = &texts.Loads[i];
    if (!previous) continue;
    const TRect& before = previous->second;
    const bool right = r.Left >= before.Right, atItsBar = r.Left == texts.Bars[i].Left + 2 && r.Top == texts.Bars[i].Bottom;
    EXPECT_TRUE((r.Top >= before.Top && (right || r.Top >= before.Bottom)) || (right && atItsBar))
        << "load " << text << " of axle " << i + 1 << " does not follow " << previous->first
        << " (right of it on its line or a lower one, or on a line below; at its bar's end right of it)";
  }
}
