#pragma once
// The hostile bundles every reader of bundles is tried with: each a good bundle with one
// fault put in, and the reason it must be refused for. Also the two keys they are signed
// with, made once per test program, and the good bundle signed.

#include "release/bundle_fault.h"
#include "release/ed25519_key.h"
#include "tar_builder.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace zarvex::test {

// "line" is the key a production line trusts, "other" any other; each as NAME.key and
// NAME.pub in `dir`.
struct TestKeys {
    QTemporaryDir dir;
    Ed25519Key line = make("line");
    Ed25519Key other = make("other");

    Ed25519Key make(const QString& name);
    Ed25519Key publicLine() const;
    QString publicFile(const QString& name) const { return dir.filePath(name + ".pub"); }
};

const TestKeys& testKeys();

// The members of `parts` under manifest `m`, signed by `key`.
QByteArray signedBundle(const GoodParts& parts, Manifest m, const Ed25519Key& key);

struct HostileCase {
    const char* name;
    // `sandbox`: a folder the test watches, where an absolute name would point.
    std::function<QByteArray(const GoodParts&, const QString& sandbox)> bundle;
    BundleFault fault;
    bool requireLineKey = false; // refused only where the line's key is required
};

const std::vector<HostileCase>& hostileCases();

// Every file and folder under `path`, relative to it.
QStringList everythingUnder(const QString& path);

} // namespace zarvex::test
