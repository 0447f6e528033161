// SPDX-License-Identifier: MIT
#include "updater/install_cut_short.h"

#include <csignal>

#include "host/clean_up.h"
#include "host/folder_names.h"
#include "host/handles.h"
#include "host/process.h"
#include "updater/board_lock.h"
#include "updater/install_copy.h"

namespace {

// Made before any ending: the handler allocates nothing (it runs at signals).
struct CutShort {
  std::string line;
  std::string name;
  int dir_fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  volatile sig_atomic_t read = 0;
};
CutShort g_cut;

void SayNothingInstalled() {
  const int status = host::termination.exit_code;
  if (status == 0 || status == 1 || status == kTryAgainStatus || status == kLockWaitStatus) return;
  if (g_cut.read) {
    host::FileInfo now;
    if (host::StatName(g_cut.dir_fd, g_cut.name, &now) == 0 && (now.dev != g_cut.dev || now.ino != g_cut.ino))
      return;  // installed (or replaced by another): not this run's to say
  }
  (void)host::WriteHandle(2, g_cut.line.data(), g_cut.line.size());  // at an ending: nothing more to say
}

std::string LineFor(const std::string& host_path) {
  return "uprank: --install cut short: nothing installed; " + host_path + " is as it was\r\n";
}

}  // namespace

void ArmCutShortNote(const std::string& host_path) {
  g_cut.line = LineFor(host_path);
  host::AddUndo(SayNothingInstalled);
}

void NoteUserFileRead(int dir_fd, const std::string& host_path, const std::string& name,
                      const host::FileInfo& read) {
  host::HeldSignals held;
  host::HoldEndingSignals(&held);  // the line and name are changed whole
  g_cut.line = LineFor(host_path);
  g_cut.name = name;
  g_cut.dir_fd = dir_fd;
  g_cut.dev = read.dev;
  g_cut.ino = read.ino;
  g_cut.read = 1;
  host::ReleaseEndingSignals(held);
}
