// SPDX-License-Identifier: MIT
#include "updater/config_check.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "common/board_owner.h"
#include "common/error_report.h"
#include "common/number_text.h"
#include "common/pending_error.h"
#include "common/run_files.h"
#include "host/dos_errors.h"
#include "host/lock_files.h"
#include "host/process.h"
#include "host/shift_jis.h"
#include "updater/config_lines.h"
#include "updater/load_settings.h"
#include "updater/night_files.h"
#include "updater/rule_table.h"

namespace {

constexpr size_t kTokenLength = 32;

size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

struct Checker {
  std::string shown;
  std::vector<std::pair<size_t, std::string>> findings;  // by line, in the order found
  int errors = 0, warnings = 0;
  std::vector<KeyInfo> keys = ConfigurationKeys();
  // Each key's lines: the first ones (enough to list), how many, the last.
  struct KeyLines {
    std::vector<size_t> first;
    size_t count = 0, last = 0;
  };
  static constexpr size_t kListedLines = 100;
  std::map<std::string, KeyLines> key_lines;
  std::map<std::string, size_t> value_lines;             // the line of each key's last value
  std::map<std::string, int64_t> numbers;               // each number key's last value as written
  std::string bom_line;  // line 1 after a byte order mark (the reader sees the mark)

  void Say(size_t line, const char* kind, const std::string& text) {
    std::string out = shown;
    if (line) out += ":" + std::to_string(line);
    out += std::string(": ") + kind + ": " + text + "\r\n";
    findings.push_back({line, out});
    (kind[0] == 'e' ? errors : warnings)++;
  }
  // The findings in the order of their lines (those of no line first).
  std::string Lines() {
    std::stable_sort(findings.begin(), findings.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& f : findings) out += f.second;
    return out;
  }
  void Error(size_t line, const std::string& text) { Say(line, "error", text); }
  void Warning(size_t line, const std::string& text) { Say(line, "warning", text); }

  const KeyInfo* Find(std::string_view upper) const {
    for (const KeyInfo& k : keys)
      if (k.name == upper) return &k;
    return nullptr;
  }

  void UnknownKey(size_t line, const std::string& text) {
    const std::string upper = host::UpperCaseShiftJis(text);
    std::string hint;
    size_t blank = upper.find_first_of(" \t");
    std::string trimmed = upper;
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.pop_back();
    if (trimmed != upper && Find(trimmed)) {
      hint = "; a key line holds the key alone: remove the blank at its end";
    } else if (blank != std::string::npos && Find(upper.substr(0, blank))) {
      hint = "; the value goes on the line after the key, not on the key line";
    } else {
      const KeyInfo* near = nullptr;
      int candidates = 0;
      for (const KeyInfo& k : keys)
        if (EditDistance(upper, k.name) <= 2) {
          near = &k;
          ++candidates;
        }
      if (candidates == 1) hint = "; did you mean " + std::string(near->name) + "?";
    }
    Error(line, "'" + text + "' is no key: the line is ignored" + hint);
  }

  // A number's value: after any blank bytes, then the rest of its line.
  // `*line` is the line after the key (`have`: there is one); returns
  // whether `*line` then holds the line after the value.
  bool Number(LineReader& in, std::string* line, bool have, size_t key_line, const KeyInfo& k) {
    const std::string name(k.name);
    size_t at = 0;
    for (; have; have = in.Next(line), at = 0) {
      while (at < line->size() && static_cast<unsigned char>((*line)[at]) <= 0x20) ++at;
      if (at < line->size()) break;
    }
    if (!have) {
      Warning(key_line, name + " on the last line has no value: it becomes 0");
      numbers[name] = 0;
      return false;
    }
    const size_t value_line = in.number;
    value_lines[name] = value_line;
    size_t end = at;
    while (end < line->size() && static_cast<unsigned char>((*line)[end]) > 0x20) ++end;
    const std::string token = line->substr(at, std::min(end - at, kTokenLength));
    int32_t value = 0;
    if (!ParseNumber(token, &value)) {
      Error(value_line, "'" + token + "' for " + name +
                            " is not a number: the run stops here with 106 \"Invalid numeric format\"");
      return in.Next(line);
    }
    AfterNumber(*line, end, value_line, name, token);
    if (value_line > key_line + 1)
      Warning(value_line, "the value of " + name + " is read past " + std::to_string(value_line - key_line - 1) +
                              " blank lines");
    numbers[name] = value;
    int64_t stored = value;
    switch (k.kind) {
      case KeyKind::kUnsigned8: stored = static_cast<uint8_t>(static_cast<uint32_t>(value)); break;
      case KeyKind::kUnsigned16: stored = static_cast<uint16_t>(static_cast<uint32_t>(value)); break;
      case KeyKind::kSigned16: stored = static_cast<int16_t>(static_cast<uint32_t>(value)); break;
      default: break;
    }
    if (stored != value)
      Warning(value_line, std::to_string(value) + " for " + name + " does not fit and stores " + std::to_string(stored));
    numbers[name] = stored;
    return in.Next(line);
  }

  // The reader takes the token and skips the rest of its line: digits there
  // were meant as part of the number (a thousands group); other text is a
  // comment, most likely.
  void AfterNumber(const std::string& line, size_t end, size_t value_line, const std::string& name,
                   const std::string& token) {
    std::string rest;
    const ::AfterNumber after = WhatFollowsNumber(line, end, &rest);
    if (after == ::AfterNumber::kNothing) return;
    const std::string written = line.substr(line.find_first_not_of(" \t\x0B\x0C"), 80);
    if (after == ::AfterNumber::kDigits)
      Error(value_line, "'" + written + "' for " + name + " is read as " + token +
                            ": the number ends at the first blank, and the digits after it are skipped");
    else
      Warning(value_line, "'" + written + "' for " + name + " is read as " + token + ": the text after it ('" +
                              rest + "') is skipped");
  }

  // A byte order mark, as some editors put in front of a file, makes the
  // first line no key line: its key is lost.
  void ByteOrderMark(std::string& line) {
    if (!StartsWithByteOrderMark(line)) return;
    line.erase(0, 3);
    const KeyInfo* k =
        line.empty() || line[0] != '#' ? nullptr : Find(host::UpperCaseShiftJis(line.substr(0, kKeyLineLength)));
    if (k != nullptr)
      Error(1, "the file starts with a UTF-8 byte order mark (EF BB BF): the run reads line 1, " +
                   std::string(k->name) + ", as a comment, and the key is ignored; save the file without it");
    else
      Warning(1, "the file starts with a UTF-8 byte order mark (EF BB BF), which the run reads as part of line 1; "
                 "save the file without it");
    bom_line = line;
  }

  // Reads the lines as the reader does, noting what an operator rarely means.
  void Read(LineReader& in) {
    std::string line;
    bool have = in.Next(&line);
    if (have) ByteOrderMark(line);
    while (have) {
      const std::string text = line.substr(0, kKeyLineLength);
      const size_t key_line = in.number;
      have = in.Next(&line);
      if (key_line == 1 && !bom_line.empty()) continue;  // said already: the reader finds no key there
      if (text.empty() || text[0] != '#') {
        BlankBeforeKey(key_line, text);
        continue;
      }
      const KeyInfo* k = Find(host::UpperCaseShiftJis(text));
      if (k == nullptr) {
        UnknownKey(key_line, text);
        continue;
      }
      const std::string name(k->name);
      KeyLines& lines = key_lines[name];
      if (lines.first.size() < kListedLines) lines.first.push_back(key_line);
      ++lines.count;
      lines.last = key_line;
      if (k->kind == KeyKind::kText || k->kind == KeyKind::kSwitch) {
        if (!have) {
          Warning(key_line, name + " on the last line has no value: " +
                                (k->kind == KeyKind::kText ? "it becomes empty" : "it stays as it was"));
          continue;
        }
        const std::string& value = line;
        value_lines[name] = in.number;
        if (!value.empty() && value[0] == '#' && Find(host::UpperCaseShiftJis(value.substr(0, kKeyLineLength))))
          Error(in.number, "the value of " + name + " is the key line '" + value + "': " + name +
                               "'s value line is missing, and both are lost (the key is read as the value)");
        else if (!value.empty() && value[0] == '#')
          Warning(in.number, "the value of " + name + " is the line '" + value + "', which starts with #");
        if (k->kind == KeyKind::kSwitch && value != "1")
          Warning(in.number, "'" + value + "' for " + name + ": only 1 turns a switch on; it stays as it was");
        have = in.Next(&line);
      } else {
        have = Number(in, &line, have, key_line, *k);
      }
    }
  }

  // A line that is a key but for the blanks before it: the reader takes it
  // for a comment, and the key is lost.
  void BlankBeforeKey(size_t line, const std::string& text) {
    const size_t at = text.find_first_not_of(" \t");
    if (at == 0 || at == std::string::npos || text[at] != '#') return;
    if (Find(host::UpperCaseShiftJis(text.substr(at))))
      Error(line, "'" + text + "' is no key line: a blank before the # makes it a comment, and the key is ignored");
  }

  // The line of a finding, by one rule: the line that holds the text at
  // fault, a key's own line for a key, its value's line for a value.
  size_t LineOf(const std::string& key) const {
    auto it = key_lines.find(key);
    return it == key_lines.end() ? 0 : it->second.last;
  }
  size_t ValueLineOf(const std::string& key) const {
    auto it = value_lines.find(key);
    return it == value_lines.end() ? 0 : it->second;
  }
  // The value's line when the configuration gives the value, else the line of
  // the key that asks for the default (the switch or rule that needs it).
  size_t LineFor(const std::string& key, const std::string& asked_by) const {
    const size_t line = ValueLineOf(key);
    return line != 0 ? line : LineOf(asked_by);
  }

  void Repeats() {
    for (const auto& [key, lines] : key_lines) {
      if (lines.count < 2) continue;
      const KeyInfo* k = Find(key);
      std::string text = key + " is given " + std::to_string(lines.count) + " times (lines";
      for (size_t l : lines.first) {
        text += ' ';
        text += std::to_string(l);
      }
      if (lines.count > lines.first.size()) text += " ... " + std::to_string(lines.last);
      text += k->kind == KeyKind::kSwitch ? "): a switch stays on once one of them turns it on"
                                          : "): the value of line " + std::to_string(lines.last) + " wins";
      Warning(lines.last, text);
    }
  }

  void Rules(const Settings& s) {
    std::map<int, const char*> first_on_flag;
    for (const Rule& rule : kRules) {
      const std::string key = rule.key;
      const size_t line = ValueLineOf(key);
      if (line == 0) continue;  // a default: nothing to say
      const int flag = s.*rule.flag;
      if (flag >= 15 && flag != 255) {
        Warning(line, key + " " + std::to_string(flag) + ": the rule is off (rules set flags 0 to 14; 255 is off)");
        continue;
      }
      if (flag == 255) continue;
      if (flag == kExclusionFlagLow)
        Error(line, key + " 14 sets bit 14, which excludes the users it sets from every later run");
      else if (flag == s.XFLG)
        Error(line, key + " " + std::to_string(flag) + " sets the bit of #XFLG: the users it sets are excluded from every later run");
      else if (flag == s.GUESTFLG)
        Error(line, key + " " + std::to_string(flag) + " sets the bit of #GUESTFLG: the users it sets are excluded from every later run");
      if (auto it = first_on_flag.find(flag); it != first_on_flag.end()) {
        Warning(line, std::string(it->second) + " (line " + std::to_string(ValueLineOf(it->second)) + ") and " + key +
                          " both name flag " + std::to_string(flag) + ": the later rule, " + key + ", decides");
      } else {
        first_on_flag[flag] = rule.key;
      }
    }
    for (const char* key : {"#XFLG", "#GUESTFLG"}) {
      const int flag = std::string(key) == "#XFLG" ? s.XFLG : s.GUESTFLG;
      if (ValueLineOf(key) && flag > 15 && flag != 255)
        Warning(ValueLineOf(key), std::string(key) + " " + std::to_string(flag) + " takes no part (only flags 0 to 15 exclude)");
    }
  }

  // A folder the run needs: there, and writable when the run writes in it.
  // A relative path is the run's from the folder it starts in: judged from
  // the one the check starts in, which the finding names.
  void Folder(size_t line, const std::string& dos_dir, bool writes, const std::string& what) {
    host::Folder f;
    int err = host::OpenFolder(dos_dir, &f);
    if (err == host::kNoError && writes) err = host::CheckFolderWritable(f);
    if (err == host::kNoError) {
      host::CloseFolder(&f);
      return;
    }
    Error(line, what + " '" + host::ShownFolder(f.path) + "'" + host::FromTheRunsFolder(f.path) + ": " + std::string(host::LastFailureReason()));
    host::CloseFolder(&f);
  }

  void File(size_t line, const Settings& s, const char* name, const std::string& what) {
    host::Folder f;
    (void)host::OpenFolder(s.UDDIR, &f);  // a failure stays in the folder: every use of it answers with it
    host::FoundEntry entry;
    int err = host::FindInFolder(f, name, &entry);
    if (err != host::kNoError || entry.is_directory)
      Error(line, what + " " + f.path + f.prefix + name + host::FromTheRunsFolder(f.path) + " is not there" +
                      (err == host::kFileNotFound || entry.is_directory ? "" : ": " + std::string(host::LastFailureReason())));
    host::CloseFolder(&f);
  }

  // Root's check sees the night's files as the night will: judged alike
  // (a refusal is an error, in the run's words), then as its account.
  void xAsTheNightsAccount(const Settings& s, const std::string& path, host::PathStyle style,
                          const std::string& log_path, const std::string& user) {
    RunControls c = StartJudging();
    if (!c.judging) return;
    JudgeNightFiles(c, s, path, style, log_path, s.LOG);
    const RunAccountVerdict v = JudgeRunAccount(c, user);
    if (!v.refused_why.empty()) {
      Error(0, v.refused_path + ": " + v.refused_why + " (the run refuses it)");
      return;
    }
    xBecomeBoardOwner(v.owner);
  }

  // Lock files the run's account cannot hold stop the night.
  void LockFileOf(size_t line, const std::string& dos_dir, host::PathStyle style) {
    host::Folder f;
    host::FoundEntry entry;
    if (host::OpenFolder(dos_dir, &f, style) == host::kNoError &&
        host::FindInFolder(f, host::kLockFileName, &entry) == host::kNoError) {
      if (const char* why = host::LockFileRefusal(f.dir, entry.name))
        Error(line, host::ShownFolder(f.path) + ": " + why + " (the run refuses it)");
    }
    host::CloseFolder(&f);
  }

  // What only --check looks at: a dry run meets it itself.
  void LockFiles(const Settings& s, const std::string& log_path) {
    LockFileOf(ValueLineOf("#UDDIR"), s.UDDIR, host::kDosPath);
    if (s.IDMSG) LockFileOf(LineFor("#IDMSGDIR", "#IDMSG"), s.IDMSGDIR, host::kDosPath);
    if (s.LOG) LockFileOf(LineOf("#LOG"), log_path, host::kHostFolder);
  }

  void Files(const Settings& s, const std::string& log_path) {
    File(ValueLineOf("#UDDIR"), s, kUserFileName, "the user file");
    if (PersonFileNeeded(s))
      File(ValueLineOf("#UDDIR"), s, kPersonFileName, "the person file (needed for #BDAY or #AGEFLG)");
    if (s.IDMSG) Folder(LineFor("#IDMSGDIR", "#IDMSG"), s.IDMSGDIR, true, "the notice folder");
    if (s.PROFFLG < 15) Folder(LineFor("#PROFDIR", "#PROFFLG"), s.PROFDIR, false, "the profile folder");
    Folder(ValueLineOf("#UDOUTPUT"), s.UDOUTPUT, true, "the folder of #UDOUTPUT");
    const std::string output_name = host::SplitHostPath(host::HostPathFromDos(s.UDOUTPUT)).name;
    if (output_name.size() > host::kLongestName)
      Error(ValueLineOf("#UDOUTPUT"), "the file name of #UDOUTPUT is " + std::to_string(output_name.size()) +
                                          " bytes: a folder's names hold at most " +
                                          std::to_string(host::kLongestName));
    if (s.LOG) {
      host::Folder f;
      if (host::OpenFolder(log_path, &f, host::kHostFolder) != host::kNoError || host::CheckFolderWritable(f) != host::kNoError)
        Error(LineOf("#LOG"), "the change log's folder '" + host::ShownFolder(f.path) + "' (beside the configuration" +
                                  (host::FromTheRunsFolder(f.path).empty() ? ")" : "; " + host::FromTheRunsFolder(f.path).substr(2)) +
                                  " is not writable: " + std::string(host::LastFailureReason()));
      host::CloseFolder(&f);
    }
  }
};

}  // namespace

ConfigFindings xExamineConfiguration(const std::string& path, const std::string& shown, host::PathStyle style,
                                    const std::string& log_path, bool look_at_files, const std::string* judge_as) {
  TextFile f;
  xOpenInputText(f, path, shown, "the same file as the configuration", style);
  Checker check;
  check.shown = shown;
  LineReader in{f};
  check.Read(in);
  xCheckIO();
  CloseText(f);
  xCheckIO();
  check.Repeats();
  // The settings exactly as a run reads them.
  Settings s;
  OpenTextForReading(f, path, style);
  s.config_dev = f.file.info.dev;
  s.config_ino = f.file.info.ino;
  ReadSettings(f, s);
  const bool readable = IOResult() == 0;
  CloseText(f);
  IOResult();
  SetDataFilePaths(s);
  check.Rules(s);
  if (readable && look_at_files && judge_as != nullptr) {
    check.xAsTheNightsAccount(s, path, style, log_path, *judge_as);
    check.LockFiles(s, log_path);
  }
  if (readable && look_at_files) check.Files(s, log_path);
  ConfigFindings found;
  found.lines = check.Lines();
  found.errors = check.errors;
  found.warnings = check.warnings;
  found.last = shown + ": ";
  if (check.errors == 0 && check.warnings == 0) {
    found.last += "OK";
  } else {
    found.last += std::to_string(check.errors) + (check.errors == 1 ? " error, " : " errors, ") +
                  std::to_string(check.warnings) + (check.warnings == 1 ? " warning" : " warnings");
  }
  found.last += "\r\n";
  return found;
}

void xCheckConfiguration(const std::string& path, const std::string& shown, host::PathStyle style,
                        const std::string& log_path, bool strict, const std::string& user) {
  const ConfigFindings found = xExamineConfiguration(path, shown, style, log_path, true, &user);
  // As a compiler's: on standard error, so that they show whatever is done
  // with standard output.
  xWriteErrOut(found.lines + found.last);
  host::xTerminate(found.errors > 0 || (strict && found.warnings > 0) ? 1 : 0);
}
