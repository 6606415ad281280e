// Golden pictures: the kept PNGs under tests/golden that the picture tests
// compare with, and the one switch that writes them anew.
#pragma once

namespace sv::testing {

// Whether this run writes the golden pictures anew before comparing:
// STAGEVIEW_REGENERATE_GOLDEN=1. On a CI machine (CI=true) the switch would
// let every picture test pass whatever it draws, so there it fails the
// calling test instead, and the pictures are compared as kept.
bool RegeneratingGolden();

}  // namespace sv::testing
