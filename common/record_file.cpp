// SPDX-License-Identifier: MIT
#include "common/record_file.h"

#include <cstring>

#include "common/pending_error.h"
#include "host/dos_errors.h"

namespace {

// TakeOpened runs even for a failed open, because it is what makes `err` pending.
void TakeInput(RecordFile& f, int err, int handle, const std::string& host_path, size_t record_size) {
  TakeOpened(f.file, err, handle, FileState::kInput, kRecordBufferSize, host_path);
  if (err != host::kNoError) return;
  f.record_size = record_size;
  f.position = 0;
  // Rounds down, so a partial record at the end is not counted: 1000 bytes in records of 300 give
  // 3. `record_size` must not be 0.
  f.count = f.file.info.size / record_size;
}

}  // namespace

void OpenRecordsForReading(RecordFile& f, std::string_view dos_path, size_t record_size, host::PathStyle style) {
  if (IOErrorPending()) return;
  int handle = -1;
  std::string host_path;
  int err = host::OpenForReading(dos_path, &handle, &f.file.info, &host_path, style);
  TakeInput(f, err, handle, host_path, record_size);
}

void OpenRecordsInFolder(RecordFile& f, const host::Folder& folder, std::string_view name, size_t record_size) {
  if (IOErrorPending()) return;
  int handle = -1;
  std::string host_path;
  int err = host::OpenInFolderForReading(folder, name, &handle, &f.file.info, &host_path);
  TakeInput(f, err, handle, host_path, record_size);
}

void CreateRecords(RecordFile& f, std::string_view dos_path, size_t record_size, int mode, host::WholeOutput* whole) {
  if (IOErrorPending()) return;
  int handle = -1;
  std::string host_path;
  int err = host::CreateWholeOutput(dos_path, mode, whole, &handle, &host_path);
  TakeOpened(f.file, err, handle, FileState::kOutput, kRecordBufferSize, host_path);
  if (err != host::kNoError) return;
  f.record_size = record_size;
  f.position = 0;
  f.count = 0;
}

bool RecordsAtEnd(const RecordFile& f) { return f.position >= f.count; }

// `record` is filled only on success. A record must fit in the buffer, since it is assembled there
// whole.
void ReadRecord(RecordFile& f, uint8_t* record) {
  BufferedFile& b = f.file;
  if (!Usable(b, FileState::kInput)) return;
  if (b.end - b.pos < f.record_size) {
    // Keep the partial record at the front and read on behind it.
    size_t have = b.end - b.pos;
    // With records of 1000 bytes, a full buffer of 393216 holds 393 and leaves 216 bytes, which
    // move to the front before the rest is read. memmove is needed because the ranges can overlap.
    std::memmove(b.buffer.data(), b.buffer.data() + b.pos, have);
    b.pos = 0;
    b.end = have;
    while (b.end < f.record_size) {
      size_t got = 0;
      if (int err = host::ReadHandle(b.handle, b.buffer.data() + b.end, b.buffer.size() - b.end, &got)) {
        FailFile(b, err);
        return;
      }
      // End of file is a failure even when no partial record is held, so callers test RecordsAtEnd
      // first.
      if (got == 0) {
        FailFile(b, host::Refuse(host::kInvalidFileFormat,
                                 f.end_reason.empty() ? "ends inside a record" : f.end_reason.c_str()));
        return;
      }
      b.end += got;
    }
  }
  std::memcpy(record, b.buffer.data() + b.pos, f.record_size);
  b.pos += f.record_size;
  ++f.position;
}

void SeekRecord(RecordFile& f, uint64_t index) {
  BufferedFile& b = f.file;
  if (!Usable(b, FileState::kInput)) return;
  if (index == f.position) return;
  // Within the buffer: move inside it.
  uint64_t buffer_first = f.position - b.pos / f.record_size;
  // Records of 100 bytes, `pos` 300, `end` 1000 and position 7 put record 4 at the buffer's front.
  // Index 14 lands exactly on `end`, which is allowed: the handle already stands there, so the
  // next read simply refills. Index 15 needs a real seek. Testing `index` against `buffer_first`
  // first keeps the unsigned subtraction from wrapping.
  if (b.pos % f.record_size == 0 && index >= buffer_first && (index - buffer_first) * f.record_size <= b.end) {
    b.pos = static_cast<size_t>((index - buffer_first) * f.record_size);
    f.position = index;
    return;
  }
  if (int err = host::SeekHandle(b.handle, index * f.record_size)) {
    FailFile(b, err);
    return;
  }
  // The buffered bytes belong to the old place; emptying the buffer makes the next ReadRecord read
  // from the new offset.
  b.pos = b.end = 0;
  f.position = index;
}

void WriteRecord(RecordFile& f, const uint8_t* record) {
  BufferedFile& b = f.file;
  if (!Usable(b, FileState::kOutput)) return;
  // Flushing before a record that would not fit keeps records whole in the buffer. If the flush
  // fails, the new record is neither copied nor counted.
  if (b.buffer.size() - b.pos < f.record_size) {
    FlushBuffer(b);
    if (IOErrorPending()) return;
  }
  std::memcpy(b.buffer.data() + b.pos, record, f.record_size);
  b.pos += f.record_size;
  ++f.position;
}


void CommitRecords(RecordFile& f, host::WholeOutput* whole) { CommitFile(f.file, whole); }

void CloseRecords(RecordFile& f) { CloseFile(f.file); }

// Compares counts taken at opening, so both files must be open already. ReadRecord uses the reason
// when it runs out, for example "1 record; the user file has 3".
void ExpectOneRecordPerUser(RecordFile& f, const RecordFile& users) {
  if (f.count < users.count)
    f.end_reason = std::to_string(f.count) + (f.count == 1 ? " record" : " records") + "; the user file has " +
                   std::to_string(users.count);
}
