// The form upload against a real local server that records every request byte for byte: the
// body's announced length, the parts and their encodings, authentication rounds, redirects, a
// dropped connection, certificates, and a proxy that wants a password.

#include "LocalServer.h"
#include "support/ShellRecorder.h"
#include "support/TempDir.h"

#include "crash/core/report/ReportServices.h"
#include "crash/core/settings/CrashSettings.h"
#include "crash/send/http/HttpUpload.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

using namespace crash::http;

namespace {

const QString kServer = QStringLiteral(HTTP_TEST_DIR "/http_test_server.py");

struct Recorded
{
    QByteArray head;
    QByteArray body;
    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n'))
            if (line.toLower().startsWith(name.toLower() + ":"))
                return line.mid(name.size() + 1).trimmed();
        return {};
    }
};

std::vector<Recorded> ReadRecorded(const QString& folder)
{
    std::vector<Recorded> out;
    QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.req")}, QDir::Files, QDir::Name)) {
        const QByteArray all = testsupport::ReadAll(dir.filePath(name));
        const int split = all.indexOf("\r\n\r\n");
        out.push_back({all.left(split), all.mid(split + 4)});
    }
    return out;
}

class ProgressRecorder : public crash::ProgressAlert
{
public:
    void addStep(const QString&, qint64) override { ++steps; }
    void clearSteps() override { steps = 0; }
    void show(bool) override {}
    void close() override {}
    void setCurrentStep(int s) override
    {
        if (s != step)
            position = 0;
        step = s;
    }
    void stepDone() override { ++step; }
    void setStepPosition(int p) override
    {
        positions.push_back({step, p});
        position = p;
    }
    int currentStep() const override { return step; }
    int stepPosition() const override { return position; }

    int steps = 0, step = 0, position = 0;
    std::vector<std::pair<int, int>> positions;
};

class HttpUploadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("http_proxy", "");
        qputenv("HTTP_PROXY", "");
        qunsetenv("SSL_CERT_FILE");
        TWinHttp::setBrowserOpener([this](const QString& url) { opened << url; });
    }
    void TearDown() override { TWinHttp::setBrowserOpener({}); }

    std::unique_ptr<testsupport::LocalServer> start(const QStringList& extra)
    {
        auto server = std::make_unique<testsupport::LocalServer>(
            QStringLiteral("/usr/bin/python3"),
            QStringList{kServer, QStringLiteral("--record"), records.path()} + extra);
        EXPECT_TRUE(server->ready()) << server->errors().toStdString();
        return server;
    }

    HttpTarget target(int port, const QString& path = QStringLiteral("/upload.php")) const
    {
        HttpTarget t;
        t.server = QStringLiteral("127.0.0.1") + path;
        t.port = port;
        return t;
    }

    // A self-signed certificate for 127.0.0.1, made with openssl.
    QString makeCertificate()
    {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                       QStringLiteral("-keyout"), work.file(QStringLiteral("key.pem")),
                       QStringLiteral("-out"), work.file(QStringLiteral("cert.pem"))});
        EXPECT_TRUE(openssl.waitForFinished(60000));
        EXPECT_EQ(openssl.exitCode(), 0);
        return work.file(QStringLiteral("cert.pem"));
    }

    testsupport::TempDir records;
    testsupport::TempDir work;
    QStringList opened;
};

QByteArray RandomBytes(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (char& c : data)
        c = char(generator.bounded(256));
    return data;
}

// The parts of a multipart body, each as (head, content).
std::vector<std::pair<QByteArray, QByteArray>> Parts(const QByteArray& body)
{
    std::vector<std::pair<QByteArray, QByteArray>> out;
    // The body opens with its first delimiter line.
    const QByteArray delimiter = body.left(body.indexOf("\r\n", 2));
    int at = body.indexOf(delimiter);
    while (at >= 0) {
        const int start = at + delimiter.size();
        if (body.mid(start, 2) == "--")
            break;
        const int next = body.indexOf(delimiter, start);
        const QByteArray part = body.mid(start + 2, next - start - 2);
        const int split = part.indexOf("\r\n\r\n");
        out.push_back({part.left(split), part.mid(split + 4)});
        at = next;
    }
    return out;
}

} // namespace

TEST_F(HttpUploadTest, FormUploadSendsFieldsAndFilesExactlyAsAnnounced)
{
    const auto server = start({});
    const QByteArray report = "date/time : 2026-12-07\r\nexception class : EAccessViolation\r\n";
    const QByteArray picture = RandomBytes(70000);
    UploadRequest request;
    request.from = QStringLiteral("anna@example.test");
    request.fields = {{QStringLiteral("plain"), QStringLiteral("caf\u00e9 au lait")},
                      {QStringLiteral("markup"), QStringLiteral("a <b> tag")},
                      {QStringLiteral("\u540d\u524d"), QStringLiteral("\u65e5\u672c")}};
    request.files = {
        {work.write(QStringLiteral("bugreport.txt"), report), QStringLiteral("bugreport.txt"),
         QStringLiteral("BugReport")},
        {work.write(QStringLiteral("shot.png"), picture), QStringLiteral("screenShot.png"),
         QStringLiteral("ScreenShot")},
        {work.file(QStringLiteral("missing.txt")), QStringLiteral("missing.txt"), QStringLiteral("Missing")}};

    TWinHttp http(target(server->port()));
    ASSERT_TRUE(CustomUpload(http, request)) << http.lastError().toStdString();
    EXPECT_EQ(http.responseText(), QStringLiteral("stored <ok> & \"done\""));

    const auto requests = ReadRecorded(records.path());
    ASSERT_EQ(requests.size(), 1u);
    const Recorded& r = requests[0];
    EXPECT_TRUE(r.head.startsWith("POST /upload.php HTTP/1.1"));
    EXPECT_EQ(r.header("Content-Length").toLongLong(), r.body.size());
    const QByteArray type = r.header("Content-Type");
    ASSERT_TRUE(type.startsWith("multipart/form-data; boundary=Trevasil_multipart_boundary_")) << type.data();
    const QByteArray boundary = type.mid(type.indexOf('=') + 1);
    EXPECT_EQ(boundary.size(), 28 + 32) << "a random part of 128 bits";
    EXPECT_TRUE(r.body.startsWith("\r\n--" + boundary + "\r\n"));
    EXPECT_EQ(r.header("From"), "<anna@example.test>");
    EXPECT_EQ(r.header("User-Agent"), "Halvorn/4.0");
    EXPECT_TRUE(r.body.endsWith("\r\n--" + boundary + "--\r\n"));

    const auto parts = Parts(r.body);
    ASSERT_EQ(parts.size(), 5u); // three fields, two files; the missing file is left out
    EXPECT_TRUE(parts[0].first.contains("charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 8bit"));
    EXPECT_EQ(parts[0].second, QStringLiteral("caf\u00e9 au lait").toLatin1());
    EXPECT_TRUE(parts[1].first.contains("charset=\"utf-8\"\r\nContent-Transfer-Encoding: base64"));
    EXPECT_EQ(QByteArray::fromBase64(parts[1].second), "a <b> tag");
    EXPECT_TRUE(parts[2].first.contains("name=\"=?UTF-8?B?" +
                                        QStringLiteral("\u540d\u524d").toUtf8().toBase64() + "?=\""));
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(parts[2].second)), QStringLiteral("\u65e5\u672c"));
    EXPECT_TRUE(parts[3].first.contains("name=\"BugReport\"; filename=\"bugreport.txt\""));
    EXPECT_EQ(parts[3].second, report);
    EXPECT_TRUE(parts[4].first.contains("Content-Type: application/octet-stream"));
    EXPECT_EQ(parts[4].second, picture);
}

TEST_F(HttpUploadTest, LargeFileGoesInPiecesWithProgressPerFile)
{
    const auto server = start({});
    const QByteArray big = RandomBytes(3 * 1024 * 1024 + 17);
    ProgressRecorder progress;
    progress.addStep(QStringLiteral("report"), 100);
    progress.addStep(QStringLiteral("archive"), 5000);
    UploadRequest request;
    request.files = {
        {work.write(QStringLiteral("a.txt"), "small"), QStringLiteral("a.txt"), QStringLiteral("A")},
        {work.write(QStringLiteral("big.bin"), big), QStringLiteral("big.bin"), QStringLiteral("B")}};
    request.progress = &progress;

    TWinHttp http(target(server->port()));
    ASSERT_TRUE(CustomUpload(http, request));
    const auto requests = ReadRecorded(records.path());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Parts(requests[0].body).at(1).second, big);

    // At most 2048 bytes a piece: the big file alone reports at least size/2048 positions.
    int bigSteps = 0, last = -1;
    for (const auto& [step, position] : progress.positions) {
        if (step != 1)
            continue;
        ++bigSteps;
        EXPECT_GE(position, last);
        last = position;
    }
    EXPECT_GE(bigSteps, big.size() / 2048);
    EXPECT_EQ(last, 1000);
}

TEST_F(HttpUploadTest, LineBreaksInAHeaderValueAddNoHeader)
{
    const auto server = start({});
    UploadRequest request;
    request.from = QStringLiteral("anna@example.test>\r\nX-Injected: yes\nX-Other: <");
    TWinHttp http(target(server->port()));
    ASSERT_TRUE(CustomUpload(http, request)) << http.lastError().toStdString();
    const auto requests = ReadRecorded(records.path());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("X-Injected"), QByteArray());
    EXPECT_TRUE(requests[0].header("From").startsWith("<anna@example.test>"))
        << requests[0].head.toStdString();
}

TEST_F(HttpUploadTest, SchemeInServerIsDroppedAndHttpSslAloneDecides)
{
    const QString cert = makeCertificate();
    {
        const auto plain = start({});
        HttpTarget t = target(plain->port());
        t.server = QStringLiteral("https://127.0.0.1/bugs/upload.php");
        TWinHttp http(t);
        ASSERT_TRUE(CustomUpload(http, {})) << http.lastError().toStdString();
        EXPECT_TRUE(ReadRecorded(records.path()).at(0).head.startsWith("POST /bugs/upload.php "));
    }
    const auto secure = start(
        {QStringLiteral("--cert"), cert, QStringLiteral("--key"), work.file(QStringLiteral("key.pem"))});
    HttpTarget t = target(secure->port());
    t.server = QStringLiteral("http://127.0.0.1/secure/");
    t.secure = true;
    {
        TWinHttp http(t); // a certificate nobody vouches for is refused
        EXPECT_FALSE(CustomUpload(http, {}));
        EXPECT_FALSE(http.lastError().isEmpty());
    }
    qputenv("SSL_CERT_FILE", cert.toLocal8Bit());
    TWinHttp http(t);
    EXPECT_TRUE(CustomUpload(http, {})) << http.lastError().toStdString();
    EXPECT_TRUE(ReadRecorded(records.path()).back().head.startsWith("POST /secure HTTP/1.1"));
}

TEST_F(HttpUploadTest, AuthenticationRoundsUseTheOfferedScheme)
{
    {
        const auto server = start({QStringLiteral("--mode"), QStringLiteral("basic")});
        HttpTarget t = target(server->port());
        TWinHttp withoutAccount(t);
        EXPECT_FALSE(CustomUpload(withoutAccount, {}));
        EXPECT_EQ(withoutAccount.status(), 401);

        t.web = {QStringLiteral("user"), QStringLiteral("secret")};
        TWinHttp http(t);
        ASSERT_TRUE(CustomUpload(http, {}));
        const auto requests = ReadRecorded(records.path());
        ASSERT_EQ(requests.size(), 3u); // one refused without account, then one refusal and one retry
        EXPECT_TRUE(requests[1].header("Authorization").isEmpty());
        EXPECT_EQ(requests[2].header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
        EXPECT_EQ(requests[2].header("Content-Length").toLongLong(), requests[2].body.size());
    }
    const auto digest = start({QStringLiteral("--mode"), QStringLiteral("digest")});
    HttpTarget t = target(digest->port());
    t.web = {QStringLiteral("user"), QStringLiteral("wrong")};
    TWinHttp refused(t);
    EXPECT_FALSE(CustomUpload(refused, {}));
    t.web = {QStringLiteral("user"), QStringLiteral("secret")};
    TWinHttp http(t);
    UploadRequest request;
    request.files = {{work.write(QStringLiteral("r.txt"), "report"), QStringLiteral("r.txt"),
                      QStringLiteral("BugReport")}};
    EXPECT_TRUE(CustomUpload(http, request)) << http.lastError().toStdString();
    EXPECT_TRUE(ReadRecorded(records.path()).back().header("Authorization").startsWith("Digest "));
}

TEST_F(HttpUploadTest, RedirectCountsAsDeliveredAndOnlyWebAddressesAreOpened)
{
    {
        const auto server =
            start({QStringLiteral("--mode"), QStringLiteral("redirect"), QStringLiteral("--location"),
                   QStringLiteral("https://bugs.example.test/thanks?id=7")});
        TWinHttp http(target(server->port()));
        EXPECT_TRUE(CustomUpload(http, {}));
        EXPECT_EQ(http.location(), QStringLiteral("https://bugs.example.test/thanks?id=7"));
    }
    const auto server = start({QStringLiteral("--mode"), QStringLiteral("redirect"),
                               QStringLiteral("--location"), QStringLiteral("file:///bin/sh")});
    TWinHttp http(target(server->port()));
    EXPECT_TRUE(CustomUpload(http, {}));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://bugs.example.test/thanks?id=7")});
}

TEST_F(HttpUploadTest, RedirectToAProgramOrALocalPathStartsNothingThroughThePrefix)
{
    TWinHttp::setBrowserOpener({}); // the product's way: through the shell stand-ins
    testsupport::ShellRecorder shell;
    const auto server = start({QStringLiteral("--mode"), QStringLiteral("redirect")});
    const QStringList locations{QStringLiteral("http://a/../../../../tmp/evil.exe"),
                                QStringLiteral("HTTP://a/evil.EXE"),
                                QStringLiteral("/tmp/evil.exe"),
                                QStringLiteral("../../evil.exe"),
                                QStringLiteral("evil.exe"),
                                QStringLiteral("file:///tmp/evil.exe"),
                                QStringLiteral("C:\\windows\\evil.exe"),
                                QStringLiteral("//a/evil.exe"),
                                QStringLiteral("http:/evil.exe")};
    for (const QString& location : locations) {
        TWinHttp http(target(server->port(), QStringLiteral("/r?") + QUrl::toPercentEncoding(location)));
        EXPECT_TRUE(CustomUpload(http, {})) << http.lastError().toStdString();
        EXPECT_EQ(http.location(), location);
    }
    EXPECT_EQ(shell.startedTargets(), QStringList()) << "nothing goes through the prefix's loader";
    EXPECT_EQ(shell.webAddresses(), (QStringList{QStringLiteral("http://a/../../../../tmp/evil.exe"),
                                                 QStringLiteral("http://a/evil.EXE")}))
        << "only absolute web addresses reach the URL opener";
}

TEST_F(HttpUploadTest, EndlessAnswerIsCutAtTheLimitWithAClearError)
{
    {
        const auto server = start({QStringLiteral("--mode"), QStringLiteral("endless-body")});
        TWinHttp http(target(server->port()));
        EXPECT_FALSE(CustomUpload(http, {}));
        EXPECT_EQ(http.lastError(),
                  QStringLiteral("the server's answer is larger than 1024 KiB; it was cut off"));
        EXPECT_LE(http.responseBytes().size(), HttpAnswerReader::DefaultLimit) << "memory stays bounded";
    }
    // An endless head meets the HTTP library's own bound on heads first.
    const auto server = start({QStringLiteral("--mode"), QStringLiteral("endless-head")});
    TWinHttp http(target(server->port()));
    EXPECT_FALSE(CustomUpload(http, {}));
    EXPECT_TRUE(http.lastError().startsWith(QStringLiteral("the server's answer ")))
        << http.lastError().toStdString();
}

TEST_F(HttpUploadTest, SlowDripEndsAtTheAnswerTimeLimitWithAClearError)
{
    const auto server = start({QStringLiteral("--mode"), QStringLiteral("drip")});
    HttpTarget t = target(server->port());
    t.answerSecondsLimit = 2; // the server would take 20
    TWinHttp http(t);
    EXPECT_FALSE(CustomUpload(http, {}));
    EXPECT_EQ(http.lastError(), QStringLiteral("the server did not finish its answer within 2 seconds"));
}

TEST_F(HttpUploadTest, AnswerBrokenOffAfterItsStatusIsNoDelivery)
{
    const auto server = start({QStringLiteral("--mode"), QStringLiteral("cut")});
    TWinHttp http(target(server->port()));
    EXPECT_FALSE(CustomUpload(http, {}));
    EXPECT_EQ(http.status(), 200);
    EXPECT_TRUE(http.lastError().startsWith(QStringLiteral("the server's answer broke off: ")))
        << http.lastError().toStdString();
}

TEST_F(HttpUploadTest, ConnectionDroppedMidBodyFails)
{
    const auto server = start({QStringLiteral("--mode"), QStringLiteral("drop")});
    UploadRequest request;
    request.files = {{work.write(QStringLiteral("big.bin"), RandomBytes(2 * 1024 * 1024)),
                      QStringLiteral("big.bin"), QStringLiteral("B")}};
    TWinHttp http(target(server->port()));
    EXPECT_FALSE(CustomUpload(http, request));
    EXPECT_FALSE(LastHttpError().isEmpty());
}

TEST_F(HttpUploadTest, ProxyFoundAfterTheFirstFailureAndItsPasswordIsUsed)
{
    // The server answers only what comes through the proxy (which connects out from 127.0.0.7), so
    // the first, direct try fails and the environment's proxy is looked up.
    const auto server = start({QStringLiteral("--mode"), QStringLiteral("only-from"),
                               QStringLiteral("--peer"), QStringLiteral("127.0.0.7")});
    QProcess freePort;
    freePort.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), QStringLiteral("import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); "
                                              "print(s.getsockname()[1])")});
    ASSERT_TRUE(freePort.waitForFinished(10000));
    const int proxyPort = freePort.readAllStandardOutput().trimmed().toInt();
    ASSERT_GT(proxyPort, 0);
    const QString config =
        work.write(QStringLiteral("tinyproxy.conf"),
                   QStringLiteral("Port %1\nListen 127.0.0.1\nBind 127.0.0.7\nTimeout 30\n"
                                  "MaxClients 10\nAllow 127.0.0.1\nBasicAuth proxyuser proxypw\n"
                                  "LogLevel Critical\n")
                       .arg(proxyPort)
                       .toUtf8());
    QProcess proxy;
    proxy.start(QStringLiteral("/usr/bin/tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), config});
    ASSERT_TRUE(proxy.waitForStarted(5000));
    QProcess probe; // wait (bounded) until the proxy listens
    for (int i = 0; i < 50; ++i) {
        probe.start(QStringLiteral("bash"),
                    {QStringLiteral("-c"), QStringLiteral("exec 3<>/dev/tcp/127.0.0.1/%1").arg(proxyPort)});
        probe.waitForFinished(2000);
        if (probe.exitCode() == 0)
            break;
        QThread::msleep(100);
    }
    qputenv("http_proxy", QStringLiteral("http://proxyuser:proxypw@127.0.0.1:%1").arg(proxyPort).toUtf8());

    UploadRequest request;
    // Larger than the socket buffers: the proxy answers the first try with its challenge and closes
    // while that try would still be sending (which lost the challenge in about one run of ten).
    request.files = {{work.write(QStringLiteral("r.txt"), "through the proxy"), QStringLiteral("r.txt"),
                      QStringLiteral("BugReport")},
                     {work.write(QStringLiteral("big.bin"), RandomBytes(4 * 1024 * 1024)),
                      QStringLiteral("big.bin"), QStringLiteral("Big")}};
    TWinHttp http(target(server->port()));
    const bool delivered = CustomUpload(http, request);
    proxy.kill();
    proxy.waitForFinished(5000);
    ASSERT_TRUE(delivered) << http.lastError().toStdString();
    const auto requests = ReadRecorded(records.path());
    ASSERT_EQ(requests.size(), 1u); // only the proxied request reached the server
    EXPECT_EQ(Parts(requests[0].body).at(0).second, "through the proxy");
}

TEST(HttpAnswerTest, EntitiesAreDecodedOnceAndSchemesChosenByStrength)
{
    EXPECT_EQ(DecodeEntities(QStringLiteral("&amp;lt; &lt;a&gt; &quot;&apos; &unknown; &")),
              QStringLiteral("&lt; <a> \"' &unknown; &"));
    EXPECT_EQ(ChooseAuthScheme({"Basic realm=\"x\"", "Digest realm=\"x\", nonce=\"1\""}),
              ChooseAuthScheme({"Digest nonce=1"}));
    EXPECT_EQ(ChooseAuthScheme({"Bearer", "Passport1.4 x"}), 0);
    EXPECT_NE(ChooseAuthScheme({"NTLM", "Basic"}), ChooseAuthScheme({"Basic"}));
}

TEST(HttpAnswerTest, HeadKeepsTheLatestAnswersValuesWithinTheLimit)
{
    HttpAnswerReader answer(200);
    const QByteArrayList head{"HTTP/1.1 100 Continue\r\n",
                              "HTTP/1.1 401 Unauthorized\r\n",
                              "WWW-Authenticate: Basic realm=\"a\"\r\n",
                              "HTTP/1.1 302 Found\r\n",
                              "location :  http://a/b \r\n",
                              "Proxy-Authenticate: NTLM\r\n",
                              "no colon here\r\n"};
    qint64 used = 0;
    for (const QByteArray& line : head) {
        EXPECT_TRUE(answer.addHeadLine(line));
        used += line.size();
    }
    EXPECT_EQ(answer.finalHeads(), 2) << "the interim head does not count";
    EXPECT_EQ(answer.serverChallenges(), QList<QByteArray>()) << "from the earlier answer";
    EXPECT_EQ(answer.proxyChallenges(), QList<QByteArray>{"NTLM"});
    EXPECT_EQ(answer.location(), QStringLiteral("http://a/b"));

    EXPECT_TRUE(answer.addBody(QByteArray(200 - used, 'b'))) << "exactly the limit is fine";
    EXPECT_FALSE(answer.addBody("c"));
    EXPECT_TRUE(answer.tooLarge());
    EXPECT_FALSE(answer.addHeadLine("")) << "and stays past it";
    EXPECT_EQ(answer.body(), QByteArray(200 - used, 'b'));
}
