/*
 * Builds map text by repeating and joining strings, and copies a loaded row out by the length
 * RowLength gives.
 */
#include "tests/support/map_text.h"

namespace sv::testing {

// `cycle` must not be empty, as the index is a remainder by its size. Digits(5, "12") gives
// "12121".
std::string Digits(int count, const std::string& cycle) {
  std::string s;
  for (int i = 0; i < count; ++i) s += cycle[static_cast<std::size_t>(i) % cycle.size()];
  return s;
}

std::string Lines(const std::vector<std::string>& lines, const std::string& end) {
  std::string file;
  for (const std::string& line : lines) file += line + end;
  return file;
}

std::vector<std::string> Repeat(int count, const std::string& line) { return std::vector<std::string>(count, line); }

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string RowText(const MapState& map, int r) {
  return {map.MapData[static_cast<std::size_t>(r)].data(), static_cast<std::size_t>(RowLength(map, r))};
}

}  // namespace sv::testing
