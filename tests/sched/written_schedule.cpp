/*
 * Reads unit files and crontabs back from text and turns them into the argument lists, command
 * strings and environments needed to run a written schedule by hand. On the service side, lines
 * are picked by their setting name and their values go through the word splitter, which follows
 * quotes and escapes. On the cron side, the line below the marker is found first and the command
 * is then cut out of it. Both option builders draw on the sandbox, one extending its environment
 * and the other setting up a bare one. Nothing is kept between calls.
 */
#include "tests/sched/written_schedule.h"

namespace vbtest {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    // Stepping over the newline means a final one adds no empty last line, while blank lines
    // inside stay: "a\n\nb\n" gives "a", "" and "b".
    start = end + 1;
  }
  return lines;
}

std::string LineStarting(const std::string& text, const std::string& prefix) {
  for (const std::string& line : Lines(text))
    if (line.starts_with(prefix)) return line;
  return "";
}

std::vector<std::string> UnitWords(const std::string& value, bool commandLine) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word so that an empty quoted word still counts: "" in quotes pushes an empty
  // string, which a test of word.empty() would drop.
  bool inWord = false;
  char quote = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (!quote && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(word), word.clear(), inWord = false;
      continue;
    }
    inWord = true;
    if (!quote && (c == '"' || c == '\'')) quote = c;
    else if (quote && c == quote) quote = 0;
    else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') word += '%', ++i;
    // Variables are expanded in a command's arguments, never in the executable's name.
    else if (commandLine && !words.empty() && c == '$' && i + 1 < value.size() && value[i + 1] == '$')
      word += '$', ++i;
    else if (c == '\\' && i + 1 < value.size()) {
      char e = value[++i];
      // For "\x41", i stands on the x: the two digits behind it give 'A', and i ends on the last
      // digit so that the loop's ++i moves past it.
      if (e == 'x') word += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16)), i += 2;
      else if (e == 'n') word += '\n';
      else word += e;
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

std::string CronCommand(const std::string& line) {
  std::size_t pos = 0;
  for (int field = 0; field < 5; ++field) {
    pos = line.find(' ', pos);
    if (pos == std::string::npos) return "";
    pos = line.find_first_not_of(' ', pos);
  }
  std::string command;
  for (std::size_t i = pos; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '%') command += '%', ++i;
    else if (line[i] == '%') return "unescaped % in the line";
    else command += line[i];
  }
  return command;
}

std::vector<std::string> ServiceCommand(const std::string& unit) {
  std::string line = LineStarting(unit, "ExecStart=");
  return line.empty() ? std::vector<std::string>{} : UnitWords(line.substr(10), true);
}

CommandOptions ServiceOptions(const Sandbox& box, const std::string& unit) {
  CommandOptions options = box.Options();
  for (const std::string& line : Lines(unit)) {
    if (!line.starts_with("Environment=")) continue;
    for (const std::string& assignment : UnitWords(line.substr(12), false)) {
      std::size_t eq = assignment.find('=');
      // A later assignment of the same name replaces an earlier one, and also the sandbox's value.
      options.env[assignment.substr(0, eq)] = eq == std::string::npos ? "" : assignment.substr(eq + 1);
    }
  }
  return options;
}

std::string WrittenCronLine(const std::string& table) {
  std::vector<std::string> lines = Lines(table);
  // The bound leaves room for i + 1, so a marker on the last line gives "".
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].starts_with("# sage-")) return lines[i + 1];
  return "";
}

CommandOptions CronOptions(const Sandbox& box) {
  CommandOptions options;
  // The stand-ins stay first on PATH: a scheduled start registers again, and must find them.
  options.env = {{"HOME", box.home},
                 {"PATH", box.tools + ":/usr/bin:/bin"},
                 {"SHELL", "/bin/sh"},
                 {"STANDIN_STATE", box.state},
                 {"PROBE_RUNS", box.runs}};
  options.unsetEnv = box.Options().unsetEnv;
  // RunCommand's child inherits the test's environment, so these must be removed by name; leaving
  // them out of env would not hide them.
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"})
    options.unsetEnv.push_back(name);
  options.workDir = box.home;
  return options;
}

}  // namespace vbtest
