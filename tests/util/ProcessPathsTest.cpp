/*
 * Checks the executable's path, folder and name against one another and, through /proc/self/exe,
 * against the running process, so it needs Linux and a binary named util_tests.
 */
#include "util/ProcessPaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(ProcessPaths, NameTheRunningProgram) {
    const std::string path = HostExecutablePath();
    const std::string folder = HostExecutableFolder();
    const std::string name = HostExecutableName();

    EXPECT_EQ(name, "util_tests");
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(folder + name, path);

    struct stat named {};
    struct stat running {};
    ASSERT_EQ(stat(path.c_str(), &named), 0);
    ASSERT_EQ(stat("/proc/self/exe", &running), 0);
    // Inode numbers are unique only within one device, so both must match.
    EXPECT_EQ(named.st_ino, running.st_ino);
    EXPECT_EQ(named.st_dev, running.st_dev);
}

} // namespace
