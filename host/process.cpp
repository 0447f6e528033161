#include "host/process.h"

#include <csignal>
#include <cstring>
#include <new>
#include <unistd.h>

#include "host/os_calls.h"

namespace host {

ExitProc exit_proc = nullptr;
Termination termination;

namespace {

constexpr int kMaxFinalFlushes = 4;
FlushProc g_final_flushes[kMaxFinalFlushes] = {};
int g_final_flush_count = 0;

void RunHandlers() {
  while (ExitProc p = exit_proc) {
    exit_proc = nullptr;
    p();
  }
}

void BlockTerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void OnSignal(int sig) {
  BlockTerminationSignals();
  termination.exit_code = 128 + sig;
  termination.by_signal = true;
  RunHandlers();
  _exit(128 + sig);
}

void OnOutOfMemory() { RunError(203); }

}  // namespace

std::string ProgramPath() {
  char buf[4096];
  ssize_t n = os.readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

DateTime Now() {
  struct tm t;
  std::memset(&t, 0, sizeof t);
  if (os.localtime(&t) != 0) return {1980, 1, 1, 0, 0, 0};
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

void AddFinalFlush(FlushProc flush) {
  for (int i = 0; i < g_final_flush_count; ++i)
    if (g_final_flushes[i] == flush) return;
  if (g_final_flush_count < kMaxFinalFlushes) g_final_flushes[g_final_flush_count++] = flush;
}

void Terminate(int status) {
  BlockTerminationSignals();
  termination.exit_code = status;
  RunHandlers();
  for (int i = 0; i < g_final_flush_count; ++i) g_final_flushes[i]();
  _exit(termination.exit_code & 0xFF);
}

void RunError(int status) {
  termination.by_fault = true;
  Terminate(status);
}

void InstallTerminationHandlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  std::set_new_handler(OnOutOfMemory);
}

}  // namespace host
