// The host's record layouts: fields at fixed offsets in raw bytes, integers
// little-endian, texts as a length byte and a fixed capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr size_t kUserRecordSize = 98;
constexpr size_t kPersonRecordSize = 186;

struct UserRecord {
  uint8_t bytes[kUserRecordSize];
};

struct PersonRecord {
  uint8_t bytes[kPersonRecordSize];
};

// The text of a length-prefixed field; a length above the capacity is cut
// to the capacity (the record's bytes themselves are never changed).
inline std::string_view ShortStringAt(const uint8_t* record, size_t offset, size_t capacity) {
  size_t length = record[offset];
  if (length > capacity) length = capacity;
  return std::string_view(reinterpret_cast<const char*>(record + offset + 1), length);
}

inline uint16_t U16At(const uint8_t* record, size_t offset) {
  return static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8));
}

inline void SetU16At(uint8_t* record, size_t offset, uint16_t value) {
  record[offset] = static_cast<uint8_t>(value & 0xFF);
  record[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline std::string_view UserId(const UserRecord& r) { return ShortStringAt(r.bytes, 0, 8); }
inline std::string_view UserPassword(const UserRecord& r) { return ShortStringAt(r.bytes, 9, 16); }
inline std::string_view UserHandle(const UserRecord& r) { return ShortStringAt(r.bytes, 26, 25); }
inline uint16_t UserAccess(const UserRecord& r) { return U16At(r.bytes, 52); }
inline uint16_t UserPost(const UserRecord& r) { return U16At(r.bytes, 54); }
inline uint16_t UserUpLoad(const UserRecord& r) { return U16At(r.bytes, 56); }
inline uint16_t UserDownLoad(const UserRecord& r) { return U16At(r.bytes, 58); }
inline uint16_t UserFlags(const UserRecord& r) { return U16At(r.bytes, 93); }
inline void SetUserFlags(UserRecord& r, uint16_t flags) { SetU16At(r.bytes, 93, flags); }

inline std::string_view PersonName(const PersonRecord& r) { return ShortStringAt(r.bytes, 0, 20); }
inline std::string_view PersonPhone(const PersonRecord& r) { return ShortStringAt(r.bytes, 21, 13); }
inline std::string_view PersonAddress(const PersonRecord& r) { return ShortStringAt(r.bytes, 35, 100); }
inline std::string_view PersonBirthday(const PersonRecord& r) { return ShortStringAt(r.bytes, 136, 8); }
inline std::string_view PersonOccup(const PersonRecord& r) { return ShortStringAt(r.bytes, 145, 40); }
