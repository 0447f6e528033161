// SPDX-License-Identifier: MIT
// The host's record layouts: fields at fixed offsets in raw bytes, integers
// little-endian, texts as a length byte and a fixed capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr size_t kUserRecordSize = 98;
constexpr size_t kPersonRecordSize = 186;

// A text field: its offset (the length byte) and its capacity in bytes.
struct TextField {
  size_t offset;
  size_t capacity;
};

// user.dat. Offsets 60-92 and 95-97 are the host's own data, copied as read.
constexpr TextField kUserId = {0, 8};
constexpr TextField kUserPassword = {9, 16};  // never read: passwords are not exported
constexpr TextField kUserHandle = {26, 25};
constexpr size_t kUserAccessOffset = 52;
constexpr size_t kUserPostOffset = 54;
constexpr size_t kUserUpLoadOffset = 56;
constexpr size_t kUserDownLoadOffset = 58;
constexpr size_t kUserFlagsOffset = 93;  // odd: read and written as two bytes

// person.dat.
constexpr TextField kPersonName = {0, 20};
constexpr TextField kPersonPhone = {21, 13};
constexpr TextField kPersonAddress = {35, 100};
constexpr TextField kPersonBirthday = {136, 8};
constexpr TextField kPersonOccup = {145, 40};

struct UserRecord {
  uint8_t bytes[kUserRecordSize];
};

struct PersonRecord {
  uint8_t bytes[kPersonRecordSize];
};

// The text of a length-prefixed field; a length above the capacity is cut
// to the capacity (the record's bytes themselves are never changed).
inline std::string_view TextAt(const uint8_t* record, TextField field) {
  size_t length = record[field.offset];
  if (length > field.capacity) length = field.capacity;
  return std::string_view(reinterpret_cast<const char*>(record + field.offset + 1), length);
}

inline uint16_t U16At(const uint8_t* record, size_t offset) {
  return static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8));
}

inline void SetU16At(uint8_t* record, size_t offset, uint16_t value) {
  record[offset] = static_cast<uint8_t>(value & 0xFF);
  record[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline std::string_view UserId(const UserRecord& r) { return TextAt(r.bytes, kUserId); }
inline std::string_view UserHandle(const UserRecord& r) { return TextAt(r.bytes, kUserHandle); }
inline uint16_t UserAccess(const UserRecord& r) { return U16At(r.bytes, kUserAccessOffset); }
inline uint16_t UserPost(const UserRecord& r) { return U16At(r.bytes, kUserPostOffset); }
inline uint16_t UserUpLoad(const UserRecord& r) { return U16At(r.bytes, kUserUpLoadOffset); }
inline uint16_t UserDownLoad(const UserRecord& r) { return U16At(r.bytes, kUserDownLoadOffset); }
inline uint16_t UserFlags(const UserRecord& r) { return U16At(r.bytes, kUserFlagsOffset); }
inline void SetUserFlags(UserRecord& r, uint16_t flags) { SetU16At(r.bytes, kUserFlagsOffset, flags); }

inline std::string_view PersonName(const PersonRecord& r) { return TextAt(r.bytes, kPersonName); }
inline std::string_view PersonPhone(const PersonRecord& r) { return TextAt(r.bytes, kPersonPhone); }
inline std::string_view PersonAddress(const PersonRecord& r) { return TextAt(r.bytes, kPersonAddress); }
inline std::string_view PersonBirthday(const PersonRecord& r) { return TextAt(r.bytes, kPersonBirthday); }
inline std::string_view PersonOccup(const PersonRecord& r) { return TextAt(r.bytes, kPersonOccup); }
