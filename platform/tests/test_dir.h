// test_dir.h: a fresh directory per test under the build tree's test area.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

inline std::filesystem::path freshTestDir() {
  const char* tmp = std::getenv("DSK_TEST_TMP");
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = std::filesystem::path(tmp ? tmp : "/tmp") /
             (std::string(info->test_suite_name()) + "." + info->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}
