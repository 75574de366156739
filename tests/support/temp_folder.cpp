/*
 * Gives the running test a scratch folder whose path is made from the suite, the test and the
 * process id. SetUp fills folder_, so path() is of use only after it has run.
 */
#include "tests/support/temp_folder.h"

#include <unistd.h>

namespace torva {

void TempFolderTest::SetUp() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              ("torva-" + std::string(test->test_suite_name()) + "-" + test->name() + "-" +
               std::to_string(getpid()));
    // Parameterised names carry "/".
    std::string name = folder_.filename().string();
    for (char& c : name)
        if (c == '/')
            c = '_';
    folder_ = folder_.parent_path() / name;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    // Unlike the removals, this call throws on failure, so a test body does not run without its
    // folder.
    std::filesystem::create_directories(folder_);
}

void TempFolderTest::TearDown() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string TempFolderTest::path(const std::string& name) const {
    return (folder_ / name).string();
}

} // namespace torva
