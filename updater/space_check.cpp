// SPDX-License-Identifier: MIT
#include "updater/space_check.h"

#include <vector>

#include "host/files.h"
#include "host/process.h"

namespace {

// The place stays unknown unless the folder opens and its free space is read; AddPart then leaves
// it out, so a failure here gives no warning and stops nothing. The folder is closed on both
// paths.
void Ask(NightWrites::Place& p, std::string_view dir, host::PathStyle style) {
  host::Folder f;
  if (host::OpenFolder(dir, &f, style) == host::kNoError && host::FreeSpaceOf(f.dir.fd, &p.space) == host::kNoError) {
    p.known = true;
    p.folder = host::ShownFolder(f.path) + host::FromTheRunsFolder(f.path);
  }
  host::CloseFolder(&f);
}

// Rounds up to whole blocks: with 4096, 4097 bytes become 8192 and 0 stays 0. The block must not
// be 0, so callers pass 1 for an unknown place.
uint64_t Blocks(uint64_t bytes, uint64_t block) { return (bytes + block - 1) / block * block; }

struct Need {
  const NightWrites::Place* place;
  uint64_t bytes = 0, files = 0;
  std::string parts;
};

// Outputs on one device are added up in one Need, as each may fit alone but not together. Needs
// point into the NightWrites, which must outlive them.
void AddPart(std::vector<Need>& needs, const NightWrites::Place& p, uint64_t bytes, uint64_t files,
             const std::string& part) {
  if (!p.known || (bytes == 0 && files == 0)) return;
  Need* n = nullptr;
  for (Need& each : needs)
    if (each.place->space.dev == p.space.dev) n = &each;
  // The first place on a device lends the warning its folder name and its free space.
  if (n == nullptr) n = &needs.emplace_back(Need{&p, 0, 0, ""});
  n->bytes += bytes;
  n->files += files;
  n->parts += (n->parts.empty() ? "" : "; ") + part;
}

}  // namespace

void StartNightWrites(NightWrites& w, const Settings& s, const std::string& log_path) {
  Ask(w.copy, s.UDOUTPUT, host::kDosPath);
  // Notices and log are asked about only when their setting is on; otherwise they stay unknown and
  // are never weighed.
  if (s.IDMSG) Ask(w.notices, s.IDMSGDIR, host::kDosPath);
  if (s.LOG) Ask(w.log, log_path, host::kHostFolder);
}

void AddNotice(NightWrites& w, uint64_t size, uint64_t existing, bool there) {
  const uint64_t block = w.notices.known ? w.notices.space.block : 1;
  // Every notice is written anew: a smaller one there now frees its blocks.
  const uint64_t now = Blocks(size, block), before = there ? Blocks(existing, block) : 0;
  // With 4096-byte blocks, going from 5000 to 9000 bytes adds 12288 - 8192 = 4096. A notice that
  // shrinks gives nothing back to the sum, and the test keeps the unsigned subtraction from
  // wrapping.
  if (now > before) w.notice_bytes += now - before;
  if (!there) ++w.new_notices;
}

std::string SpaceWarnings(const NightWrites& w) {
  std::vector<Need> needs;
  // The copy is made under a name of its own: the one it replaces is freed only after.
  AddPart(needs, w.copy, Blocks(w.copy_bytes, w.copy.known ? w.copy.space.block : 1), 1,
          "the copy " + std::to_string(w.copy_bytes) + " bytes");
  AddPart(needs, w.notices, w.notice_bytes, w.new_notices,
          "the notices " + std::to_string(w.notice_bytes) + " bytes more, " + std::to_string(w.new_notices) +
              " new");
  AddPart(needs, w.log, Blocks(w.log_bytes, w.log.known ? w.log.space.block : 1), 0,
          "the change log's block " + std::to_string(w.log_bytes) + " bytes");
  std::string out;
  for (const Need& n : needs) {
    const host::FreeSpace& free = n.place->space;
    const bool bytes_short = n.bytes > free.bytes;
    // The number of free names counts only where the file system keeps one; needing exactly what
    // is free still fits.
    const bool names_short = free.files_counted && n.files > free.files;
    if (!bytes_short && !names_short) continue;
    out += "uprank: warning: the run would write " + std::to_string(n.bytes) + " bytes";
    if (names_short) out += " in " + std::to_string(n.files) + " new files";
    out += " on the file system of " + n.place->folder + ": " + n.parts + "; it has " + std::to_string(free.bytes) +
           " bytes";
    if (names_short) out += " and " + std::to_string(free.files) + " file names";
    out += " free, so the run would stop with \"Disk full\" (101)\r\n";
  }
  return out;
}
