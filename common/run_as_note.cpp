// SPDX-License-Identifier: MIT
#include "common/run_as_note.h"

#include <sys/stat.h>

#include "host/handles.h"
#include "host/os_calls.h"
#include "host/process.h"

namespace {

std::string NameOf(const host::Account& a) { return a.name.empty() ? "the account " + std::to_string(a.uid) : a.name; }

std::string Shown(std::string_view folder) { return folder.empty() ? "./" : std::string(folder); }

std::string g_line;
host::ExitProc g_saved = nullptr;

void SayWhoseRun() {
  host::exit_proc = g_saved;
  if (host::termination.exit_code != 0 && !host::termination.by_signal)
    host::WriteHandle(2, g_line.data(), g_line.size());
}

}  // namespace

std::string RanAsBoardOwnerText(std::string_view program, const host::Account& account, std::string_view folder) {
  return std::string(program) + ": ran as " + NameOf(account) + ", the owner of the board's folder " + Shown(folder) +
         " (root's run on another account's board becomes that account)\r\n";
}

std::string NotTheBoardsOwnerText(std::string_view program, std::string_view named, std::string_view folder,
                                  const host::Account& folder_owner) {
  return std::string(program) + ": --user " + std::string(named) + " names an account that is not the board's owner: " +
         Shown(folder) + " belongs to " + NameOf(folder_owner) + "\r\n";
}

std::string NamedAccountNote(std::string_view program, const BoardOwner& owner, const host::Folder& board,
                             std::string_view user_name) {
  struct stat st;
  if (user_name.empty() || board.error != 0 || host::os.fstat(board.dir.fd, &st) != 0 || st.st_uid == owner.account.uid)
    return "";
  return NotTheBoardsOwnerText(program, user_name, board.path, host::AccountOfUid(st.st_uid, st.st_gid));
}

std::string RanAsOwnerNote(std::string_view program, const BoardOwner& owner, const host::Folder& board,
                           std::string_view user_name) {
  if (!owner.become || !user_name.empty()) return "";
  return RanAsBoardOwnerText(program, owner.account, board.path);
}

void SayAtAFailingEnd(const std::string& line) {
  if (line.empty()) return;
  const bool armed = !g_line.empty();
  g_line = line;
  if (armed) return;
  g_saved = host::exit_proc;
  host::exit_proc = SayWhoseRun;
}
