// What the C++ tests and the fuzz targets share: an argument vector made
// from strings, and a temporary folder that goes with everything in it.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

// The argument vector of args, ended by a null pointer as main gets it; it
// points into args, so args must outlive it and stay unchanged.
static inline std::vector<char *> argv_of(std::vector<std::string> &args)
{
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  return argv;
}

// A fresh folder under the system's temporary folder for each test, and
// gone after it, whatever the test left in it.
class TempFolder : public ::testing::Test {
protected:
  std::string folder;

  void SetUp() override
  {
    std::string name = (std::filesystem::temp_directory_path() / "camscript-XXXXXX").string();
    ASSERT_NE(mkdtemp(&name[0]), nullptr);
    folder = name;
  }
  void TearDown() override
  {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  std::string path(const std::string &name) const { return folder + "/" + name; }
  // All that the file name in the folder holds; empty if it cannot be read.
  std::string text_of(const std::string &name) const
  {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};
