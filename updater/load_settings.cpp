// SPDX-License-Identifier: MIT
// Key lines stand alone on their line ("#POST" is not "#POSTWEIT"); the value
// follows on the next line (text, switch) or after any blank bytes (number).
#include "updater/load_settings.h"

#include <string_view>
#include <variant>

#include "common/number_text.h"
#include "common/pending_error.h"
#include "common/run_files.h"
#include "host/dos_errors.h"
#include "host/files.h"
#include "host/shift_jis.h"

namespace {

constexpr size_t kTokenLength = 32;

enum class DirectoryFix { kNone, kBackslash, kBackslashOrColon };

struct TextKey {
  std::string Settings::*field;
  size_t max;
  DirectoryFix fix;
};
struct SwitchKey {
  bool Settings::*field;
};
template <typename T>
struct NumberKey {
  T Settings::*field;
};

using KeyTarget = std::variant<TextKey, SwitchKey, NumberKey<uint8_t>, NumberKey<uint16_t>,
                               NumberKey<int16_t>, NumberKey<int32_t>>;

struct Key {
  std::string_view name;
  KeyTarget target;
};

const Key kKeys[] = {
    {"#UDDIR", TextKey{&Settings::UDDIR, kMaxPathText, DirectoryFix::kBackslashOrColon}},
    {"#UDOUTPUT", TextKey{&Settings::UDOUTPUT, kMaxPathText, DirectoryFix::kNone}},
    {"#IDMSGDIR", TextKey{&Settings::IDMSGDIR, kMaxPathText, DirectoryFix::kBackslash}},
    {"#LOG", SwitchKey{&Settings::LOG}},
    {"#IDMSG", SwitchKey{&Settings::IDMSG}},
    {"#BDAY", SwitchKey{&Settings::BDAY}},
    {"#BDMSG", TextKey{&Settings::BDMSG, kMaxMessage, DirectoryFix::kNone}},
    {"#PROFDIR", TextKey{&Settings::PROFDIR, kMaxPathText, DirectoryFix::kBackslash}},
    {"#AGEFLG", NumberKey<uint8_t>{&Settings::AGEFLG}},
    {"#AGE", NumberKey<uint8_t>{&Settings::AGE}},
    {"#ACCWEIT", NumberKey<int16_t>{&Settings::ACCWEIT}},
    {"#POSTWEIT", NumberKey<int16_t>{&Settings::POSTWEIT}},
    {"#ULWEIT", NumberKey<int16_t>{&Settings::ULWEIT}},
    {"#DLWEIT", NumberKey<int16_t>{&Settings::DLWEIT}},
    {"#MINPOINT", NumberKey<int32_t>{&Settings::MINPOINT}},
    {"#L1POINT", NumberKey<int32_t>{&Settings::L1POINT}},
    {"#L2POINT", NumberKey<int32_t>{&Settings::L2POINT}},
    {"#L3POINT", NumberKey<int32_t>{&Settings::L3POINT}},
    {"#L4POINT", NumberKey<int32_t>{&Settings::L4POINT}},
    {"#L5POINT", NumberKey<int32_t>{&Settings::L5POINT}},
    {"#DLFLG", NumberKey<uint8_t>{&Settings::DLFLG}},
    {"#L1FLG", NumberKey<uint8_t>{&Settings::L1FLG}},
    {"#L2FLG", NumberKey<uint8_t>{&Settings::L2FLG}},
    {"#L3FLG", NumberKey<uint8_t>{&Settings::L3FLG}},
    {"#L4FLG", NumberKey<uint8_t>{&Settings::L4FLG}},
    {"#L5FLG", NumberKey<uint8_t>{&Settings::L5FLG}},
    {"#XFLG", NumberKey<uint8_t>{&Settings::XFLG}},
    {"#GUESTFLG", NumberKey<uint8_t>{&Settings::GUESTFLG}},
    {"#PROFFLG", NumberKey<uint8_t>{&Settings::PROFFLG}},
    {"#MSGHEAD", TextKey{&Settings::MSGHEAD, kMaxMessage, DirectoryFix::kNone}},
    {"#POSTFLG", NumberKey<uint8_t>{&Settings::POSTFLG}},
    {"#ACCESSFLG", NumberKey<uint8_t>{&Settings::ACCESSFLG}},
    {"#POST", NumberKey<uint16_t>{&Settings::POST}},
    {"#ACCESS", NumberKey<uint16_t>{&Settings::ACCESS}},
    {"#UPLFLG", NumberKey<uint8_t>{&Settings::UPLFLG}},
    {"#UPL", NumberKey<uint16_t>{&Settings::UPL}},
    {"#PROFSIZE", NumberKey<uint16_t>{&Settings::PROFSIZE}},
};

// A directory value always ends in "\" (or, for #UDDIR, may end in ":"). A
// 5C byte may be the second byte of a double-byte character, so it is judged
// by characters; a 3A byte never is one (81 3A is no character).
// A value that ends in "/" (a Linux folder, as this host writes them) ends in
// a separator already: a "\" after it would only double it in every path shown.
std::string FixDirectory(std::string value, DirectoryFix fix) {
  bool ends_ok = host::EndsInSingleByte(value, '\\') || (!value.empty() && value.back() == '/') ||
                 (fix == DirectoryFix::kBackslashOrColon && !value.empty() && value.back() == ':');
  if (!ends_ok) value += '\\';
  return value;
}

// Skips bytes up to 20h, takes the token after them, then the rest of its
// line. At the end of the data the value is 0; a bad token leaves
// kInvalidNumericFormat, its naming line the file, the token's line and the
// key. `*lines` counts the lines read (CR, LF or CR LF each end one).
int32_t ReadNumber(TextFile& f, std::string_view key, size_t* lines) {
  int c;
  bool after_cr = false;
  while ((c = PeekText(f)) >= 0 && c <= 0x20) {
    if (c == '\r' || (c == '\n' && !after_cr)) ++*lines;
    after_cr = c == '\r';
    AdvanceText(f);
  }
  const size_t token_line = *lines + 1;
  std::string token;
  while ((c = PeekText(f)) > 0x20) {
    if (token.size() < kTokenLength) token.push_back(static_cast<char>(c));
    AdvanceText(f);
  }
  ReadLine(f, 0);
  ++*lines;
  int32_t value = 0;
  if (!token.empty() && !ParseNumber(token, &value)) {
    SetIOError(host::kInvalidNumericFormat, f.file.path + ":" + std::to_string(token_line),
               std::string(key) + ": not a number");
    return 0;
  }
  return value;
}

struct ReadValue {
  TextFile& f;
  Settings& s;
  std::string_view key;
  size_t* lines;
  void operator()(const TextKey& k) {
    std::string value = ReadLine(f, k.max);
    ++*lines;
    s.*k.field = k.fix == DirectoryFix::kNone ? value : FixDirectory(value, k.fix);
  }
  void operator()(const SwitchKey& k) {
    if (ReadLine(f, kKeyLineLength) == "1") s.*k.field = true;
    ++*lines;
  }
  template <typename T>
  void operator()(const NumberKey<T>& k) {
    int32_t value = ReadNumber(f, key, lines);
    if (!IOErrorPending()) s.*k.field = static_cast<T>(static_cast<uint32_t>(value));
  }
};

}  // namespace

std::vector<KeyInfo> ConfigurationKeys() {
  struct Kind {
    KeyKind operator()(const TextKey&) const { return KeyKind::kText; }
    KeyKind operator()(const SwitchKey&) const { return KeyKind::kSwitch; }
    KeyKind operator()(const NumberKey<uint8_t>&) const { return KeyKind::kUnsigned8; }
    KeyKind operator()(const NumberKey<uint16_t>&) const { return KeyKind::kUnsigned16; }
    KeyKind operator()(const NumberKey<int16_t>&) const { return KeyKind::kSigned16; }
    KeyKind operator()(const NumberKey<int32_t>&) const { return KeyKind::kSigned32; }
  };
  std::vector<KeyInfo> keys;
  for (const Key& k : kKeys) keys.push_back({k.name, std::visit(Kind{}, k.target)});
  return keys;
}

void ReadSettings(TextFile& f, Settings& s) {
  size_t lines = 0;
  while (!TextEof(f)) {
    std::string line = ReadLine(f, kKeyLineLength);
    ++lines;
    if (line.empty() || line[0] != '#') continue;
    const std::string key = host::UpperCaseShiftJis(line);
    for (const Key& k : kKeys) {
      if (k.name == key) {
        std::visit(ReadValue{f, s, k.name, &lines}, k.target);
        break;
      }
    }
    if (IOErrorPending()) return;
  }
}

void SetDataFilePaths(Settings& s) {
  s.user_file = s.UDDIR + kUserFileName;
  s.person_file = s.UDDIR + kPersonFileName;
}

void LoadSettings(Settings& s, const std::string& path, std::string_view shown_name, host::PathStyle style) {
  TextFile f;
  OpenInputText(f, path, shown_name, "the same file as the configuration", style);
  s.config_dev = f.file.info.dev;
  s.config_ino = f.file.info.ino;
  ReadSettings(f, s);
  CloseText(f);
  CheckIO();
  SetDataFilePaths(s);
}
