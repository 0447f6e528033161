// Files of fixed-size records, streamed through one large buffer each way.
// Failures become the pending I/O error: kInvalidFileFormat for a read past
// the last whole record, kDiskFull for a short write, kFileNotOpen to
// kNotOpenForOutput for a file used in the wrong state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/buffered_file.h"
#include "host/files.h"

struct RecordFile {
  BufferedFile file;
  size_t record_size = 0;
  uint64_t count = 0;     // whole records in the file when it was opened
  uint64_t position = 0;  // index of the record the next read or write takes
};

constexpr size_t kRecordBufferSize = 512 * 1024;

void OpenRecordsForReading(RecordFile& f, std::string_view dos_path, size_t record_size);
// The same for the file `name` of a folder held open.
void OpenRecordsInFolder(RecordFile& f, const host::Folder& folder, std::string_view name, size_t record_size);
// `mode` < 0: the host's default permissions for a new file; otherwise
// exactly those bits (see host::CreateForWriting). An existing file is
// overwritten in place and cut to the records written when it is closed (or
// when the program stops): the same bytes as emptying it first, without
// giving its blocks back to be taken again.
void CreateRecords(RecordFile& f, std::string_view dos_path, size_t record_size, int mode = -1);
// True once the records read (or the position sought) reach the count.
bool RecordsAtEnd(const RecordFile& f);
void ReadRecord(RecordFile& f, uint8_t* record);
// Positions at record `index`; costs no system call when the buffer already
// holds it (the common case of records taken in order).
void SeekRecord(RecordFile& f, uint64_t index);
void WriteRecord(RecordFile& f, const uint8_t* record);
// Writes out the buffer and flushes the file to stable storage.
void SyncRecords(RecordFile& f);
void CloseRecords(RecordFile& f);
