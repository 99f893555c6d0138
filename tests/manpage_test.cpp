// The manual page must format cleanly, and the page and the README must say
// what the program's own usage and help texts say, in the same words.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/command_line.hpp"

namespace dorvask {
namespace {

const std::string kPage = std::string(DORVASK_SOURCE_DIR) + "/doc/dorvask.1";
const std::string kReadme = std::string(DORVASK_SOURCE_DIR) + "/README.md";

struct ShellResult {
  int status = -1;
  std::string output;  // standard output and standard error together
};

ShellResult run_shell(const std::string& command) {
  ShellResult result;
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool have_groff() { return std::system("command -v groff >/dev/null 2>&1") == 0; }

// Line breaks and padding differ between the formats; the words must not.
std::string collapse_spaces(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  return out;
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Plain text of the page, without hyphenation and with lines long enough that
// no paragraph wraps.
std::string render_page() {
  return collapse_spaces(run_shell("groff -man -Tascii -P-cbou -rLL=3000n -rHY=0 '" + kPage + "'").output);
}

// The usage line without "usage: " and its newline.
std::string synopsis() {
  std::string line = kUsageLine;
  line.erase(0, std::string("usage: ").size());
  line.pop_back();
  return line;
}

// Each help line after the usage line, its continuation lines joined on, with
// the argument name column cut off: the wording the other texts repeat.
std::vector<std::string> help_descriptions() {
  constexpr std::size_t kDescriptionColumn = 15;
  std::istringstream help(help_text());
  std::string line;
  std::getline(help, line);  // the usage line
  std::vector<std::string> descriptions;
  while (std::getline(help, line)) {
    if (line.rfind("  ", 0) != 0) {
      descriptions.push_back(line);
    } else if (line.find_first_not_of(' ') >= kDescriptionColumn && !descriptions.empty()) {
      descriptions.back() += ' ' + line.substr(kDescriptionColumn);
    } else {
      descriptions.push_back(line.substr(kDescriptionColumn));
    }
  }
  return descriptions;
}

TEST(ManualPage, FormatsWithoutWarnings) {
  if (!have_groff()) GTEST_SKIP() << "groff is not installed";
  const ShellResult result = run_shell("groff -man -ww -z '" + kPage + "'");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
}

TEST(ManualPage, SaysWhatTheUsageAndHelpTextsSay) {
  if (!have_groff()) GTEST_SKIP() << "groff is not installed";
  const std::string page = render_page();
  ASSERT_NE(page.find("SYNOPSIS dorvask"), std::string::npos) << page;
  EXPECT_NE(page.find("SYNOPSIS " + synopsis()), std::string::npos);
  EXPECT_NE(page.find(collapse_spaces(kUsageLine)), std::string::npos);
  EXPECT_NE(page.find(collapse_spaces(version_text())), std::string::npos) << version_text();
  for (const std::string& description : help_descriptions()) {
    EXPECT_NE(page.find(description), std::string::npos) << description;
  }
}

TEST(Readme, SaysWhatTheUsageAndHelpTextsSay) {
  const std::string readme = collapse_spaces(read_file(kReadme));
  ASSERT_FALSE(readme.empty());
  EXPECT_NE(readme.find(collapse_spaces(kUsageLine)), std::string::npos);
  for (const std::string& description : help_descriptions()) {
    EXPECT_NE(readme.find(description), std::string::npos) << description;
  }
}

}  // namespace
}  // namespace dorvask
