// SPDX-License-Identifier: MIT
// Writes a made-up user database: "user.dat" and "person.dat" with COUNT
// users into DIR. Names, addresses and occupations are Shift-JIS; the same
// seed always gives the same bytes.
//
//   make_demo_db DIR COUNT [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <vector>

#include "common/user_records.h"

namespace {

// Builds fixed-size user and person records in memory and writes them to two parallel files. One
// random stream, owned by main, feeds MakeUser and then MakePerson for each user, so the order and
// number of draws decide the bytes of everything after them. Both makers draw words from the lists
// below, join them into texts and store them through PutText at the offsets of the shared record
// header. Records go out in batches, and record i of one file belongs to record i of the other.
const char* const kSurnames[] = {
    "\x8E\x52\x93\x63", "\x8D\xB2\x93\xA1", "\x97\xE9\x96\xD8", "\x8D\x82\x8B\xB4",
    "\x93\x63\x92\x86", "\x93\x6E\x95\xD3", "\x88\xC9\x93\xA1", "\x92\x86\x91\xBA",
    "\x8F\xAC\x97\xD1", "\x89\xC1\x93\xA1", "\x95\x5C"};
const char* const kGivenNames[] = {
    "\x91\xBE\x98\x59", "\x89\xD4\x8E\x71", "\x88\xEA\x98\x59", "\x94\xFC\x8D\xE7", "\x8C\x92",
    "\x92\xBC\x8E\x71", "\xE3\xC4",         "\x97\x52\x94\xFC", "\x83\x5C\x83\x89"};
const char* const kAddresses[] = {
    "\x93\x8C\x8B\x9E\x93\x73\x90\xE7\x91\xE3\x93\x63\x8B\xE6",
    "\x91\xE5\x8D\xE3\x95\x7B\x91\xE5\x8D\xE3\x8E\x73\x96\x6B\x8B\xE6",
    "\x96\x6B\x8A\x43\x93\xB9\x8E\x44\x96\x79\x8E\x73\x92\x86\x89\x9B\x8B\xE6",
    "\x95\x9F\x89\xAA\x8C\xA7\x95\x9F\x89\xAA\x8E\x73\x94\x8E\x91\xBD\x8B\xE6",
    "\x88\xA4\x92\x6D\x8C\xA7\x96\xBC\x8C\xC3\x89\xAE\x8E\x73\x92\x86\x8B\xE6",
    "\x93\x8C\x8B\x9E\x93\x73\x8F\x61\x92\x4A\x8B\xE6\x95\x5C\x8E\x51\x93\xB9"};
const char* const kChome = "\x92\x9A\x96\xDA";  // "chome", the district number
const char* const kOccupations[] = {
    "\x89\xEF\x8E\xD0\x88\xF5", "\x8A\x77\x90\xB6",         "\x8E\xA9\x89\x63\x8B\xC6",
    "\x8C\xF6\x96\xB1\x88\xF5", "\x8B\xB3\x8E\x74",         "\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x7D"};
const char* const kHandles[] = {"Taro", "hanako", "NightOwl", "sysop-jr", "Kaze", "ByteRider",
                                "\x8E\x52\x93\x63", "PC-9801", "modem_kid", "Sakura"};

// The list's length comes from its type, so a list can grow without other edits, though the same
// seed then picks other entries.
template <size_t N>
const char* Pick(const char* const (&list)[N], uint64_t r) {
  return list[r % N];
}

// A xorshift generator: a zero state would stay zero for good, so the seed must be nonzero.
struct Random {
  uint64_t state;
  uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

// Stores a length byte and then the text, cut at the field's capacity, so a field spans capacity +
// 1 bytes. Bytes past the text keep what the record held before.
void PutText(uint8_t* record, TextField field, const std::string& text) {
  size_t n = text.size() < field.capacity ? text.size() : field.capacity;
  record[field.offset] = static_cast<uint8_t>(n);
  std::memcpy(record + field.offset + 1, text.data(), n);
}

// Low byte first: 0xC001 is stored as 01 C0.
void PutU16(uint8_t* record, size_t offset, unsigned v) {
  record[offset] = static_cast<uint8_t>(v & 0xFF);
  record[offset + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

std::string TwoDigits(uint64_t v) {
  char buf[3] = {static_cast<char>('0' + (v / 10) % 10), static_cast<char>('0' + v % 10), 0};
  return buf;
}

// Joins texts by appending (GCC 12 warns wrongly on "literal" + string).
std::string Join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) out += p;
  return out;
}

std::string Number(uint64_t v) { return std::to_string(v); }

// Activity counts: most users are quiet, a few are very busy.
unsigned Count(Random& rnd, unsigned scale) {
  uint64_t r = rnd.Next();
  unsigned base = static_cast<unsigned>(r % scale);
  // About one user in 50 gets the factor 40, chosen from higher bits than those that dominate the
  // base: with scale 400 the base 399 becomes 15960.
  if ((r >> 20) % 50 == 0) base *= 40;
  return base > 65535 ? 65535 : base;
}

// With --full the texts fill their fields (or most of them): the longest
// lines a board makes, for the benchmark of CSV bytes.
bool g_full = false;

// `text` filled up to `length` bytes with letters (ASCII, so it is a whole
// number of characters).
std::string Filled(std::string text, size_t length) {
  // A text already at `length` or longer comes back unchanged, never cut. No random number is
  // drawn, so --full leaves the seed's picks as they were.
  static const char kFill[] = "abcdefghijklmnopqrstuvwxyz";
  for (size_t k = 0; text.size() < length; ++k) text += kFill[k % 26];
  return text;
}

void MakeUser(uint8_t* u, uint64_t i, Random& rnd) {
  // Noise goes in first and the fields over it, so gaps between fields and the tails of short
  // texts hold random bytes instead of zeros.
  for (size_t k = 0; k < kUserRecordSize; ++k) u[k] = static_cast<uint8_t>(rnd.Next());
  char id[16];
  // Numbering starts at 1 and keeps ids distinct: i = 0 gives U0000001.
  std::snprintf(id, sizeof id, "U%07llu", static_cast<unsigned long long>(i + 1));
  PutText(u, kUserId, id);
  PutText(u, kUserPassword, Join({"pw", Number(rnd.Next() % 100000)}));
  std::string handle = Join({Pick(kHandles, rnd.Next()), Number(i % 1000)});
  PutText(u, kUserHandle, g_full ? Filled(handle, kUserHandle.capacity) : handle);
  PutU16(u, kUserAccessOffset, Count(rnd, 400));
  PutU16(u, kUserPostOffset, Count(rnd, 120));
  PutU16(u, kUserUpLoadOffset, Count(rnd, 30));
  PutU16(u, kUserDownLoadOffset, Count(rnd, 200));
  uint64_t kind = rnd.Next() % 100;
  // Of 100 kinds, 0 to 4 get no flags, 5 and 6 get 0xC001, and the rest get bit 0 plus six random
  // bits above it: a draw of 5 gives 0x000B. Only that last case draws again, so users differ in
  // how many numbers they use up.
  unsigned flags = kind < 5 ? 0 : kind < 7 ? 0xC001 : 0x0001 | ((rnd.Next() % 64) << 1);
  PutU16(u, kUserFlagsOffset, flags);
}

void MakePerson(uint8_t* p, Random& rnd) {
  // Unlike the user record, unused bytes here are zero.
  std::memset(p, 0, kPersonRecordSize);
  // A braced list is evaluated left to right, which fixes the order of the draws; as plain
  // function arguments they could come in another order under another compiler.
  const std::string name = Join({Pick(kSurnames, rnd.Next()), " ", Pick(kGivenNames, rnd.Next())});
  PutText(p, kPersonName, g_full ? Filled(name, kPersonName.capacity) : name);
  PutText(p, kPersonPhone, Join({"0", Number(3 + rnd.Next() % 6), "-", Number(1000 + rnd.Next() % 9000), "-",
                           Number(1000 + rnd.Next() % 9000)}));
  const std::string address = Join({Pick(kAddresses, rnd.Next()), Number(1 + rnd.Next() % 9), kChome,
                                    Number(1 + rnd.Next() % 30), "-", Number(1 + rnd.Next() % 20)});
  PutText(p, kPersonAddress, g_full ? Filled(address, 36) : address);
  // Days stop at 28, so the date exists in every month.
  PutText(p, kPersonBirthday, Join({TwoDigits(rnd.Next() % 100), "/", TwoDigits(1 + rnd.Next() % 12), "/",
                           TwoDigits(1 + rnd.Next() % 28)}));
  const std::string occup = Pick(kOccupations, rnd.Next());
  PutText(p, kPersonOccup, g_full ? Filled(occup, 12) : occup);
}

bool WriteAll(FILE* f, const std::vector<uint8_t>& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
  // Accepted only as the first argument; the shift lets the code below use the same indexes either
  // way.
  if (argc > 1 && std::strcmp(argv[1], "--full") == 0) {
    g_full = true;
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_demo_db [--full] DIR COUNT [SEED]\n");
    return 2;
  }
  std::string dir = argv[1];
  // DIR is made (with its parents) where it is missing; where it cannot be,
  // the message names it.
  std::error_code made;
  // create_directories also returns false when there was nothing to make, so only an error code
  // counts as failure.
  if (!dir.empty() && !std::filesystem::is_directory(dir) && !std::filesystem::create_directories(dir, made) &&
      made) {
    std::fprintf(stderr, "make_demo_db: %s: %s\n", dir.c_str(), made.message().c_str());
    return 1;
  }
  // An empty DIR stays empty, which puts the files in the current directory.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  uint64_t count = std::strtoull(argv[2], nullptr, 10);
  // Setting the lowest bit keeps the state nonzero even for seed 0; seeds 4 and 5 therefore give
  // the same database.
  Random rnd{argc > 3 ? std::strtoull(argv[3], nullptr, 10) | 1 : 0x9E3779B97F4A7C15ull};
  FILE* users = std::fopen((dir + "user.dat").c_str(), "wb");
  if (!users) {
    std::perror(("make_demo_db: " + dir + "user.dat").c_str());
    return 1;
  }
  FILE* persons = std::fopen((dir + "person.dat").c_str(), "wb");
  if (!persons) {
    std::perror(("make_demo_db: " + dir + "person.dat").c_str());
    return 1;
  }
  // Bounds the memory used, whatever COUNT is: 5000 users go out as 4096 and then 904.
  const uint64_t kBatch = 4096;
  std::vector<uint8_t> ubuf, pbuf;
  // The inner loop advances i, so this header has no step.
  for (uint64_t i = 0; i < count;) {
    uint64_t n = count - i < kBatch ? count - i : kBatch;
    ubuf.assign(n * kUserRecordSize, 0);
    pbuf.assign(n * kPersonRecordSize, 0);
    for (uint64_t k = 0; k < n; ++k, ++i) {
      MakeUser(&ubuf[k * kUserRecordSize], i, rnd);
      MakePerson(&pbuf[k * kPersonRecordSize], rnd);
    }
    if (!WriteAll(users, ubuf) || !WriteAll(persons, pbuf)) {
      std::perror("make_demo_db");
      return 1;
    }
  }
  // Buffered bytes may reach the disk only here, so a full disk can first show up as a failed
  // close.
  if (std::fclose(users) != 0 || std::fclose(persons) != 0) {
    std::perror("make_demo_db");
    return 1;
  }
  return 0;
}
