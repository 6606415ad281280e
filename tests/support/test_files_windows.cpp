// The parts of the test files' helpers that ask the operating system, on
// Windows: a fresh folder and the bytes read so far.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/path_names.h"
#include "tests/support/test_files.h"

namespace sv::testing {

namespace {

std::wstring Wide(const std::string& utf8) {
  const int size =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (size == 0 && !utf8.empty()) throw std::runtime_error("not UTF-8: " + utf8);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

}  // namespace

// CreateDirectoryW fails on a name that exists, so a clash is only tried again.
std::string MakeFreshFolder(const std::string& under) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = JoinPath(under, "stageview-test-" + std::to_string(random()));
    if (CreateDirectoryW(Wide(path).c_str(), nullptr)) return path;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a folder under " + under);
}

void MakeRemovable(const std::string& path) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Utf8Path(path), ignored))
    SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// _putenv_s changes both the C runtime's copy and the process's own.
void SetEnvironment(const std::string& name, const std::string& value) { _putenv_s(name.c_str(), value.c_str()); }

// An empty value removes the name.
void UnsetEnvironment(const std::string& name) { _putenv_s(name.c_str(), ""); }

long long BytesReadSoFar() {
  IO_COUNTERS counters{};
  if (!GetProcessIoCounters(GetCurrentProcess(), &counters)) return -1;
  return static_cast<long long>(counters.ReadTransferCount);
}

}  // namespace sv::testing
