/*
 * Tests of the update path: version parsing and comparison, accepted servers, the published
 * SHA-256 digest format, and InstallDownloaded's file swap, then whole downloads against a
 * LocalHttpServer through UpdateDownload and THttpQueryThread. The pure helpers are checked with
 * case tables. The networked tests start a thread or download, then wait for a flag set from a
 * finished signal. A program folder holds the program, its .old copy and the downloaded .new file,
 * and every failing case checks that the program's bytes are unchanged.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QTcpServer>
#include <QTemporaryDir>

#include "app/core/TApplicationUpdate.h"
#include "app/core/THttpQueryThread.h"
#include "app/core/UpdateDownload.h"
#include "app/gui/DownloadProgressBar.h"
#include "tests/app/EventWait.h"
#include "tests/app/LocalHttpServer.h"
#include "tests/app/TestFiles.h"

namespace {

// Lower-case hex SHA-256, the same form ParseDigest hands back.
QByteArray sha256Hex(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Server paths of the program and of its digest; the download tests route both and check the order
// in which they were requested.
const QByteArray kExe = "/services/update/Orvel_Kastra.exe";
const QByteArray kDigest = "/services/update/Orvel_Kastra.exe.sha256";

}  // namespace

TEST(TApplicationUpdate, ShortVersionComparison) {
    EXPECT_EQ(TApplicationUpdate::ShortVersionOf("2.0.0.22"), "2.22");
    EXPECT_EQ(TApplicationUpdate::ShortVersionOf("2.0.22"), "");
    EXPECT_EQ(TApplicationUpdate::ShortVersionOf(""), "");

    struct Case {
        const char* current;
        const char* online;
        bool offered;
    };
    // An update is offered only when online is strictly newer, comparing major and then minor as
    // numbers: 2.9 to 2.10 is offered even though "10" sorts before "9" as text. Surrounding
    // whitespace is ignored. A missing part, a non-digit, a sign, an inner space, a third part, an
    // empty side or a number too large to parse are all refused.
    const Case cases[] = {
        {"2.22", "2.23", true},
        {"2.22", " 2.22\r\n", false},
        {"2.22", "2.21", false},
        {"2.22", "3.0", true},
        {"3.0", "2.99", false},
        {"9.99", "10.0", true},
        {"2.22", "3", false},
        {"2.22", "3.", false},
        {"2.22", ".3", false},
        {"2.22", "2.x", false},
        {"1.2", "1.2.3", false},
        {"2.22", "", false},
        {"", "2.23", false},
        {"2.22", "+3.1", false},
        {"2.22", "3 .1", false},
        {"2.9", "2.10", true},
        {"2.22", "99999999999999999999999.0", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TApplicationUpdate::UpdateIsPossible(c.current, c.online), c.offered)
            << c.current << " -> " << c.online;
    }
}

TEST(TApplicationUpdate, OnlyHttpsServersOrTheLoopbackHost) {
    // Plain http passes only for the loopback host, by address or by name; an https URL without a
    // host is refused.
    const std::pair<const char*, bool> cases[] = {
        {"https://update.example.ro", true}, {"http://127.0.0.1:8080", true},
        {"http://localhost", true},          {"http://update.example.ro", false},
        {"ftp://update.example.ro", false},  {"https://", false},
    };
    for (const auto& [url, allowed] : cases) {
        EXPECT_EQ(TApplicationUpdate::IsAllowedServer(QUrl(url)), allowed) << url;
    }
    // A blank setting falls back to the default server.
    EXPECT_EQ(TApplicationUpdate::ServerFromSetting("  ").toString(),
              TApplicationUpdate::kDefaultServer);
    EXPECT_EQ(TApplicationUpdate::VersionQueryUrl(QUrl("https://h.ro/")).toString(),
              "https://h.ro/services/update/getversion.php?filename=Orvel_Kastra.exe");
    // A disallowed server yields no query thread at all, so the caller gets nullptr instead of a
    // request.
    EXPECT_EQ(TApplicationUpdate::NewVersionCheck(QUrl("http://update.example.ro")), nullptr);
}

TEST(TApplicationUpdate, PublishedDigestText) {
    // Valid text is 64 hex digits in either case, optionally followed by whitespace and the file
    // name; the parsed digest is always the lower-case form.
    const QString hex(64, u'a');
    const std::pair<QString, bool> cases[] = {
        {hex, true},           {hex.toUpper() + "  Orvel_Kastra.exe\n", true},
        {hex.left(63), false}, {hex.left(63) + "g", false},
        {"", false},           {"<html>not found</html>", false},
    };
    for (const auto& [text, valid] : cases) {
        QString digest;
        EXPECT_EQ(TApplicationUpdate::ParseDigest(text, digest), valid) << text.toStdString();
        if (valid) {
            EXPECT_EQ(digest, hex);
        }
    }
}

TEST(TApplicationUpdate, InstallSwapsOnlyAVerifiedDownload) {
    const QByteArray newExe = "new program";
    struct Case {
        const char* name;
        bool downloadOk;
        bool newFilePresent;
        QByteArray digest;
        bool installed;
        const char* errorStart;
    };
    // Each case starts from the program and an older .old copy, and only the verified case may
    // touch them; the failing cases are told apart by the start of the error. When the download
    // itself failed, the HTTP text passed in becomes the error even though the digest matches.
    const Case cases[] = {
        {"verified", true, true, sha256Hex(newExe), true, ""},
        {"digest differs", true, true, sha256Hex("other"), false, "Update refused: "},
        {"no digest", true, true, {}, false, "Update refused: "},
        {"file missing", true, false, sha256Hex(newExe), false, "File downloaded but "},
        {"download failed", false, true, sha256Hex(newExe), false, "Response CODE: 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QDir folder(dir.path());
        writeFile(folder.filePath("Orvel_Kastra"), "old program");
        writeFile(folder.filePath("Orvel_Kastra.old"), "older program");
        if (c.newFilePresent) {
            writeFile(folder.filePath("Orvel_Kastra.new"), newExe);
        }
        const TSimpleOpResult r = TApplicationUpdate::InstallDownloaded(
            dir.path(), "Orvel_Kastra", QString::fromLatin1(c.digest), c.downloadOk,
            "Response CODE: 404\r\nResponse->Text: no such file");
        EXPECT_EQ(r.Success, c.installed);
        if (c.installed) {
            EXPECT_TRUE(r.ErrorMessage.isEmpty());
            EXPECT_EQ(readFile(folder.filePath("Orvel_Kastra")), newExe);
            // The swap keeps the replaced program as .old, overwriting the older copy, and removes
            // .new.
            EXPECT_EQ(readFile(folder.filePath("Orvel_Kastra.old")), "old program");
            EXPECT_FALSE(folder.exists("Orvel_Kastra.new"));
            // The installed file must be left executable.
            EXPECT_TRUE(QFileInfo(folder.filePath("Orvel_Kastra")).isExecutable());
        } else {
            EXPECT_TRUE(r.ErrorMessage.startsWith(c.errorStart)) << r.ErrorMessage.toStdString();
            EXPECT_EQ(readFile(folder.filePath("Orvel_Kastra")), "old program");
        }
    }
}

TEST(TApplicationUpdate, VersionCheckOverHttp) {
    LocalHttpServer server;
    server.routes["/services/update/getversion.php?filename=Orvel_Kastra.exe"] = {200, " 2.23\r\n"};
    THttpQueryThread* check = TApplicationUpdate::NewVersionCheck(server.base());
    ASSERT_NE(check, nullptr);
    QString offer;
    bool done = false;
    // The handler runs on finished, in check's own context, so it reads the result while the
    // thread object still exists and only then schedules its deletion.
    QObject::connect(check, &QThread::finished, check, [&] {
        offer = TApplicationUpdate::OfferFromVersionCheck(*check, "2.22");
        check->deleteLater();
        done = true;
    });
    check->start();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // The online text " 2.23\r\n" is trimmed before it is compared and shown.
    EXPECT_EQ(offer, QStringLiteral("Update disponibil 2.22 → 2.23"));
}

namespace {

// One update attempt against the local server in a fresh program folder.
struct UpdateRun {
    // Members are built in order with the folder first, so the constructor can write the old
    // program into it.
    QTemporaryDir dir;
    LocalHttpServer server;
    QProgressBar bar;
    bool finished = false;
    bool ok = false;
    QString error;

    UpdateRun() { writeFile(QDir(dir.path()).filePath("Orvel_Kastra"), "old program"); }

    void run() {
        // The download lives only inside run(), so finished must be seen before it goes out of
        // scope; an ASSERT failure here returns only from run().
        UpdateDownload download(server.base(), dir.path(), "Orvel_Kastra");
        QObject::connect(&download, &UpdateDownload::downloadStarted,
                         [this](THttpQueryThread* t) { DownloadProgressBar::Attach(t, &bar); });
        QObject::connect(&download, &UpdateDownload::finished, [this](bool o, const QString& e) {
            finished = true;
            ok = o;
            error = e;
        });
        download.start();
        ASSERT_TRUE(waitUntil([this] { return finished; }));
    }
    QByteArray program() const { return readFile(QDir(dir.path()).filePath("Orvel_Kastra")); }
};

}  // namespace

TEST(UpdateDownload, VerifiedDownloadReplacesTheProgram) {
    UpdateRun u;
    const QByteArray newExe(70000, 'x');
    u.server.routes[kExe] = {200, newExe};
    u.server.routes[kDigest] = {200, sha256Hex(newExe) + "  Orvel_Kastra.exe\n"};
    u.run();
    EXPECT_TRUE(u.ok) << u.error.toStdString();
    EXPECT_EQ(u.program(), newExe);
    // Both the maximum and the value of the bar end at the byte count, showing that progress
    // followed the whole body.
    EXPECT_EQ(u.bar.maximum(), newExe.size());
    EXPECT_EQ(u.bar.value(), newExe.size());
    // The digest is fetched before the program itself.
    EXPECT_EQ(u.server.requested, (QStringList{kDigest, kExe}));
}

TEST(UpdateDownload, RefusedWithoutAMatchingPublishedDigest) {
    const QByteArray newExe = "new program";
    // A missing, a mismatched and an unparsable digest must all give the same refusal, with the
    // program untouched and no .new file left behind.
    const std::pair<const char*, LocalHttpServer::Answer> digests[] = {
        {"not published", {404, "no such file"}},
        {"different", {200, sha256Hex("something else")}},
        {"malformed", {200, "<html></html>"}},
    };
    for (const auto& [name, digest] : digests) {
        SCOPED_TRACE(name);
        UpdateRun u;
        u.server.routes[kExe] = {200, newExe};
        u.server.routes[kDigest] = digest;
        u.run();
        EXPECT_FALSE(u.ok);
        EXPECT_TRUE(u.error.startsWith("Update refused: ")) << u.error.toStdString();
        EXPECT_EQ(u.program(), "old program");
        EXPECT_FALSE(QDir(u.dir.path()).exists("Orvel_Kastra.new"));
    }
}

TEST(UpdateDownload, HttpErrorLeavesTheProgramAlone) {
    UpdateRun u;
    // Only the digest is routed, so the program's request fails, and the expected error begins
    // with that failure's code and text.
    u.server.routes[kDigest] = {200, sha256Hex("new program")};
    u.run();
    EXPECT_FALSE(u.ok);
    EXPECT_TRUE(u.error.startsWith("Response CODE: 404\r\nResponse->Text: no such file"))
        << u.error.toStdString();
    EXPECT_EQ(u.program(), "old program");
}

TEST(THttpQueryThread, BodyOverTheLimitFails) {
    LocalHttpServer server;
    server.routes["/big"] = {200, QByteArray(5000, 'x')};
    // 7 must come back unchanged from ExtraParam1; the body limit is set before start.
    THttpQueryThread query(server.base().toString() + "/big", 7, false);
    query.SetMaxBodyBytes(4096);
    query.start();
    ASSERT_TRUE(waitUntil([&] { return query.isFinished(); }));
    EXPECT_FALSE(query.Ok());
    // The status line still reads 200 because the failure comes from the size check of 5000 bytes
    // against 4096, not from the server.
    EXPECT_EQ(query.ErrorMessage(),
              "Response CODE: 200\r\nResponse->Text: Response larger than 4096 bytes");
    EXPECT_EQ(query.ExtraParam1(), 7);
}

TEST(THttpQueryThread, InterruptionAbandonsARequestTheServerNeverAnswers) {
    // A server that takes the connection and stays silent.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    THttpQueryThread query(QStringLiteral("http://127.0.0.1:%1/v").arg(silent.serverPort()), 0,
                           false);
    // A read timeout of 600000 ms keeps the timeout from ending the request, so only the
    // interruption can end it.
    query.SetReadTimeout(600000);
    query.start();
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    query.requestInterruption();
    // A bounded wait: the query must notice the interruption long before its read timeout.
    ASSERT_TRUE(query.wait(20000));
    EXPECT_FALSE(query.Ok());
    // Code 0 means no HTTP response was ever received.
    EXPECT_TRUE(query.ErrorMessage().startsWith("Response CODE: 0\r\n"))
        << query.ErrorMessage().toStdString();
}
