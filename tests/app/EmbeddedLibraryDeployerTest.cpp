/*
 * Drives EmbeddedLibraryDeployer against throwaway folders. It copies the DLL_kastra resource into
 * a program folder as libKastra.so only when the file there is missing or differs, and logs one
 * line per outcome. It removes copies left by an interrupted start, and a failed move or a missing
 * resource only adds log lines. The last two tests run AppStartup::Prepare, which deploys and then
 * loads the library; the process-wide KastraLibrary binding is cleared first and put back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/core/AppStartup.h"
#include "app/core/EmbeddedLibraryDeployer.h"
#include "app/core/KastraLibrary.h"
#include "app/core/SingleInstance.h"
#include "tests/app/TestFiles.h"

namespace {

// The embedded resources in a folder of their own, a program folder, and the
// deployer's log.
struct DeployFixture {
    QTemporaryDir resources;
    QTemporaryDir program;
    QStringList log;
    // Declared after resources because members are built in declaration order and the deployer
    // reads resources.path() when it is constructed; the lambda appends each log line to log.
    EmbeddedLibraryDeployer deployer{resources.path(), [this](const QString& l) { log << l; }};

    QString target() const { return QDir(program.path()).filePath("libKastra.so"); }
    QStringList programFiles() const {
        return QDir(program.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    }
};

}  // namespace

TEST(EmbeddedLibraryDeployer, WritesOnlyWhatIsMissingOrDifferent) {
    const QByteArray embedded("library v2 \x01\x02", 13);
    struct Case {
        const char* name;
        bool present;
        QByteArray onDisk;
        const char* logPrefix;
    };
    // The one-byte case keeps the length at 13, so only the content tells the files apart; the
    // empty case has a file present that must still be replaced.
    const Case cases[] = {
        {"missing", false, {}, "Deployed: "},
        {"identical", true, embedded, "Up-to-date: "},
        {"one byte differs", true, QByteArray("library v3 \x01\x02", 13), "Deployed: "},
        {"empty", true, QByteArray(), "Deployed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeployFixture f;
        writeFile(QDir(f.resources.path()).filePath("DLL_kastra"), embedded);
        if (c.present) {
            writeFile(f.target(), c.onDisk);
        }
        // In the missing case there is no file yet; the timestamp is compared only in the
        // up-to-date case.
        const QDateTime before = QFileInfo(f.target()).lastModified();

        f.deployer.DeployEmbeddedDlls(f.program.path());

        EXPECT_EQ(readFile(f.target()), embedded);
        EXPECT_EQ(f.log, QStringList{c.logPrefix + f.target()});
        EXPECT_EQ(f.programFiles(), QStringList{"libKastra.so"});  // no temporary file left
        // An up-to-date file is not rewritten, so its modification time stays as it was.
        if (QString(c.logPrefix).startsWith("Up-to-date")) {
            EXPECT_EQ(QFileInfo(f.target()).lastModified(), before);
        }
    }
}

TEST(EmbeddedLibraryDeployer, DigestIsShaTwoFiftySixAndLeavesTheStreamAtTheStart) {
    QTemporaryDir dir;
    const QString path = dir.filePath("abc");
    writeFile(path, "abc");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    file.seek(2);
    // Although the stream stands at 2, the expected value covers the whole three-byte file, so the
    // digest reads from the start and leaves the position at 0 afterwards.
    EXPECT_EQ(EmbeddedLibraryDeployer::StreamDigestHex(file),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(file.pos(), 0);
}

TEST(EmbeddedLibraryDeployer, FailedRenameIsLoggedAndCleanedUp) {
    DeployFixture f;
    writeFile(QDir(f.resources.path()).filePath("DLL_kastra"), "library");
    // A folder in the library's place: it cannot be read as a file, so it
    // counts as different, and nothing can be renamed over it.
    ASSERT_TRUE(QDir(f.program.path()).mkdir("libKastra.so"));

    f.deployer.DeployEmbeddedDlls(f.program.path());

    // A failed move gives two lines: first the errno detail, then the summary line for that
    // target.
    ASSERT_EQ(f.log.size(), 2);
    EXPECT_TRUE(f.log[0].startsWith("Deploy failed: " + f.target() + " (errno "));
    EXPECT_EQ(f.log[1], "Failed deploy: " + f.target());
    // Only the folder remains, so the temporary copy was removed after the move failed.
    EXPECT_EQ(f.programFiles(), QStringList{"libKastra.so"});
}

// A start killed between writing the copy and moving it into place left it
// behind: the next start removes such copies, and nothing else.
TEST(EmbeddedLibraryDeployer, CopiesLeftByAnInterruptedStartAreRemoved) {
    DeployFixture f;
    writeFile(QDir(f.resources.path()).filePath("DLL_kastra"), "library");
    writeFile(f.target(), "library");
    // A name is removed when it is the library's name, then a run of hex digits of any length,
    // then .tmp; a non-hex middle, a further suffix or another base name keeps the file.
    const QStringList leftovers = {"libKastra.so.0001A2B3.tmp", "libKastra.so.FFFFFFFFFF.tmp"};
    const QStringList kept = {"libKastra.so.notes.tmp", "libKastra.so.0001A2B3.tmp.keep",
                              "other.so.0001A2B3.tmp"};
    for (const QString& name : leftovers + kept) {
        writeFile(QDir(f.program.path()).filePath(name), "x");
    }

    f.deployer.DeployEmbeddedDlls(f.program.path());

    QStringList expected = kept;
    expected << "libKastra.so";
    expected.sort();
    EXPECT_EQ(f.programFiles(), expected);
    EXPECT_EQ(f.log.size(), 3) << f.log.join("\n").toStdString();
}

TEST(EmbeddedLibraryDeployer, MissingResourceIsLoggedAndStartUpGoesOn) {
    DeployFixture f;
    // No resource was written, so the deploy logs one error line and returns instead of throwing.
    f.deployer.DeployEmbeddedDlls(f.program.path());
    ASSERT_EQ(f.log.size(), 1);
    EXPECT_TRUE(f.log[0].startsWith("Deploy error for " + f.target() + ": Resource not found"));
}

TEST(AppStartup, UnwritableProgramFolderEndsInTheLoadError) {
    DeployFixture f;
    writeFile(QDir(f.resources.path()).filePath("DLL_kastra"), "library");
    const QString folder = QDir(f.program.path()).filePath("gone");  // nothing can be written
    QTemporaryDir locks;
    SingleInstance instance(locks.path());
    QString error;
    // Clears the global binding and keeps the old one, which is reinstalled at the end so later
    // tests see it unchanged.
    const auto previous = KastraLibrary::install(nullptr);

    EXPECT_EQ(AppStartup::Prepare(instance, locks.filePath("restore"), f.deployer, folder, error),
              AppStartup::Result::LibraryLoadFailed);
    EXPECT_EQ(error, "Error loading libKastra.so");
    ASSERT_EQ(f.log.size(), 1);
    EXPECT_TRUE(f.log[0].startsWith("Deploy error for " + QDir(folder).filePath("libKastra.so")));
    KastraLibrary::install(previous);
}

TEST(AppStartup, DeploysAndLoadsTheRealLibrary) {
    DeployFixture f;
    ASSERT_TRUE(QFile::copy(KASTRA_LIBRARY_PATH, QDir(f.resources.path()).filePath("DLL_kastra")));
    QTemporaryDir locks;
    SingleInstance instance(locks.path());
    QString error;
    const auto previous = KastraLibrary::install(nullptr);

    EXPECT_EQ(AppStartup::Prepare(instance, locks.filePath("restore"), f.deployer, f.program.path(),
                                  error),
              AppStartup::Result::Run);
    ASSERT_NE(KastraLibrary::instancePtr(), nullptr);
    EXPECT_NE(KastraLibrary::instance().resolve("IFD85"), nullptr);
    EXPECT_EQ(readFile(f.target()), readFile(KASTRA_LIBRARY_PATH));
    KastraLibrary::install(previous);
}
