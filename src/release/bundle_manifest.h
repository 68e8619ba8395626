#pragma once
// manifest.json of a release bundle ("schema": "zarvex.bundle/1"): what the bundle holds,
// each file with its size, SHA-256 and modification time, and who signed it. The bytes
// written here are the bytes a signature covers.

#include "release/bundle_fault.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarvex {

inline constexpr const char* kBundleSchema = "zarvex.bundle/1";
inline constexpr const char* kManifestName = "manifest.json";
inline constexpr const char* kSignatureName = "manifest.sig";
// A manifest larger than this is refused before it is read.
inline constexpr std::int64_t kMaxManifestBytes = 4 * 1024 * 1024;

struct ManifestFile {
    std::string path; // inside the bundle, relative, with '/' between parts
    std::int64_t size = 0;
    std::string sha256; // lower-case hex
    std::string mtime;  // ISO 8601 UTC, seconds: 2026-12-12T19:05:38Z
};

struct Manifest {
    std::optional<std::string> label;
    std::string createdAt; // ISO 8601 UTC
    std::string zarvexVersion;
    std::string script;
    std::optional<std::string> settings;
    std::optional<std::string> signedBy; // the signing key's fingerprint
    std::vector<ManifestFile> files;

    const ManifestFile* file(const std::string& path) const;
};

// The manifest as the indented JSON a bundle carries.
QByteArray manifestJson(const Manifest& manifest);

struct ParsedManifest {
    std::optional<Manifest> manifest;
    std::optional<BundleRefusal> refusal; // ManifestMalformed, naming what is wrong
};

// Reads and checks a manifest: the schema, every field's type, safe and distinct paths, a
// script and settings that are among the files.
ParsedManifest parseManifest(const QByteArray& json);

// Empty when `name` may name a member: relative, no empty, "." or ".." part, no control
// character, valid UTF-8, not too long. Else why not.
std::string unsafeNameReason(const std::string& name);

// A SHA-256 or a fingerprint: 64 lower-case hex digits.
bool isSha256Text(const std::string& text);

} // namespace zarvex
