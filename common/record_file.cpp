#include "common/record_file.h"

#include <cstring>

#include "common/io_error.h"
#include "common/open_outputs.h"
#include "host/files.h"

namespace {

void Opened(RecordFile& f, int err, int handle, FileState state, size_t record_size) {
  if (err != 0) {
    SetIOError(err);
    return;
  }
  f.handle = handle;
  f.state = state;
  f.record_size = record_size;
  f.count = 0;
  f.position = 0;
  f.pos = f.end = 0;
  if (f.buffer.size() != kRecordBufferSize) f.buffer.assign(kRecordBufferSize, 0);
}

bool Usable(RecordFile& f, FileState wanted) {
  if (IOErrorPending()) return false;
  if (f.state == wanted) return true;
  if (f.state == FileState::kClosed) SetIOError(103);
  else SetIOError(wanted == FileState::kInput ? 104 : 105);
  return false;
}

void Flush(RecordFile& f) {
  if (f.pos == 0) return;
  int err = host::WriteHandle(f.handle, f.buffer.data(), f.pos);
  f.pos = 0;
  if (err != 0) SetIOError(err);
}

}  // namespace

void OpenRecordsForReading(RecordFile& f, std::string_view dos_path, size_t record_size) {
  if (IOErrorPending()) return;
  int handle = -1;
  int err = host::OpenForReading(dos_path, &handle);
  Opened(f, err, handle, FileState::kInput, record_size);
  if (err != 0) return;
  uint64_t size = 0;
  if (int e = host::HandleSize(handle, &size)) {
    SetIOError(e);
    return;
  }
  f.count = size / record_size;
}

void CreateRecords(RecordFile& f, std::string_view dos_path, size_t record_size, int mode) {
  if (IOErrorPending()) return;
  int handle = -1;
  int err = host::CreateForWriting(dos_path, mode, &handle);
  Opened(f, err, handle, FileState::kOutput, record_size);
  if (err == 0) TrackOutput(&f, WriteOutBuffer<RecordFile>);
}

bool RecordsAtEnd(const RecordFile& f) { return f.position >= f.count; }

void ReadRecord(RecordFile& f, uint8_t* record) {
  if (!Usable(f, FileState::kInput)) return;
  if (f.end - f.pos < f.record_size) {
    // Keep the partial record at the front and read on behind it.
    size_t have = f.end - f.pos;
    std::memmove(f.buffer.data(), f.buffer.data() + f.pos, have);
    f.pos = 0;
    f.end = have;
    while (f.end < f.record_size) {
      size_t got = 0;
      if (int err = host::ReadHandle(f.handle, f.buffer.data() + f.end, f.buffer.size() - f.end, &got)) {
        SetIOError(err);
        return;
      }
      if (got == 0) {
        SetIOError(100);
        return;
      }
      f.end += got;
    }
  }
  std::memcpy(record, f.buffer.data() + f.pos, f.record_size);
  f.pos += f.record_size;
  ++f.position;
}

void SeekRecord(RecordFile& f, uint64_t index) {
  if (!Usable(f, FileState::kInput)) return;
  if (index == f.position) return;
  // Within the buffer: move inside it.
  uint64_t buffer_first = f.position - f.pos / f.record_size;
  if (f.pos % f.record_size == 0 && index >= buffer_first &&
      (index - buffer_first) * f.record_size <= f.end) {
    f.pos = static_cast<size_t>((index - buffer_first) * f.record_size);
    f.position = index;
    return;
  }
  if (int err = host::SeekHandle(f.handle, index * f.record_size)) {
    SetIOError(err);
    return;
  }
  f.pos = f.end = 0;
  f.position = index;
}

void WriteRecord(RecordFile& f, const uint8_t* record) {
  if (!Usable(f, FileState::kOutput)) return;
  if (f.buffer.size() - f.pos < f.record_size) {
    Flush(f);
    if (IOErrorPending()) return;
  }
  std::memcpy(f.buffer.data() + f.pos, record, f.record_size);
  f.pos += f.record_size;
  ++f.position;
}

void CloseRecords(RecordFile& f) {
  if (IOErrorPending()) return;
  if (f.state == FileState::kClosed) {
    SetIOError(103);
    return;
  }
  if (f.state == FileState::kOutput) {
    Flush(f);
    UntrackOutput(&f);
  }
  int err = host::CloseHandle(f.handle);
  f.state = FileState::kClosed;
  f.handle = -1;
  if (err != 0) SetIOError(err);
}
