/*
 * Turns a run's JSON record, or a station's units, into a JUnit XML document and writes it
 * atomically. runJunit makes one testcase per entry of "loads" plus a final "run" testcase;
 * stationJunit makes one testcase per unit. Both fill a TestSuite, which xmlOf writes as one
 * testsuite inside testsuites, counting failures from the cases. Absent or non-string fields fall
 * back through textOf to defaults, so a partial record still yields a document.
 */
#include "app/common/junit_report.h"

#include "app/common/atomic_file.h"
#include "app/common/version.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QXmlStreamWriter>

#include <optional>
#include <utility>

namespace zarvex {

namespace {

using Properties = std::vector<std::pair<QString, QString>>;

// type and message become attributes of the failure element; text becomes its body.
struct CaseFailure {
    QString type;
    QString message;
    QString text;
};

// No failure means the case passed; an empty systemOut leaves out the system-out element.
struct TestCase {
    QString name;
    QString classname;
    double seconds = 0;
    std::optional<CaseFailure> failure;
    QString systemOut;
};

// One suite per document; its seconds and timestamp describe the whole run or station.
struct TestSuite {
    QString name;
    QString timestamp;
    double seconds = 0;
    Properties properties;
    std::vector<TestCase> cases;
};

// XML 1.0 has no place for most control characters: a unit's reply may hold them.
QString xmlSafe(const QString& text) {
    // Works on UTF-16 units and replaces each unusable one with U+FFFD.
    QString safe = text;
    for (QChar& c : safe) {
        const char16_t u = c.unicode();
        const bool control = u < 0x20 && u != '\t' && u != '\n' && u != '\r';
        // Surrogates are replaced even when they form a pair, so a character outside the Basic
        // Multilingual Plane comes out as two replacement characters.
        if (control || u == 0xFFFE || u == 0xFFFF || c.isSurrogate())
            c = QChar(0xFFFD);
    }
    return safe;
}

QString seconds(double s) {
    // Negative durations become zero, and three decimals are kept: 1.23456 gives "1.235", and -2
    // gives "0.000".
    return QString::number(s < 0 ? 0.0 : s, 'f', 3);
}

QString textOf(const QJsonValue& value, const QString& otherwise = {}) {
    // An absent value, a number or null all give `otherwise`.
    return value.isString() ? value.toString() : otherwise;
}

// "CODE: MESSAGE", and where it happened when the record says.
CaseFailure failureOf(const QString& type, const QString& message, const QJsonValue& at) {
    QString text = type + (message.isEmpty() ? QString() : ": " + message);
    const QJsonObject place = at.toObject();
    // The place is added only when error_at is a non-empty object.
    if (!place.isEmpty())
        text += QString("\nat %1:%2: %3")
                    .arg(textOf(place.value("file")))
                    .arg(place.value("line").toInt())
                    .arg(textOf(place.value("command")));
    return {type, message, text};
}

// The failure of a whole record, or none when it ended ok.
std::optional<CaseFailure> recordFailure(const QJsonObject& record) {
    // A missing result counts as "failed"; only "ok" passes.
    const QString result = textOf(record.value("result"), "failed");
    if (result == "ok")
        return std::nullopt;
    // With no error_code or error text, both fall back to the result string itself.
    const QString type = textOf(record.value("error_code"), result);
    return failureOf(type, textOf(record.value("error"), result), record.value("error_at"));
}

QString transcriptOf(const QJsonObject& record) {
    return textOf(record.value("transcript"));
}

QString scriptName(const QJsonObject& record) {
    const QString path = textOf(record.value("script").toObject().value("path"));
    // Only the file name is used, which also serves as every testcase's classname.
    return path.isEmpty() ? QString("script") : QFileInfo(path).fileName();
}

TestCase loadCase(const QJsonObject& load, int number, const QString& classname, const QString& transcript) {
    TestCase c;
    // For example, the third load of "/img/a.bin" is named "load 3: a.bin".
    c.name = QString("load %1: %2").arg(number).arg(QFileInfo(textOf(load.value("file"))).fileName());
    c.classname = classname;
    c.seconds = load.value("seconds").toDouble();
    c.systemOut = transcript;
    const QString result = textOf(load.value("result"), "failed");
    // No place is given, so a load's failure text is only "CODE: MESSAGE".
    if (result != "ok")
        c.failure = failureOf(textOf(load.value("error_code"), result), textOf(load.value("message"), result),
                              QJsonValue());
    return c;
}

void writeProperties(QXmlStreamWriter& xml, const Properties& properties) {
    // An empty list writes no properties element at all.
    if (properties.empty())
        return;
    xml.writeStartElement("properties");
    for (const auto& [name, value] : properties) {
        xml.writeStartElement("property");
        xml.writeAttribute("name", name);
        xml.writeAttribute("value", xmlSafe(value));
        xml.writeEndElement();
    }
    xml.writeEndElement();
}

void writeCase(QXmlStreamWriter& xml, const TestCase& c) {
    xml.writeStartElement("testcase");
    xml.writeAttribute("name", xmlSafe(c.name));
    xml.writeAttribute("classname", xmlSafe(c.classname));
    xml.writeAttribute("time", seconds(c.seconds));
    if (c.failure) {
        xml.writeStartElement("failure");
        xml.writeAttribute("type", xmlSafe(c.failure->type));
        xml.writeAttribute("message", xmlSafe(c.failure->message));
        xml.writeCharacters(xmlSafe(c.failure->text));
        xml.writeEndElement();
    }
    if (!c.systemOut.isEmpty())
        xml.writeTextElement("system-out", xmlSafe(c.systemOut));
    xml.writeEndElement();
}

std::string xmlOf(const TestSuite& suite) {
    // Failures are counted from the cases; errors and skipped are always written as 0.
    int failures = 0;
    for (const TestCase& c : suite.cases)
        failures += c.failure ? 1 : 0;
    const QString tests = QString::number(suite.cases.size());
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    // Indents the elements.
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement("testsuites");
    xml.writeAttribute("name", "zarvex");
    xml.writeAttribute("tests", tests);
    xml.writeAttribute("failures", QString::number(failures));
    xml.writeAttribute("errors", "0");
    xml.writeAttribute("time", seconds(suite.seconds));
    xml.writeStartElement("testsuite");
    xml.writeAttribute("name", xmlSafe(suite.name));
    xml.writeAttribute("tests", tests);
    xml.writeAttribute("failures", QString::number(failures));
    xml.writeAttribute("errors", "0");
    xml.writeAttribute("skipped", "0");
    xml.writeAttribute("time", seconds(suite.seconds));
    // The timestamp attribute appears only when the record gave one.
    if (!suite.timestamp.isEmpty())
        xml.writeAttribute("timestamp", suite.timestamp);
    writeProperties(xml, suite.properties);
    for (const TestCase& c : suite.cases)
        writeCase(xml, c);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes.toStdString();
}

// True when a failed load has the run's error code: its testcase then carries the run's
// failure, and the testcase "run" does not say it twice.
bool aLoadCarries(const QJsonObject& record) {
    // The run's error_code must be a string, and it must equal the error_code of a load that did
    // not end ok. For example, a run failing with "timeout" whose load 2 failed with "timeout"
    // reports only load 2, and the "run" testcase passes.
    const QJsonValue code = record.value("error_code");
    if (!code.isString())
        return false;
    for (const QJsonValue& v : record.value("loads").toArray()) {
        const QJsonObject load = v.toObject();
        if (load.value("result").toString() != "ok" && load.value("error_code") == code)
            return true;
    }
    return false;
}

Properties recordProperties(const QJsonObject& record) {
    // Version and script are always written; the script's path may be empty.
    Properties p{{"zarvex_version", QString::fromStdString(zarvexVersion())},
                 {"script", textOf(record.value("script").toObject().value("path"))}};
    // run_id, unit_id and bundle_label are added only when present as strings.
    if (record.value("run_id").isString())
        p.emplace_back("run_id", record.value("run_id").toString());
    const QJsonValue unitId = record.value("unit").toObject().value("id");
    if (unitId.isString())
        p.emplace_back("unit_id", unitId.toString());
    const QJsonObject bundle = record.value("bundle").toObject();
    if (bundle.value("label").isString())
        p.emplace_back("bundle_label", bundle.value("label").toString());
    return p;
}

} // namespace

std::string runJunit(const QJsonObject& record) {
    const QString classname = scriptName(record);
    const QString transcript = transcriptOf(record);
    TestSuite suite;
    suite.name = "zarvex run " + classname;
    suite.timestamp = textOf(record.value("started_at"));
    suite.seconds = record.value("duration_s").toDouble();
    suite.properties = recordProperties(record);
    // Loads are numbered from 1 in record order.
    int number = 0;
    for (const QJsonValue& load : record.value("loads").toArray())
        suite.cases.push_back(loadCase(load.toObject(), ++number, classname, transcript));
    TestCase run;
    run.name = "run";
    run.classname = classname;
    run.seconds = suite.seconds;
    run.systemOut = transcript;
    // Unless a load already carries the run's failure, the run testcase takes the whole record's
    // failure.
    run.failure = aLoadCarries(record) ? std::nullopt : recordFailure(record);
    suite.cases.push_back(run);
    return xmlOf(suite);
}

std::string stationJunit(const JunitStation& station, const std::vector<JunitUnit>& units) {
    TestSuite suite;
    suite.name = "zarvex station " + QString::fromStdString(station.name);
    suite.timestamp = QString::fromStdString(station.startedAt);
    suite.seconds = station.seconds;
    suite.properties = {{"zarvex_version", QString::fromStdString(zarvexVersion())},
                        {"script", QString::fromStdString(station.scriptPath)}};
    for (const JunitUnit& unit : units) {
        TestCase c;
        c.name = QString::fromStdString(unit.name);
        c.classname = QString::fromStdString(station.name);
        c.seconds = unit.record.value("duration_s").toDouble();
        // Each unit's record decides its testcase's failure just as a run's record does.
        c.failure = recordFailure(unit.record);
        // The unit's facts go with the suite's, under the testcase's name: many readers of
        // JUnit files (schemas of Ant's format) allow no properties inside a testcase.
        suite.properties.emplace_back(c.name + ".port", QString::fromStdString(unit.port));
        const QJsonValue id = unit.record.value("unit").toObject().value("id");
        if (id.isString())
            suite.properties.emplace_back(c.name + ".unit_id", id.toString());
        // Holds the path of the unit's transcript, not its text.
        c.systemOut = QString::fromStdString(unit.transcriptPath);
        suite.cases.push_back(c);
    }
    return xmlOf(suite);
}

// A failure leaves any earlier file as it was, and `error` gets the reason behind a fixed prefix.
bool writeJunitFile(const std::string& path, const std::string& xml, std::string& error) {
    QString why;
    if (writeFileAtomically(QString::fromStdString(path), QByteArray::fromStdString(xml), why))
        return true;
    error = "cannot write the JUnit file: " + why.toStdString();
    return false;
}

} // namespace zarvex
