// Builders of map files for tests: rows of cells and the lines that hold
// them, and a loaded row read back as text.
#pragma once

#include <string>
#include <vector>

#include "map/map_data.h"

namespace sv::testing {

// `count` cells cycling through the digits of `cycle`: "123123..." by
// default, blocks and characters with no blank among them.
std::string Digits(int count, const std::string& cycle = "123");

// `lines`, each followed by `end`.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n");

std::vector<std::string> Repeat(int count, const std::string& line);

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b);

// Row `r` of a loaded map, up to its terminating zero byte.
std::string RowText(const MapState& map, int r);

}  // namespace sv::testing
