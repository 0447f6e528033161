// SPDX-License-Identifier: MIT
// Files of fixed-size records, streamed through one large buffer each way.
// Failures become the pending I/O error: kInvalidFileFormat for a read past
// the last whole record, kDiskFull for a short write, kFileNotOpen to
// kNotOpenForOutput for a file used in the wrong state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/buffered_file.h"
#include "host/files.h"

struct RecordFile {
  BufferedFile file;
  size_t record_size = 0;
  uint64_t count = 0;     // whole records in the file when it was opened
  uint64_t position = 0;  // index of the record the next read or write takes
  std::string end_reason;  // why a read past the last record fails (empty: it ends inside a record)
};

// A file of records read beside the user file `users`, one record per user:
// a read past its last record says how many it has beside the user file's.
void ExpectOneRecordPerUser(RecordFile& f, const RecordFile& users);

constexpr size_t kRecordBufferSize = 384 * 1024;

void OpenRecordsForReading(RecordFile& f, std::string_view dos_path, size_t record_size,
                           host::PathStyle style = host::kDosPath);
// The same for the file `name` of a folder held open.
void OpenRecordsInFolder(RecordFile& f, const host::Folder& folder, std::string_view name, size_t record_size);
// A file of records that appears only whole (host::CreateWholeOutput), with
// exactly the permission bits `mode`: written to a new file, given its name by
// CommitRecords. A device is written directly.
void CreateRecords(RecordFile& f, std::string_view dos_path, size_t record_size, int mode, host::WholeOutput* whole);
// True once the records read (or the position sought) reach the count.
bool RecordsAtEnd(const RecordFile& f);
void ReadRecord(RecordFile& f, uint8_t* record);
// Positions at record `index`; costs no system call when the buffer already
// holds it (the common case of records taken in order).
void SeekRecord(RecordFile& f, uint64_t index);
void WriteRecord(RecordFile& f, const uint8_t* record);
// Flushes a file made by CreateRecords to stable storage and gives it its
// name, replacing the file that was there.
void CommitRecords(RecordFile& f, host::WholeOutput* whole);
void CloseRecords(RecordFile& f);
