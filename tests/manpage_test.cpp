// The manual page is the complete reference: it must format cleanly, say what
// the program's usage and help texts say, in the same words, each argument and
// option where the help puts it, and list the message table's messages, no
// more and no less. The README only points to it; what it must keep is its
// opening, the two set-up commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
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
  std::string heading;  // "Output"; empty for the arguments, listed before any heading
  std::string term;     // "-p palette", "--format=ppm|png", "-h, --help"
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
      const std::string heading = help.headings.empty() ? "" : help.headings.back();
      help.entries.push_back({heading, rest.substr(0, gap), rest.substr(from)});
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
  // --help opens with the form INPUT OUTPUT.
  EXPECT_EQ("usage: " + h.usages.front() + "\n", kFilesUsageLine);
  for (const Mode mode : {Mode::convert, Mode::batch, Mode::info, Mode::encode}) {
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
}

// The OPTIONS section by subsection: subsection headings stand three columns
// in, everything below them further.
std::map<std::string, std::vector<std::string>> option_subsections(const std::vector<std::string>& body) {
  std::map<std::string, std::vector<std::string>> subsections;
  std::vector<std::string>* lines = nullptr;
  for (const std::string& line : body) {
    if (!is_blank(line) && indent_of(line) == 3) {
      lines = &subsections[line.substr(3)];
    } else if (lines != nullptr) {
      lines->push_back(line);
    }
  }
  return subsections;
}

// The lines at a body's margin that start with a hyphen: the tags of its
// option paragraphs, a short tag with the start of its description after it.
std::vector<std::string> option_tags(const std::vector<std::string>& body) {
  std::size_t margin = std::string::npos;
  for (const std::string& line : body) {
    if (!is_blank(line)) margin = std::min(margin, indent_of(line));
  }
  std::vector<std::string> tags;
  for (const std::string& line : body) {
    if (!is_blank(line) && indent_of(line) == margin && line[margin] == '-') tags.push_back(line.substr(margin));
  }
  return tags;
}

TEST(ManualPage, DocumentsEachArgumentAndOptionWhereTheHelpListsIt) {
  if (!have_groff()) GTEST_SKIP() << "groff is not installed";
  const auto sections = page_sections(render_page());
  ASSERT_EQ(sections.count("ARGUMENTS"), 1u);
  ASSERT_EQ(sections.count("OPTIONS"), 1u);
  const auto subsections = option_subsections(sections.at("OPTIONS"));
  // The help's arguments come before its first heading and are the page's
  // ARGUMENTS; each option stands in the OPTIONS subsection of its heading.
  const auto body_of = [&](const std::string& heading) -> const std::vector<std::string>* {
    if (heading.empty()) return &sections.at("ARGUMENTS");
    const auto found = subsections.find(heading);
    return found == subsections.end() ? nullptr : &found->second;
  };
  std::set<std::string> terms;
  for (const HelpEntry& entry : help().entries) {
    terms.insert(entry.term);
    const std::vector<std::string>* body = body_of(entry.heading);
    ASSERT_NE(body, nullptr) << "no subsection " << entry.heading << " for " << entry.term;
    // The term tags a paragraph that opens with the help's description.
    EXPECT_TRUE(contains(joined(*body), collapse_spaces(entry.term + " " + entry.description)))
        << entry.term << " under " << (entry.heading.empty() ? "ARGUMENTS" : entry.heading);
  }
  // And the page documents no option the program lacks: every option tag is
  // a term of the help.
  std::vector<const std::vector<std::string>*> bodies = {&sections.at("ARGUMENTS")};
  for (const auto& [heading, body] : subsections) bodies.push_back(&body);
  for (const std::vector<std::string>* body : bodies) {
    for (const std::string& tag : option_tags(*body)) {
      const bool known = std::any_of(terms.begin(), terms.end(), [&](const std::string& term) {
        return tag == term || tag.rfind(term + " ", 0) == 0;
      });
      EXPECT_TRUE(known) << "the page documents an option the help lacks: " << tag;
    }
  }
}

TEST(ManualPage, DocumentsEveryOptionTheParserTakes) {
  if (!have_groff()) GTEST_SKIP() << "groff is not installed";
  // Straight from the option table, not through the help text made of it:
  // each name the parser takes tags a paragraph of OPTIONS.
  const auto sections = page_sections(render_page());
  ASSERT_EQ(sections.count("OPTIONS"), 1u);
  std::vector<std::string> tags;
  for (const auto& [heading, body] : option_subsections(sections.at("OPTIONS"))) {
    for (const std::string& tag : option_tags(body)) tags.push_back(tag);
  }
  for (const std::string_view name : option_names()) {
    const bool documented = std::any_of(tags.begin(), tags.end(), [&](const std::string& tag) {
      return tag.starts_with(name) &&
             (tag.size() == name.size() || std::string("=[ ,").find(tag[name.size()]) != std::string::npos);
    });
    EXPECT_TRUE(documented) << name << " is not documented under OPTIONS";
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
      for (std::size_t at; (at = line.find("\u00d7")) != std::string::npos;) line.replace(at, 2, 1, 'x');
    }
    table.insert(lines);
  }
  expect_same_messages(tagged_entries(sections.at("DIAGNOSTICS")), table, "the page");
}

// ---- The README -----------------------------------------------------------

// The README opens with the two commands that set everything up, exactly,
// as the first lines of its first code block.
TEST(Readme, OpensWithTheTwoSetUpCommands) {
  const std::vector<std::string> lines = split_lines(read_file(kReadme));
  const auto is_fence = [](const std::string& line) { return line.rfind("```", 0) == 0; };
  const auto fence = std::find_if(lines.begin(), lines.end(), is_fence);
  ASSERT_NE(fence, lines.end());
  std::vector<std::string> commands;
  for (auto line = fence + 1; line != lines.end() && !is_fence(*line) && commands.size() < 2; ++line) {
    std::string command = line->substr(0, line->find('#'));
    command.erase(command.find_last_not_of(' ') + 1);
    commands.push_back(command);
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"./build.sh samples", "./build.sh test"}));
}

}  // namespace
}  // namespace dorvask
