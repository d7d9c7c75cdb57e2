// Scaling of layout sizes given for 96 dots per inch to the screen's horizontal density.
#pragma once

// value * dpi / 96, truncated.
int ScaleX(int value, int dpi);
// With the screen's horizontal logical dots per inch, read on the first call and kept.
int ScaleX(int value);
