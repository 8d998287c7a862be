// The shell completions as the package installs them: loaded by bash and
// zsh, and offering every command and, for each, the options its --help
// lists, and the field names for set.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string Output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return {};
    std::string text;
    char buffer[4096];
    for (size_t got = 0; (got = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        text.append(buffer, got);
    return text;
}

std::set<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::set<std::string> words;
    for (std::string word; in >> word;)
        words.insert(word);
    return words;
}

// What bash offers for the words typed, the last being completed.
std::set<std::string> BashOffers(const std::string& typed) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("corvian-complete-" + std::to_string(getpid())))
            .string();
    std::ofstream(path) << "source '" << CORVIAN_BASH_COMPLETION << "'\nCOMP_WORDS=(" << typed
                        << ")\nCOMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_corvian\n"
                        << "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    std::set<std::string> offered = Words(Output("bash --norc --noprofile '" + path + "' 2>&1"));
    std::filesystem::remove(path);
    return offered;
}

// The commands corvian --help lists: a new one without completion fails here.
std::set<std::string> Commands() {
    const std::string help = Output(std::string(CORVIAN_PROGRAM) + " --help");
    std::set<std::string> commands;
    std::istringstream lines(help.substr(help.find("Subcommands:")));
    std::string line;
    std::getline(lines, line);
    const std::regex command(R"(^  ([a-z]+) )");
    while (std::getline(lines, line) && !line.empty()) {
        std::smatch match;
        if (std::regex_search(line, match, command))
            commands.insert(match[1]);
    }
    return commands;
}

TEST(CliCompletionTest, BashLoadsItForCorvian) {
    const std::string loaded = Output(std::string("bash --norc --noprofile -c \"source '") +
                                      CORVIAN_BASH_COMPLETION + "'; complete -p corvian\"");
    EXPECT_EQ(loaded, "complete -F _corvian corvian\n");
    ASSERT_GE(Commands().size(), 8u);
    EXPECT_EQ(BashOffers("corvian ''"), Commands());
    EXPECT_EQ(BashOffers("corvian --adapter 198.18.0.1 ap"), std::set<std::string>{"apply"});
}

TEST(CliCompletionTest, BashOffersTheOptionsEachCommandTakes) {
    for (const std::string& command : Commands()) {
        const std::string help = Output(std::string(CORVIAN_PROGRAM) + " " + command + " --help");
        // The option lines: "  -h,--help   ..." and "  --json   ...", not the footer's words.
        std::set<std::string> listed;
        const std::regex option(R"(^\s+(?:-[a-z],)?(--[a-z][a-z-]*))");
        std::istringstream lines(help);
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            if (std::regex_search(line, match, option))
                listed.insert(match[1]);
        }
        ASSERT_FALSE(listed.empty()) << help;
        EXPECT_EQ(BashOffers("corvian " + command + " --"), listed) << command;
    }
}

TEST(CliCompletionTest, BashOffersTheFieldNamesToSet) {
    const std::string program = CORVIAN_PROGRAM;
    EXPECT_EQ(BashOffers("'" + program + "' set CPU1 tcp.p"), std::set<std::string>{"tcp.port="});
    EXPECT_EQ(BashOffers("'" + program + "' set CPU1 ip=10.0.0.1 socket2.dest"),
              (std::set<std::string>{"socket2.destip=", "socket2.destport="}));
    EXPECT_TRUE(BashOffers("'" + program + "' set tcp.p").empty()) << "the CPU ID comes first";
    EXPECT_EQ(BashOffers("corvian fields --family c"), std::set<std::string>{"compact"});
}

TEST(CliCompletionTest, ZshLoadsItForCorvian) {
    if (Output("command -v zsh").empty())
        GTEST_SKIP() << "no zsh";
    const std::string folder = std::string(CORVIAN_ZSH_COMPLETION)
                                   .substr(0, std::string(CORVIAN_ZSH_COMPLETION).rfind('/'));
    EXPECT_EQ(Output("zsh -f -n '" + std::string(CORVIAN_ZSH_COMPLETION) + "' 2>&1"), "");
    EXPECT_EQ(Output("zsh -f -c 'fpath=(" + folder +
                     " $fpath); autoload -Uz compinit; compinit -u -D; print -r -- "
                     "$_comps[corvian]' 2>&1"),
              "_corvian\n");
}

} // namespace
