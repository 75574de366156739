// tests/support/temp_folder.h: a scratch folder for each test.
//
// TempFolderTest gives every test a fresh, empty folder of its own (named
// after the process, so that tests running in parallel never meet) and
// removes it afterwards.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace torva {

class TempFolderTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The path of name inside the folder.
    std::string path(const std::string& name) const;
    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
};

} // namespace torva
