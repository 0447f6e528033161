// DOS path texts mapped onto host paths, and the letter-case lookup that
// finds files carried over from DOS whatever the case of their names.
#pragma once

#include <string>
#include <string_view>

namespace host {

// "\" (not the second byte of a double-byte character) becomes "/", and a
// leading drive prefix such as "D:" is dropped. Native paths pass unchanged.
std::string HostPathFromDos(std::string_view dos_path);

// True for a text that names one entry of a directory and nothing else: not
// empty, not "." or "..", without any byte "/", ":" or NUL (even one that
// follows a lead byte), and without "\" outside a double-byte character.
bool IsPlainFileName(std::string_view name);

// A host path split at its last "/": `dir` keeps the "/" (or is empty for
// the current directory).
struct SplitPath {
  std::string dir;
  std::string name;
};
SplitPath SplitHostPath(std::string_view host_path);

// Resolves the directory part of a host path, letter case ignored where the
// path does not exist as written. Returns kNoError, or kPathNotFound when no
// such directory.
int ResolveDirectory(std::string_view host_dir, std::string* resolved);

// Looks for an entry of the resolved directory `dir` whose name equals
// `name` but for ASCII letter case, the exact name itself excepted (the
// caller tried that first). The first such name in byte order wins. 0 when
// found, kFileNotFound when there is none, another error when the folder could not be
// examined (there may be one).
int FindCaseVariant(const std::string& dir, std::string_view name, std::string* found);

// True when no entry of the resolved directory `dir` can be `name` in any
// letter case; answered from the directory's index (one scan per run), so
// it costs no system call. False when unsure.
bool SurelyAbsent(const std::string& dir, std::string_view name);

// Tells the lookup that `dir` + `name` now exists (it was just created).
void NoteCreated(const std::string& dir, std::string_view name);

// Forgets every cached directory (tests that change directories in-process).
void ForgetDirectories();

}  // namespace host
