// Golden pictures: the kept PNGs under tests/golden that the picture tests
// compare with, and the one switch that writes them anew.
#pragma once

#include <string>

#include "platform/png_image.h"

namespace sv::testing {

// Whether this run writes the golden pictures anew before comparing:
// STAGEVIEW_REGENERATE_GOLDEN=1. On a CI machine (CI=true) the switch would
// let every picture test pass whatever it draws, so there it fails the
// calling test instead, and the pictures are compared as kept.
bool RegeneratingGolden();

// Fails the calling test unless `image` has the size of tests/golden/`name`
// and no pixel with a channel more than `tolerance` off it. Writes the
// picture first when RegeneratingGolden().
void ExpectMatchesGolden(const RgbaImage& image, const std::string& name, int tolerance = 2);

}  // namespace sv::testing
