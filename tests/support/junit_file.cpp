/*
 * Checks a JUnit file by running xmllint against the schema in the source tree, and reads the file
 * back into a JunitFile by streaming its elements.
 */
#include "support/junit_file.h"

#include <QFile>
#include <QProcess>
#include <QXmlStreamReader>

namespace zarvex::test {

// Merged channels put xmllint's complaints and its summary line into one text. Failing to start
// within 10 s or to finish within 60 s returns a fixed description instead of xmllint's output.
QString junitSchemaProblems(const QString& path) {
    QProcess xmllint;
    xmllint.setProcessChannelMode(QProcess::MergedChannels);
    xmllint.start("xmllint",
                  {"--noout", "--schema", QString(ZARVEX_SOURCE_DIR) + "/docs/zarvex-junit.xsd", path});
    if (!xmllint.waitForStarted(10000))
        return "xmllint cannot be started (Debian: libxml2-utils)";
    if (!xmllint.waitForFinished(60000))
        return "xmllint did not end";
    const QString said = QString::fromLocal8Bit(xmllint.readAll());
    // A normal exit with code 0 gives an empty result; anything else returns all that xmllint
    // printed.
    return xmllint.exitStatus() == QProcess::NormalExit && xmllint.exitCode() == 0 ? QString() : said;
}

std::optional<JunitFile> readJunit(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QXmlStreamReader xml(&file);
    JunitFile found;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto attributes = xml.attributes();
        // Every testsuite overwrites tests and failures, so after several suites the last one's
        // counts remain while `suites` counts them all; a missing attribute reads as 0.
        if (xml.name() == u"testsuite") {
            ++found.suites;
            found.tests = attributes.value("tests").toInt();
            found.failures = attributes.value("failures").toInt();
        } else if (xml.name() == u"testcase") {
            found.cases.push_back({attributes.value("name").toString(), {}, {}, {}, {}});
        } else if (xml.name() == u"failure" && !found.cases.empty()) {
            found.cases.back().failureType = attributes.value("type").toString();
            found.cases.back().failureMessage = attributes.value("message").toString();
            found.cases.back().failureText = xml.readElementText();
        } else if (xml.name() == u"system-out" && !found.cases.empty()) {
            found.cases.back().systemOut = xml.readElementText();
        }
    }
    // A parse error anywhere in the file discards everything read so far.
    if (xml.hasError())
        return std::nullopt;
    return found;
}

} // namespace zarvex::test
