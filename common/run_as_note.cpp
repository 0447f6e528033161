// SPDX-License-Identifier: MIT
#include "common/run_as_note.h"

#include "host/clean_up.h"
#include "host/handles.h"
#include "host/process.h"

namespace {

// Empty until a first line is given, which also tells that SayWhoseRun is not registered yet.
std::string g_line;

void SayWhoseRun() {
  if (host::termination.exit_code != 0 && !host::termination.by_signal)
    (void)host::WriteHandle(2, g_line.data(), g_line.size());  // at an ending: nothing more to say
}

}  // namespace

std::string RanAsText(std::string_view program, const host::Account& account, bool named) {
  // An account without a name goes by its number: uid 1001 gives "the account 1001".
  const std::string name = account.name.empty() ? "the account " + std::to_string(account.uid) : account.name;
  return std::string(program) + ": ran as " + name +
         (named ? ", the account --user names\r\n"
                : ", the account that controls the run's files (a run of root's becomes that account)\r\n");
}

std::string RanAsOwnerNote(std::string_view program, const BoardOwner& owner, std::string_view user_name) {
  // The empty text can go straight to SayAtAFailingEnd, which ignores it.
  return owner.become ? RanAsText(program, owner.account, !user_name.empty()) : "";
}

void SayAtAFailingEnd(const std::string& line) {
  if (line.empty()) return;
  const bool armed = !g_line.empty();
  // A later line replaces the earlier one, but SayWhoseRun is registered only once, so one line is
  // said.
  g_line = line;
  if (armed) return;
  host::AddUndo(SayWhoseRun);
}
