// test_files.h: a fresh directory per test under the build tree's test folder, and
// small file writers.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace maxhost::test {

// A new empty directory (mkdtemp) named after the running test; nothing is removed.
inline std::filesystem::path freshDir() {
  const char* root = std::getenv("DSK_TEST_TMP");
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path parent =
      std::filesystem::path{root != nullptr ? root : DSK_TEST_BINARY_DIR} / "maxhost";
  std::filesystem::create_directories(parent);
  std::string pattern =
      (parent / (std::string{info->test_suite_name()} + "." + info->name() + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed for " << pattern;
  return pattern;
}

inline std::filesystem::path writeText(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out{path, std::ios::binary};
  out << text;
  return path;
}

} // namespace maxhost::test
