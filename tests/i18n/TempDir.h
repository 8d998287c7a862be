/*
 * Gives each derived fixture an empty folder in m_dir, named after process, suite and test so that
 * parallel runs do not collide, and a helper that fills it with files.
 */
#pragma once
// A folder of its own for each test, removed when the test ends.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class CTempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("corvian-i18n-") + std::to_string(::getpid()) + "-" +
                           info->test_suite_name() + "-" + info->name();
        // Names of parameterized tests contain slashes, as in QuotingRules/SplitFieldsTest, which
        // would make nested folders.
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        m_dir = std::filesystem::temp_directory_path() / name;
        // A leftover folder would make create_directories return false and fail the assertion.
        std::filesystem::remove_all(m_dir);
        ASSERT_TRUE(std::filesystem::create_directories(m_dir));
    }

    void TearDown() override {
        // With an error code remove_all reports a failure without throwing.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // Writes the bytes as they are and returns the file's path.
    std::string WriteFile(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path path = m_dir / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing first flushes the data, so the check sees late write errors too.
        out.close();
        EXPECT_TRUE(out) << "cannot write " << path;
        return path.string();
    }

    std::filesystem::path m_dir;
};
