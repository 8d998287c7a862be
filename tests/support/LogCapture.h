#pragma once
// Runs a test in a fresh current folder so that the day's log file holds only
// what that test wrote; the folder goes when the capture does.

#include "transport/Log.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>

class CLogCapture {
public:
    CLogCapture() {
        char old[PATH_MAX];
        if (getcwd(old, sizeof(old)) != nullptr)
            m_oldFolder = old;
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvian-transport-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            m_folder = pattern;
        EXPECT_FALSE(m_folder.empty());
        FlushLog(); // what came before goes where it belongs
        EXPECT_EQ(chdir(m_folder.c_str()), 0);
        CloseLogFile();
    }
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;
    ~CLogCapture() {
        CloseLogFile();
        if (!m_oldFolder.empty()) {
            EXPECT_EQ(chdir(m_oldFolder.c_str()), 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // Everything logged so far (all day files, should midnight pass).
    std::string Text() const {
        FlushLog();
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
            if (!entry.path().filename().string().starts_with("Log("))
                continue;
            std::ifstream file(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << file.rdbuf();
            text += bytes.str();
        }
        return text;
    }

    size_t Count(std::string_view line) const {
        const std::string text = Text();
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string::npos;
             at = text.find(line, at + line.size()))
            ++count;
        return count;
    }

private:
    std::filesystem::path m_folder;
    std::string m_oldFolder;
};
