// The manual page must format cleanly; the page and the README must say what
// the program's usage and help texts say, in the same words; and the lists of
// messages in both must be the message table's, no more and no less.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/messages.hpp"
#include "driver/command_line.hpp"
#include "support/cli_support.hpp"

namespace dorvask {
namespace {

using test::run_shell;
using test::ShellResult;

const std::string kPage = std::string(DORVASK_SOURCE_DIR) + "/doc/dorvask.1";
const std::string kReadme = std::string(DORVASK_SOURCE_DIR) + "/README.md";

bool have_groff() { return std::system("command -v groff >/dev/null 2>&1") == 0; }

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

std::size_t indent_of(const std::string& line) {
  const std::size_t indent = line.find_first_not_of(' ');
  return indent == std::string::npos ? line.size() : indent;
}

bool is_blank(const std::string& line) { return indent_of(line) == line.size(); }

// Line breaks and padding differ between the formats; the words must not.
std::string collapse_spaces(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- The help text, taken apart -------------------------------------------

struct HelpEntry {
  std::string term;  // "-p palette", "--format=ppm|png", "-h, --help"
  std::string description;
};

struct Help {
  std::vector<std::string> usages;    // each form, without "usage: "
  std::vector<std::string> notes;     // lines of their own, such as the number forms
  std::vector<std::string> headings;  // "Output", without the colon
  std::vector<HelpEntry> entries;
  std::vector<std::string> examples;  // command lines under "Examples:"
};

// The layout help_text() keeps: the usage line, then the other forms indented
// under it; headings and notes at the margin; entries two columns in, the
// term ended by two spaces (or by the end of the line when it is too long to
// leave room), the description's wrapped lines indented further.
Help parse_help(const std::string& text) {
  constexpr std::size_t kEntryIndent = 2;
  Help help;
  for (const std::string& line : split_lines(text)) {
    if (is_blank(line)) continue;
    const std::size_t indent = indent_of(line);
    const std::string rest = line.substr(indent);
    if (line.rfind("usage: ", 0) == 0) {
      help.usages.push_back(line.substr(std::string("usage: ").size()));
    } else if (indent > 0 && help.entries.empty() && rest.rfind("dorvask ", 0) == 0) {
      help.usages.push_back(rest);
    } else if (!help.headings.empty() && help.headings.back() == "Examples" && indent == kEntryIndent) {
      help.examples.push_back(rest);
    } else if (indent == 0 && rest.back() == ':') {
      help.headings.push_back(rest.substr(0, rest.size() - 1));
    } else if (indent == 0) {
      help.notes.push_back(rest);
    } else if (indent == kEntryIndent) {
      const std::size_t gap = rest.find("  ");
      const std::size_t from = gap == std::string::npos ? rest.size() : rest.find_first_not_of(' ', gap);
      help.entries.push_back({rest.substr(0, gap), rest.substr(from)});
    } else if (!help.entries.empty()) {
      std::string& description = help.entries.back().description;
      description += (description.empty() ? "" : " ") + rest;
    } else {
      ADD_FAILURE() << "help line outside every entry: " << line;
    }
  }
  return help;
}

const Help& help() {
  static const Help parsed = parse_help(help_text());
  return parsed;
}

TEST(HelpText, TakesApartIntoFormsEntriesAndNotes) {
  // The parse the documents are checked against must see the layout right.
  const Help& h = help();
  ASSERT_FALSE(h.usages.empty());
  EXPECT_EQ("usage: " + h.usages.front() + "\n", kUsageLine);
  for (const Mode mode : {Mode::batch, Mode::info, Mode::encode}) {
    std::string form = usage_line(mode);
    form.pop_back();  // the newline
    form.erase(0, std::string("usage: ").size());
    EXPECT_NE(std::find(h.usages.begin(), h.usages.end(), form), h.usages.end()) << form;
  }
  std::set<std::string> terms;
  for (const HelpEntry& entry : h.entries) {
    EXPECT_FALSE(entry.description.empty()) << entry.term;
    EXPECT_TRUE(terms.insert(entry.term).second) << "listed twice: " << entry.term;
  }
  EXPECT_GE(h.examples.size(), 4u);
  for (const char* term : {"-p palette", "input", "--palette-bits=8|6|auto", "--start-number=N", "--verbose"}) {
    EXPECT_EQ(terms.count(term), 1u) << term;
  }
}

// ---- The manual page, rendered ----------------------------------------------

// Plain text of the page, without hyphenation and with lines long enough that
// no paragraph wraps: each paragraph, tag and description is one line.
std::vector<std::string> render_page() {
  const ShellResult result = run_shell("groff -man -Tascii -P-cbou -rLL=3000n -rHY=0 '" + kPage + "'");
  EXPECT_EQ(result.status, 0) << result.output;
  std::vector<std::string> lines = split_lines(result.output);
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

// The rendered page by section: headings stand at the margin.
std::map<std::string, std::vector<std::string>> page_sections(const std::vector<std::string>& lines) {
  std::map<std::string, std::vector<std::string>> sections;
  std::vector<std::string>* body = nullptr;
  for (const std::string& line : lines) {
    if (!line.empty() && line[0] != ' ') {
      body = &sections[line];
    } else if (body != nullptr) {
      body->push_back(line);
    }
  }
  return sections;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return collapse_spaces(text);
}

// A message as a list shows it: its system-error line if it has one, then
// each line of its format, conversions as printf writes them.
using MessageLines = std::vector<std::string>;

std::set<MessageLines> table_messages(const std::string& system_error) {
  std::set<MessageLines> messages;
  for (const MessageEntry& entry : message_table()) {
    MessageLines lines;
    switch (entry.system_line) {
      case SystemLine::none:
        break;
      case SystemLine::dorvask:
        lines.push_back("dorvask: " + system_error);
        break;
      case SystemLine::fennalux:
        lines.push_back("fennalux: " + system_error);
        break;
    }
    for (const std::string& line : split_lines(entry.format)) lines.push_back(line);
    messages.insert(lines);
  }
  return messages;
}

// Every message of the table is listed, and nothing else; a text that several
// codes share is listed once.
void expect_same_messages(const std::vector<MessageLines>& listed, const std::set<MessageLines>& table,
                          const std::string& where) {
  const auto show = [](const MessageLines& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : " / ") + line;
    return text;
  };
  std::set<MessageLines> seen;
  for (const MessageLines& message : listed) {
    EXPECT_TRUE(seen.insert(message).second) << where << " lists twice: " << show(message);
    EXPECT_EQ(table.count(message), 1u) << where << " lists a message the table lacks: " << show(message);
  }
  for (const MessageLines& message : table) {
    EXPECT_EQ(seen.count(message), 1u) << where << " lacks the message: " << show(message);
  }
}

// The tagged paragraphs of a rendered section: one or more tag lines at the
// section's indent, then the description indented further. A paragraph of
// its own is followed by a blank line instead and is no entry.
std::vector<MessageLines> tagged_entries(const std::vector<std::string>& body) {
  std::size_t margin = std::string::npos;
  for (const std::string& line : body) {
    if (!is_blank(line)) margin = std::min(margin, indent_of(line));
  }
  std::vector<MessageLines> entries;
  MessageLines tags;
  for (const std::string& line : body) {
    if (is_blank(line)) {
      tags.clear();
    } else if (indent_of(line) == margin) {
      tags.push_back(line.substr(margin));
    } else if (!tags.empty()) {
      entries.push_back(tags);
      tags.clear();
    }
  }
  return entries;
}

TEST(ManualPage, FormatsWithoutWarnings) {
  if (!have_groff()) GTEST_SKIP() << "groff is not installed";
  const ShellResult result = run_shell("groff -man -ww -z '" + kPage + "'");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
}

TEST(ManualPage, SaysWhatTheUsageAndHelpTextsSay) {
  if (!have_groff()) GTEST_SKIP() << "groff is not installed";
  const std::vector<std::string> lines = render_page();
  const auto sections = page_sections(lines);
  ASSERT_EQ(sections.count("SYNOPSIS"), 1u);
  ASSERT_EQ(sections.count("DIAGNOSTICS"), 1u);
  const std::string page = joined(lines);
  const std::string synopsis = joined(sections.at("SYNOPSIS"));
  const std::string diagnostics = joined(sections.at("DIAGNOSTICS"));

  EXPECT_TRUE(contains(page, collapse_spaces(version_text()))) << version_text();
  for (const std::string& form : help().usages) {
    EXPECT_TRUE(contains(synopsis, collapse_spaces(form))) << form;
    EXPECT_TRUE(contains(diagnostics, collapse_spaces("usage: " + form))) << form;
  }
  for (const std::string& note : help().notes) EXPECT_TRUE(contains(page, collapse_spaces(note))) << note;
  // Subsection headings stand three columns in; the examples have a
  // section of their own, and each command line stands in the page.
  for (const std::string& heading : help().headings) {
    if (heading == "Examples") continue;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "   " + heading), lines.end()) << heading;
  }
  for (const std::string& example : help().examples) EXPECT_TRUE(contains(page, collapse_spaces(example))) << example;
  // Each term tags a paragraph that opens with the help's description.
  for (const HelpEntry& entry : help().entries) {
    EXPECT_TRUE(contains(page, collapse_spaces(entry.term + " " + entry.description))) << entry.term;
  }
}

TEST(ManualPage, ListsTheMessagesOfTheMessageTable) {
  if (!have_groff()) GTEST_SKIP() << "groff is not installed";
  const auto sections = page_sections(render_page());
  ASSERT_EQ(sections.count("DIAGNOSTICS"), 1u);
  // The system's own text stands as a placeholder in italics; a
  // multiplication sign, \(mu in the page, renders as x in ASCII.
  std::set<MessageLines> table;
  for (MessageLines lines : table_messages("system error")) {
    for (std::string& line : lines) {
      for (std::size_t at; (at = line.find("\u00d7")) != std::string::npos;) line.replace(at, 2, "x");
    }
    table.insert(lines);
  }
  expect_same_messages(tagged_entries(sections.at("DIAGNOSTICS")), table, "the page");
}

// ---- The README -----------------------------------------------------------

// The README as a reader sees it: code marks gone, and the bars that a table
// cell must escape written plainly.
std::string readme_text(const std::string& markdown) {
  std::string text;
  for (std::size_t i = 0; i < markdown.size(); ++i) {
    if (markdown[i] == '`') continue;
    if (markdown[i] == '\\' && i + 1 < markdown.size() && markdown[i + 1] == '|') continue;
    text += markdown[i];
  }
  return collapse_spaces(text);
}

// The term, then only the marks between a table's or a list's columns, then
// the description.
bool has_entry(const std::string& text, const HelpEntry& entry) {
  const std::string description = collapse_spaces(entry.description);
  for (std::size_t at = text.find(entry.term); at != std::string::npos; at = text.find(entry.term, at + 1)) {
    const std::size_t from = text.find_first_not_of(" |:", at + entry.term.size());
    if (from != std::string::npos && text.compare(from, description.size(), description) == 0) return true;
  }
  return false;
}

// The code spans in the first cell of each row of the table under the
// "## Messages" heading, a span per line of the message.
std::vector<MessageLines> readme_messages(const std::string& markdown) {
  std::vector<MessageLines> messages;
  bool inside = false;
  for (const std::string& line : split_lines(markdown)) {
    if (line.rfind("## ", 0) == 0) inside = line == "## Messages";
    if (!inside || line.rfind("| `", 0) != 0) continue;
    const std::string cell = line.substr(1, line.find(" |", 1) - 1);
    MessageLines spans;
    for (std::size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open + 1)) {
      const std::size_t close = cell.find('`', open + 1);
      if (close == std::string::npos) break;
      spans.push_back(cell.substr(open + 1, close - open - 1));
      open = close;
    }
    messages.push_back(spans);
  }
  return messages;
}

TEST(Readme, SaysWhatTheUsageAndHelpTextsSay) {
  const std::string markdown = read_file(kReadme);
  ASSERT_FALSE(markdown.empty());
  const std::string readme = readme_text(markdown);
  for (const std::string& form : help().usages) {
    EXPECT_TRUE(contains(readme, collapse_spaces("usage: " + form))) << form;
  }
  for (const std::string& note : help().notes) EXPECT_TRUE(contains(readme, collapse_spaces(note))) << note;
  const std::vector<std::string> lines = split_lines(markdown);
  for (const std::string& example : help().examples) {
    EXPECT_TRUE(contains(readme, collapse_spaces(example))) << example;
  }
  for (const std::string& heading : help().headings) {
    if (heading == "Examples") continue;
    const bool found = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      const std::size_t hashes = line.find_first_not_of('#');
      return hashes > 0 && hashes != std::string::npos && line.substr(hashes) == " " + heading;
    });
    EXPECT_TRUE(found) << heading;
  }
  for (const HelpEntry& entry : help().entries) EXPECT_TRUE(has_entry(readme, entry)) << entry.term;
}

TEST(Readme, ListsTheMessagesOfTheMessageTable) {
  expect_same_messages(readme_messages(read_file(kReadme)), table_messages("<system error>"), "the README");
}

}  // namespace
}  // namespace dorvask
