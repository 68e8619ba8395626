/*
 * Writes a bundle's manifest as JSON and reads one back, refusing any manifest it cannot check
 * completely. parseManifest checks in this order: valid JSON, an object, the schema, the type of
 * each top-level field, the signed_by fingerprint, each file entry through readFile, distinctPaths
 * across all files, and finally that the script and any settings file are listed. The first
 * failure ends the parse and comes back as a ManifestMalformed refusal with its reason.
 * unsafeNameReason and isSha256Text supply the per-name and per-hash rules.
 */
#include "release/bundle_manifest.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cmath>
#include <set>

namespace zarvex {

namespace {

// A member name longer than this is refused; tar itself has no limit.
constexpr std::size_t kMaxNameBytes = 1024;
// Sizes travel as JSON numbers: integers are exact up to 2^53.
constexpr double kMaxExactInteger = 9007199254740992.0;

// An absent optional field is written as JSON null, which optionalText accepts back for the
// nullable fields.
QJsonValue textOrNull(const std::optional<std::string>& text) {
    return text ? QJsonValue(QString::fromStdString(*text)) : QJsonValue(QJsonValue::Null);
}

ParsedManifest malformed(const std::string& why) {
    return {std::nullopt, BundleRefusal{BundleFault::ManifestMalformed, "manifest.json: " + why}};
}

// Either plain ISO 8601 or its form with milliseconds is accepted; the text itself is stored
// unchanged.
bool isIsoTime(const QString& text) {
    return QDateTime::fromString(text, Qt::ISODate).isValid() ||
           QDateTime::fromString(text, Qt::ISODateWithMs).isValid();
}

// Reads the fields of one entry of "files"; empty when they are good, else why not.
std::string readFile(const QJsonValue& value, ManifestFile& file) {
    if (!value.isObject())
        return "an entry of \"files\" is not an object";
    const QJsonObject o = value.toObject();
    const QJsonValue path = o.value("path");
    const QJsonValue size = o.value("size");
    const QJsonValue sha = o.value("sha256");
    const QJsonValue mtime = o.value("mtime");
    // All four keys must be present with the right JSON type before any of them is examined; a
    // size given as a string fails here.
    if (!path.isString() || !size.isDouble() || !sha.isString() || !mtime.isString())
        return "an entry of \"files\" lacks a text path, sha256 and mtime and a number size";
    file.path = path.toString().toStdString();
    if (const std::string why = unsafeNameReason(file.path); !why.empty())
        return "the path " + quotedName(file.path) + " " + why;
    const double bytes = size.toDouble();
    // Negative, fractional or larger-than-2^53 sizes are refused, so the cast below is exact: 12.0
    // passes as 12, while 12.5 fails.
    if (bytes < 0 || bytes > kMaxExactInteger || std::floor(bytes) != bytes)
        return "the size of " + quotedName(file.path) + " is not a whole number of bytes";
    file.size = std::int64_t(bytes);
    file.sha256 = sha.toString().toStdString();
    if (!isSha256Text(file.sha256))
        return "the sha256 of " + quotedName(file.path) + " is not 64 lower-case hex digits";
    if (!isIsoTime(mtime.toString()))
        return "the mtime of " + quotedName(file.path) + " is not an ISO 8601 time";
    file.mtime = mtime.toString().toStdString();
    return {};
}

// Empty when no two files share a path and no file's path is another's folder.
std::string distinctPaths(const std::vector<ManifestFile>& files) {
    std::set<std::string> paths;
    // The first pass catches an exact repeat, such as "a/b" listed twice, when the set insert
    // fails.
    for (const ManifestFile& f : files)
        if (!paths.insert(f.path).second)
            return quotedName(f.path) + " is listed twice";
    // The second pass looks up every prefix that ends before a slash, so "a" listed with "a/b"
    // reports 'a' as both a file and a folder. This needs all paths in the set first.
    for (const ManifestFile& f : files)
        for (auto slash = f.path.find('/'); slash != std::string::npos; slash = f.path.find('/', slash + 1))
            if (paths.count(f.path.substr(0, slash)))
                return quotedName(f.path.substr(0, slash)) + " is both a file and a folder";
    return {};
}

// A text field, or null where `nullable`; false when it is neither.
bool optionalText(const QJsonObject& o, const char* key, bool nullable, std::optional<std::string>& out) {
    const QJsonValue value = o.value(key);
    if (value.isString()) {
        out = value.toString().toStdString();
        return true;
    }
    // A missing key gives an undefined value, not null, so it fails even where null is allowed.
    return nullable && value.isNull();
}

} // namespace

const ManifestFile* Manifest::file(const std::string& path) const {
    // A linear search that returns the first match; in a parsed manifest distinctPaths has made
    // each path unique.
    for (const ManifestFile& f : files)
        if (f.path == path)
            return &f;
    return nullptr;
}

QByteArray manifestJson(const Manifest& m) {
    QJsonArray files;
    for (const ManifestFile& f : m.files)
        files.append(QJsonObject{{"path", QString::fromStdString(f.path)},
                                 {"size", double(f.size)},
                                 {"sha256", QString::fromStdString(f.sha256)},
                                 {"mtime", QString::fromStdString(f.mtime)}});
    const QJsonObject o{{"schema", kBundleSchema},
                        {"label", textOrNull(m.label)},
                        {"created_at", QString::fromStdString(m.createdAt)},
                        {"zarvex_version", QString::fromStdString(m.zarvexVersion)},
                        {"script", QString::fromStdString(m.script)},
                        {"settings", textOrNull(m.settings)},
                        {"signed_by", textOrNull(m.signedBy)},
                        {"files", files}};
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

ParsedManifest parseManifest(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return malformed("not JSON: " + error.errorString().toStdString() + " at byte " +
                         std::to_string(error.offset));
    if (!document.isObject())
        return malformed("not a JSON object");
    const QJsonObject o = document.object();
    // A missing or non-string schema reads as an empty string and fails this comparison.
    if (o.value("schema").toString() != kBundleSchema)
        return malformed(std::string("\"schema\" is not \"") + kBundleSchema + "\"");
    Manifest m;
    std::optional<std::string> createdAt, version, script;
    if (!optionalText(o, "label", true, m.label) || !optionalText(o, "created_at", false, createdAt) ||
        !optionalText(o, "zarvex_version", false, version) || !optionalText(o, "script", false, script) ||
        !optionalText(o, "settings", true, m.settings) || !optionalText(o, "signed_by", true, m.signedBy) ||
        !o.value("files").isArray())
        return malformed("label, created_at, zarvex_version, script, settings, signed_by or files is "
                         "missing or of the wrong type");
    // All three hold a value here: with nullable false, optionalText returned false unless the
    // field was a string.
    m.createdAt = *createdAt;
    m.zarvexVersion = *version;
    m.script = *script;
    // A null signed_by means unsigned; one that is present must look like a fingerprint, so
    // upper-case hex, for example, is refused.
    if (m.signedBy && !isSha256Text(*m.signedBy))
        return malformed("\"signed_by\" is not a key fingerprint (64 lower-case hex digits)");
    for (const QJsonValue& value : o.value("files").toArray()) {
        ManifestFile file;
        if (const std::string why = readFile(value, file); !why.empty())
            return malformed(why);
        m.files.push_back(file);
    }
    if (const std::string why = distinctPaths(m.files); !why.empty())
        return malformed(why);
    if (!m.file(m.script))
        return malformed("the script " + quotedName(m.script) + " is not among the files");
    // The settings file, when named, must be listed and must be a different file from the script.
    if (m.settings && (!m.file(*m.settings) || *m.settings == m.script))
        return malformed("the settings file " + quotedName(*m.settings) +
                         " is not among the files, or is the script");
    return {m, std::nullopt};
}

std::string unsafeNameReason(const std::string& name) {
    if (name.empty())
        return "is empty";
    if (name.size() > kMaxNameBytes)
        return "is longer than " + std::to_string(kMaxNameBytes) + " bytes";
    if (name.front() == '/')
        return "is absolute";
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "holds a control character";
    // Qt's decoder replaces invalid sequences, so a name that does not survive decoding and
    // re-encoding byte for byte is not valid UTF-8.
    if (QString::fromUtf8(name.data(), qsizetype(name.size())).toUtf8() != QByteArray::fromStdString(name))
        return "is not valid UTF-8";
    std::size_t start = 0;
    // Splits the name on '/' and checks every part, so "a//b", "a/./b" and a trailing slash fail
    // as empty or '.' parts, and "a/../b" fails for '..'. The <= keeps the loop going for the last
    // part.
    while (start <= name.size()) {
        const auto slash = name.find('/', start);
        const std::string part =
            name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..")
            return "contains '..'";
        if (part.empty() || part == ".")
            return "has an empty or '.' part";
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    // Only the exact top-level names are reserved; the same name inside a folder passes.
    if (name == kManifestName || name == kSignatureName)
        return "is reserved for the bundle itself";
    return {};
}

bool isSha256Text(const std::string& text) {
    // Requires exactly 64 characters from 0-9 and a-f; upper-case hex fails.
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace zarvex
