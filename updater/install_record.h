// SPDX-License-Identifier: MIT
// What --install put in place, kept beside the user file ("uprank.installed")
// so that --rollback can tell whether the user file is still that copy, byte
// for byte: its size and a 128-bit digest of its bytes, made as the run
// writes them. Trusted as the restore record is: a regular file of one link,
// the running account's, writable by nobody else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/files.h"

constexpr const char* kInstallRecordName = "uprank.installed";

// True when `name` is the record's name in some letter case: no output takes it.
bool IsInstallRecordName(std::string_view name);

// A digest of bytes given in parts, one user record each (not for secrecy: it
// tells a changed file).
struct BytesDigest {
  uint64_t a = 0x9E3779B97F4A7C15ull, b = 0xC2B2AE3D27D4EB4Full;
  uint64_t size = 0;
};
void AddToDigest(BytesDigest& d, const unsigned char* bytes, size_t n);
// The digest's text, as the record holds it.
std::string DigestText(const BytesDigest& d);

// Writes the record of `d` in `folder` (replacing an earlier one): kNoError
// or the failure's number.
int WriteInstallRecord(const host::Folder& folder, const BytesDigest& d);
// The digest text the record of `folder` holds; kFileNotFound when there is
// none, kAccessDenied when the file there is not one this account could have
// written.
int ReadInstallRecord(const host::Folder& folder, std::string* digest_text, host::FileInfo* info);
