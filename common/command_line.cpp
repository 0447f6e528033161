#include "common/command_line.h"

#include "host/dos_errors.h"
#include "host/handles.h"
#include "host/process.h"
#include "host/terminal.h"

namespace {

bool Fail(CommandLine* out, std::string error) {
  out->error = std::move(error);
  return false;
}

// An empty FILE would silently mean the configuration beside the program.
bool TakeConfig(CommandLine* out, std::string_view value) {
  if (value.empty()) return Fail(out, "option '--config' needs a file");
  out->config.assign(value);
  return true;
}

}  // namespace

bool ParseCommandLine(int argc, char** argv, unsigned accepted, CommandLine* out) {
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (options_end || a.size() < 2 || a[0] != '-') return Fail(out, "unexpected argument '" + std::string(a) + "'");
    if (a == "--") {
      options_end = true;
      continue;
    }
    if (a.substr(0, 2) == "--") {
      std::string_view name = a.substr(2), value;
      size_t eq = name.find('=');
      bool has_value = eq != std::string_view::npos;
      if (has_value) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
      }
      if (name == "config" && (accepted & kConfigOption)) {
        if (!has_value) {
          if (i + 1 >= argc) return Fail(out, "option '--config' needs a file");
          value = argv[++i];
        }
        if (!TakeConfig(out, value)) return false;
        continue;
      }
      if (has_value) return Fail(out, "option '--" + std::string(name) + "' takes no value");
      if (name == "help") out->help = true;
      else if (name == "version") out->version = true;
      else if (name == "dry-run" && (accepted & kDryRunOption)) out->dry_run = true;
      else if (name == "utf8" && (accepted & kUtf8Option)) out->utf8 = true;
      else if (name == "no-lock" && (accepted & kNoLockOption)) out->no_lock = true;
      else if (name == "install" && (accepted & kInstallOption)) out->install = true;
      else return Fail(out, "unknown option '" + std::string(a) + "'");
      continue;
    }
    for (size_t k = 1; k < a.size(); ++k) {
      char c = a[k];
      if (c == 'h') out->help = true;
      else if (c == 'V') out->version = true;
      else if (c == 'n' && (accepted & kDryRunOption)) out->dry_run = true;
      else if (c == 'i' && (accepted & kInstallOption)) out->install = true;
      else if (c == 'c' && (accepted & kConfigOption)) {
        if (k + 1 < a.size()) {
          if (!TakeConfig(out, a.substr(k + 1))) return false;
        } else if (i + 1 < argc) {
          if (!TakeConfig(out, argv[++i])) return false;
        } else {
          return Fail(out, "option '-c' needs a file");
        }
        break;
      } else {
        return Fail(out, "unknown option '-" + std::string(1, c) + "'");
      }
    }
  }
  return true;
}

StreamOptions StreamsFor(bool force_utf8) {
  const bool utf8_locale = host::LocaleIsUtf8();
  StreamOptions s;
  s.stdout_utf8 = force_utf8 || (utf8_locale && host::IsTerminal(1));
  s.stderr_utf8 = force_utf8 || (utf8_locale && host::IsTerminal(2));
  return s;
}

void PrintAndExit(std::string_view program, std::string_view text) {
  int err = host::WriteHandle(1, text.data(), text.size());
  if (err != host::kNoError) {
    std::string line(program);
    line += ": standard output: ";
    line.append(host::DosErrorText(static_cast<uint8_t>(err)));
    line += "\n";
    host::WriteHandle(2, line.data(), line.size());
  }
  host::ExitNow(err);
}

void UsageExit(std::string_view program, std::string_view usage, std::string_view error) {
  std::string line(program);
  line += ": ";
  line.append(error);
  line += " (usage: ";
  line.append(usage);
  line += "; see '";
  line.append(program);
  line += " --help')\n";
  host::WriteHandle(2, line.data(), line.size());
  host::ExitNow(kUsageStatus);
}

CommandLine ReadCommandLine(int argc, char** argv, unsigned accepted, const ProgramTexts& texts) {
  CommandLine cl;
  if (!ParseCommandLine(argc, argv, accepted, &cl)) UsageExit(texts.name, texts.usage, cl.error);
  if (cl.install && cl.dry_run) UsageExit(texts.name, texts.usage, "'--install' and '--dry-run' cannot go together");
  if (cl.help) PrintAndExit(texts.name, texts.help);
  if (cl.version) PrintAndExit(texts.name, texts.version);
  return cl;
}
