// `zarvex ports`: the JSON over a made-up list, and the real command over pseudo-terminals
// linked the way udev links USB adapters.

#include "app/ports/ports_listing.h"
#include "support/com_mapping.h"
#include "support/unit_process.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// A parse error counts as a test failure, but the object is still returned, empty when parsing
// failed, so the checks after it fail instead of reading nothing.
QJsonObject parsed(const std::string& json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

TEST(PortsListing, JsonHasEveryFieldOfEveryPort) {
    PortFacts usb;
    usb.device = "/dev/ttyUSB0";
    usb.comNumber = 5;
    usb.byId = {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_FT1234-if00-port0"};
    usb.byPath = {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"};
    usb.vendorId = 0x0403;
    usb.productId = 0x6001;
    usb.serialNumber = "FT1234";
    usb.manufacturer = "FTDI";
    usb.product = "FT232R USB UART";
    usb.busy = true;
    PortFacts plain;
    plain.device = "/dev/pts/7";
    plain.comNumber = 3;
    plain.comVariable = "ZARVEX_COM3";
    plain.accessible = false;
    // Answered, the prompt and the raw reply; these come back as the three fields of the second
    // port's probe object.
    const ProbeAnswer answer{true, '>', "\r\n>"};

    // One port without a probe and one with, so both forms of the probe field are seen.
    const QJsonObject document = parsed(portsJson({{usb, std::nullopt}, {plain, answer}}));
    EXPECT_EQ(document.value("schema").toString(), "zarvex.ports/1");
    const QJsonArray ports = document.value("ports").toArray();
    ASSERT_EQ(ports.size(), 2);
    const QJsonObject first = ports[0].toObject();
    EXPECT_EQ(first.value("device").toString(), "/dev/ttyUSB0");
    EXPECT_EQ(first.value("com").toInt(), 5);
    // isNull holds only for a key that is there with a null value; a missing key reads as
    // undefined, so this checks the field is written even when no variable maps the port.
    EXPECT_TRUE(first.value("com_variable").isNull());
    EXPECT_EQ(first.value("by_id").toArray().at(0).toString().toStdString(), usb.byId[0]);
    EXPECT_EQ(first.value("by_path").toArray().at(0).toString().toStdString(), usb.byPath[0]);
    // Ids come out as four hex digits in a string, not as numbers.
    EXPECT_EQ(first.value("vid").toString(), "0403");
    EXPECT_EQ(first.value("pid").toString(), "6001");
    EXPECT_EQ(first.value("serial").toString(), "FT1234");
    EXPECT_EQ(first.value("manufacturer").toString(), "FTDI");
    EXPECT_EQ(first.value("product").toString(), "FT232R USB UART");
    EXPECT_TRUE(first.value("accessible").toBool());
    EXPECT_TRUE(first.value("busy").toBool());
    EXPECT_TRUE(first.value("probe").isNull());

    const QJsonObject second = ports[1].toObject();
    EXPECT_EQ(second.value("com_variable").toString(), "ZARVEX_COM3");
    EXPECT_TRUE(second.value("by_id").toArray().isEmpty());
    // A port without USB facts still carries every USB field, each as null.
    for (const char* absent : {"vid", "pid", "serial", "manufacturer", "product"})
        EXPECT_TRUE(second.value(absent).isNull()) << absent;
    EXPECT_FALSE(second.value("accessible").toBool());
    EXPECT_EQ(second.value("probe").toObject(),
              (QJsonObject{{"answered", true}, {"prompt", ">"}, {"reply", "\r\n>"}}));
}

// `zarvex ports` as a child, with its own folder of by-id and by-path links.
struct PortsRun {
    // -1 when the child did not exit normally, so a crash or timeout cannot pass for an exit
    // status.
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// The caller's variables are added after the test's own environment, and ZARVEX_SERIAL_LINKS
// points the command at the test's links folder.
PortsRun runPorts(const QStringList& args, const QString& linksFolder, const QStringList& env) {
    QProcess process;
    QStringList environment = QProcess::systemEnvironment() + env;
    environment << "ZARVEX_SERIAL_LINKS=" + linksFolder;
    process.setEnvironment(environment);
    process.start(ZARVEX_PATH, QStringList{"ports"} + args);
    process.waitForFinished(kProcessPatienceMs);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), QString::fromLocal8Bit(process.readAllStandardError())};
}

// Finds a port by device path; with no match the object is empty, which callers test with isEmpty.
QJsonObject portOf(const QJsonObject& document, const std::string& device) {
    for (const QJsonValue& port : document.value("ports").toArray())
        if (port.toObject().value("device").toString().toStdString() == device)
            return port.toObject();
    return {};
}

TEST(PortsListing, RealTerminalsWithTheirLinksComNumbersAndState) {
    QTemporaryDir links;
    ASSERT_TRUE(QDir(links.path()).mkpath("by-id") && QDir(links.path()).mkpath("by-path"));
    UnitProcess free({"--pty"});
    UnitProcess held({"--pty", "--loader-mode"});
    ASSERT_TRUE(free.started() && held.started());
    // The free unit is reached through a by-path link and the held one through a by-id link, as
    // udev lays them out.
    const QString byPath = links.filePath("by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");
    const QString byId = links.filePath("by-id/usb-Zarvex_Test_Unit_ZT0001-if00-port0");
    ASSERT_TRUE(QFile::link(QString::fromStdString(free.where()), byPath));
    ASSERT_TRUE(QFile::link(QString::fromStdString(held.where()), byId));
    // The test keeps the held unit's terminal open for the whole test, so the listing must call it
    // busy and the probe must leave it alone.
    QSerialPort holder(QString::fromStdString(held.where()));
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite)) << "the test holds one port";
    // COM3 names the free unit's path directly, COM4 the by-id link, so the listing has to follow
    // the link to give the held unit its COM number.
    const QStringList env = ComMapping::environment({{3, free.where()}, {4, byId.toStdString()}});

    const PortsRun listed = runPorts({"--json"}, links.path(), env);
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QJsonObject document = QJsonDocument::fromJson(listed.out).object();
    const QJsonObject a = portOf(document, free.where());
    ASSERT_FALSE(a.isEmpty()) << listed.out.toStdString();
    EXPECT_EQ(a.value("by_path").toArray(), QJsonArray{byPath});
    EXPECT_EQ(a.value("com").toInt(), 3);
    EXPECT_EQ(a.value("com_variable").toString(), "ZARVEX_COM3");
    EXPECT_FALSE(a.value("busy").toBool());
    EXPECT_TRUE(a.value("probe").isNull());
    const QJsonObject b = portOf(document, held.where());
    EXPECT_EQ(b.value("by_id").toArray(), QJsonArray{byId});
    EXPECT_EQ(b.value("com").toInt(), 4) << "COM4 is mapped through the by-id link";
    EXPECT_TRUE(b.value("busy").toBool());
    // The unit records each line it receives; with no line recorded, the plain listing wrote
    // nothing to the port.
    EXPECT_TRUE(free.events("line").empty()) << "without --probe nothing is written";

    // The probe asks only the free port; the unit answers with its normal prompt.
    const PortsRun probed = runPorts({"--json", "--probe"}, links.path(), env);
    ASSERT_EQ(probed.exitCode, 0) << probed.err.toStdString();
    const QJsonObject probedDocument = QJsonDocument::fromJson(probed.out).object();
    const QJsonObject answer = portOf(probedDocument, free.where()).value("probe").toObject();
    EXPECT_TRUE(answer.value("answered").toBool());
    // The real unit's prompt, unlike the '>' made up in the JSON test above.
    EXPECT_EQ(answer.value("prompt").toString(), "#");
    EXPECT_TRUE(portOf(probedDocument, held.where()).value("probe").isNull());

    // A usb: mapping finds its device by location; the table names it.
    const PortsRun table = runPorts(
        {}, links.path(), ComMapping::environment({{7, "usb:location=pci-0000:00:14.0-usb-0:2:1.0-port0"}}));
    ASSERT_EQ(table.exitCode, 0);
    EXPECT_TRUE(table.out.contains(QByteArray::fromStdString(free.where() + "  COM7 (ZARVEX_COM7)  free")))
        << table.out.toStdString();
    EXPECT_TRUE(table.out.contains("by-path  " + byPath.toUtf8()));

    // --colour ends with exit status 2, run with no COM mappings.
    EXPECT_EQ(runPorts({"--colour"}, links.path(), {}).exitCode, 2);
}

} // namespace
