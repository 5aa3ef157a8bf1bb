// One receipt file or text through the file processor against the emulated
// printer: the receipt kind chosen by the file's name, the answer file, and
// what the caller's out-strings receive.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "intake/PrintedReceiptNote.h"
#include "intake/ReceiptFile.h"
#include "intake/RecordLock.h"
#include "intake/SqliteConnection.h"
#include "intake/WholeFileWriter.h"
#include "receipts/FileProcessor.h"
#include "receipts/ReceiptFiscal.h"
#include "receipts/ReceiptReport.h"
#include "support/ChildProcess.h"
#include "support/ReceiptFiles.h"
#include "support/ReceiptFolder.h"
#include "support/RecordFaults.h"
#include "support/RecordingDiskCalls.h"
#include "support/WorkingDirectory.h"

namespace {

using namespace receipt_test;
using emulator::JournalEntry;

constexpr const char* kDisplayRefused =
    "Numele bonului incepe cu 'display_'. Functionalitate neimplementata.";

class FileProcessorTest : public ::testing::Test, protected ReceiptRig {
  protected:
    bool load(const fs::path& file) {
        return processor.LoadReceiptFromFile(wide(file).c_str(), error, ascii, hex, info);
    }
    const std::vector<JournalEntry>& journal() { return p.printer.state().receipt.journal; }
    // `name` in the folder, printed by a host of its own (its connection
    // closed with it), whose answer is then gone: handed over again, as a
    // point of sale that lost it does.
    void printedWithAnswerLost(const std::string& name) {
        writeFile(in / name, kFiscalReceipt);
        {
            FileProcessor first(p.device, wide(answers));
            ASSERT_TRUE(first.LoadReceiptFromFile(wide(in / name).c_str(), error, ascii, hex, info))
                << error;
        }
        ASSERT_TRUE(fs::remove(answers / name));
    }

    FileProcessor processor{p.device, wide(answers)};
    std::string error = "e", ascii = "a", hex = "h", info = "i";
};

struct NameCase {
    const char* name;
    const std::string* content;
    bool succeeds;
    JournalEntry::Kind kind;
};

TEST_F(FileProcessorTest, TheFileNameChoosesTheReceiptKind) {
    const NameCase cases[] = {
        {"nf_bon1.txt", &kNonFiscalReceipt, true, JournalEntry::Kind::NonFiscal},
        {"NF_bon1.txt", &kFiscalReceipt, true, JournalEntry::Kind::Fiscal},
        {"bon1.txt", &kFiscalReceipt, true, JournalEntry::Kind::Fiscal},
        {"xnf_bon1.txt", &kFiscalReceipt, true, JournalEntry::Kind::Fiscal},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t printed = journal().size();
        writeFile(in / c.name, *c.content);
        ASSERT_EQ(load(in / c.name), c.succeeds) << error;
        ASSERT_EQ(journal().size(), printed + 1);
        EXPECT_EQ(journal().back().kind, c.kind);
        EXPECT_EQ(readFile(answers / c.name), "BONOK = 1\r\n");
    }
}

// Point-of-sale programs on Romanian systems write Windows-1250 (or ISO 8859-2,
// ISO 8859-16, which put the Romanian letters at the same bytes).
TEST_F(FileProcessorTest, AWindows1250FilePrintsItsRomanianLettersAsBaseLetters) {
    writeFile(in / "bon1250.txt",
              "S^Br\xE2nz\xE3 \xFE\xE3r\xE3neasc\xE3^1250^1000^kg^A^1\r\n"
              "TL^\xAAi \xCEnc\xE3 o dat\xE3\r\nP^1^1250\r\n");
    ASSERT_TRUE(load(in / "bon1250.txt")) << error;
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_EQ(journal()[0].lines,
              (std::vector<std::string>{"Branza taraneasca 12.50 A", "Si Inca o data"}));
    EXPECT_EQ(readFile(answers / "bon1250.txt"), "BONOK = 1\r\n");
}

TEST_F(FileProcessorTest, ANonFiscalFileRefusesFiscalCommands) {
    writeFile(in / "nf_sale.txt", kFiscalReceipt);
    EXPECT_FALSE(load(in / "nf_sale.txt"));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readFile(answers / "nf_sale.txt"), "BONOK = 0\r\n" + error + "\r\n");
    EXPECT_TRUE(journal().empty() || journal().back().kind != JournalEntry::Kind::Fiscal);
}

TEST_F(FileProcessorTest, ADisplayFileIsRefusedAndAnsweredWithoutTouchingThePrinter) {
    writeFile(in / "display_1.txt", kFiscalReceipt);
    EXPECT_FALSE(load(in / "display_1.txt"));
    EXPECT_EQ(error, kDisplayRefused);
    EXPECT_EQ(ascii, "");
    EXPECT_EQ(hex, "");
    EXPECT_EQ(readFile(answers / "display_1.txt"),
              std::string("BONOK = 0\r\n") + kDisplayRefused + "\r\n");
    EXPECT_TRUE(p.writes().empty());
    EXPECT_EQ(readFile(in / "display_1.txt"), kFiscalReceipt);
}

TEST_F(FileProcessorTest, ASuccessLeavesTheErrorTextsAsTheCallerHadThem) {
    writeFile(in / "bon.txt", kFiscalReceipt);
    ASSERT_TRUE(load(in / "bon.txt"));
    EXPECT_EQ(error, "e");
    EXPECT_EQ(ascii, "a");
    EXPECT_EQ(hex, "h");
    EXPECT_NE(info, "i");  // always written, the receipt's notes
    EXPECT_EQ(readFile(answers / "bon.txt"), "BONOK = 1\r\n");
}

TEST_F(FileProcessorTest, AFailedReceiptIsAnsweredWithItsErrorAndTheFileStaysWhole) {
    writeFile(in / "bad.txt", kBadReceipt);
    EXPECT_FALSE(load(in / "bad.txt"));
    EXPECT_NE(error.find("Valoare invalida pentru grupa TVA"), std::string::npos) << error;
    EXPECT_EQ(readFile(answers / "bad.txt"), "BONOK = 0\r\n" + error + "\r\n");
    EXPECT_EQ(readFile(in / "bad.txt"), kBadReceipt);
    EXPECT_TRUE(journal().empty());
}

TEST_F(FileProcessorTest, AMissingFileIsAnsweredAsUnreadable) {
    EXPECT_FALSE(load(in / "lipsa.txt"));
    EXPECT_EQ(error, "Nu se poate deschide fisierul!");
    EXPECT_EQ(readFile(answers / "lipsa.txt"), "BONOK = 0\r\nNu se poate deschide fisierul!\r\n");
}

TEST_F(FileProcessorTest, ABusyPrinterStillGetsTheFileItsAnswer) {
    writeFile(in / "bon.txt", kFiscalReceipt);
    ASSERT_TRUE(p.device.tryTakeBusy());
    EXPECT_FALSE(load(in / "bon.txt"));
    p.device.releaseBusy();
    EXPECT_EQ(error, "Bonul nu a putut fi procesat! Alta operatiune rula in paralel");
    EXPECT_EQ(readFile(answers / "bon.txt"), "BONOK = 0\r\n" + error + "\r\n");
    EXPECT_EQ(readFile(in / "bon.txt"), kFiscalReceipt);
}

// Another operation holding the printer keeps it from being asked: a file
// printed earlier is answered so all the same, one in flight is left
// unanswered, and nothing is sent.
TEST_F(FileProcessorTest, WhileThePrinterIsBusyWhatTheRecordHoldsIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(printedWithAnswerLost("bon.txt"));
    writeFile(in / "left.txt", kFiscalReceipt);
    int readError = 0;
    const auto left = ReceiptFile::read(in / "left.txt", readError);
    ASSERT_TRUE(left);
    ASSERT_TRUE(PrintedFileJournal(FileProcessor::defaultJournalFile())
                    .beginFlight({left->identity(), {}, p.printer.state().reports.serialNumber}));
    const std::size_t receipts = printed();
    ASSERT_TRUE(p.device.tryTakeBusy());
    EXPECT_TRUE(load(in / "bon.txt")) << error;
    EXPECT_EQ(processor.outcome(), FileProcessor::Outcome::PrintedEarlier);
    EXPECT_EQ(readFile(answers / "bon.txt").rfind("BONOK = 1\r\n", 0), 0u);
    EXPECT_FALSE(load(in / "left.txt"));
    EXPECT_EQ(processor.outcome(), FileProcessor::Outcome::Untold) << error;
    EXPECT_FALSE(fs::exists(answers / "left.txt"));
    p.device.releaseBusy();
    EXPECT_EQ(printed(), receipts);
}

TEST_F(FileProcessorTest, APathWithoutAFileNameWritesNoAnswerOutsideTheFolder) {
    const std::wstring missing = wide(in) + L"/lipsa";
    const std::vector<std::wstring> paths = {missing + L"/", missing + L"/..", missing + L"/.",
                                             L""};
    for (const std::wstring& path : paths) {
        EXPECT_FALSE(processor.LoadReceiptFromFile(path.c_str(), error, ascii, hex, info));
    }
    EXPECT_FALSE(processor.LoadReceiptFromFile(nullptr, error, ascii, hex, info));
    EXPECT_TRUE(fs::is_empty(answers));
    // Nothing next to the answer folder either.
    std::vector<std::string> besides;
    for (const auto& entry : fs::directory_iterator(temp.root())) {
        besides.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(besides.size(), 2u);
}

TEST_F(FileProcessorTest, WithoutAnAnswerFolderTheReceiptPrintsAndNoAnswerIsWritten) {
    FileProcessor withoutAnswers{p.device, L""};
    writeFile(in / "bon.txt", kFiscalReceipt);
    EXPECT_TRUE(
        withoutAnswers.LoadReceiptFromFile(wide(in / "bon.txt").c_str(), error, ascii, hex, info))
        << error;
    EXPECT_FALSE(fs::exists("/bon.txt"));
    EXPECT_TRUE(fs::is_empty(answers));
}

TEST_F(FileProcessorTest, TheAnswerReplacesAnEarlierOneAndALinkPlantedUnderItsName) {
    const fs::path elsewhere = temp.root() / "elsewhere.txt";
    writeFile(elsewhere, "keep");
    fs::create_symlink(elsewhere, answers / "bon.txt");
    writeFile(in / "bon.txt", kBadReceipt);
    EXPECT_FALSE(load(in / "bon.txt"));
    EXPECT_FALSE(fs::is_symlink(answers / "bon.txt"));
    EXPECT_EQ(readFile(answers / "bon.txt").rfind("BONOK = 0\r\n", 0), 0u);
    EXPECT_EQ(readFile(elsewhere), "keep");
}

// A host that removes the file as soon as the load returns (IRP4) must find
// its answer on the disk: bytes synced before the name, the name synced with
// its folder, before the load returns.
TEST_F(FileProcessorTest, TheAnswerIsOnTheDiskWhenTheLoadReturns) {
    using Call = RecordingDiskCalls::Call;
    RecordingDiskCalls calls;
    FileProcessor synced{p.device, wide(answers), FileProcessor::defaultJournalFile(), calls};
    writeFile(in / "bon.txt", kFiscalReceipt);
    EXPECT_TRUE(synced.LoadReceiptFromFile(wide(in / "bon.txt").c_str(), error, ascii, hex, info));
    const fs::path temporary = WholeFileWriter::temporaryFor(answers / "bon.txt");
    const std::vector<Call> expected = {
        {"syncData", temporary, {}, {}},
        {"rename", temporary, answers / "bon.txt", {}},
        {"syncFolder", answers, {}, {}},
    };
    const std::vector<Call> made = calls.calls();
    ASSERT_EQ(made.size(), expected.size()) << calls.shown();
    for (std::size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(made[i].op, expected[i].op) << calls.shown();
        EXPECT_EQ(made[i].from, expected[i].from) << calls.shown();
        EXPECT_EQ(made[i].to, expected[i].to) << calls.shown();
    }
    EXPECT_EQ(readFile(answers / "bon.txt"), "BONOK = 1\r\n");
}

// An answer whose folder cannot be synced (a failing disk) is not on the disk
// yet: the receipt printed, and the host hears of its answer in the info.
TEST_F(FileProcessorTest, AnAnswerNotOnTheDiskIsToldToTheHost) {
    RecordingDiskCalls calls;
    calls.refuse = [](const RecordingDiskCalls::Call& call) { return call.op == "syncFolder"; };
    calls.refusedError = EIO;
    FileProcessor failing{p.device, wide(answers), FileProcessor::defaultJournalFile(), calls};
    writeFile(in / "bon.txt", kFiscalReceipt);
    EXPECT_TRUE(failing.LoadReceiptFromFile(wide(in / "bon.txt").c_str(), error, ascii, hex, info));
    EXPECT_NE(info.find("Raspunsul nu este pe disc"), std::string::npos) << info;
    EXPECT_NE(info.find("sincronizat"), std::string::npos) << info;
    EXPECT_EQ(readFile(answers / "bon.txt"), "BONOK = 1\r\n");
}

// The record, shared with hosts in other working directories, keeps a file
// handed over by a relative path under the folder it was handed over in.
TEST_F(FileProcessorTest, ARelativePathIsRecordedFromTheWorkingDirectoryOfTheCall) {
    writeFile(in / "bon.txt", kFiscalReceipt);
    const fs::path handedIn = fs::canonical(temp.root());
    {
        const WorkingDirectory here(handedIn);
        ASSERT_TRUE(processor.LoadReceiptFromFile(L"in/bon.txt", error, ascii, hex, info)) << error;
    }
    std::string why;
    const auto identity = PrintedFileJournal::fingerprint(in / "bon.txt", why);
    ASSERT_TRUE(identity) << why;
    const auto printed = processor.journal().findPrinted(*identity).printed;
    ASSERT_TRUE(printed);
    EXPECT_EQ(printed->file.path, (handedIn / "in/bon.txt").string());
    EXPECT_EQ(readFile(answers / "bon.txt"), "BONOK = 1\r\n");
}

// Two hosts, each in its own working directory with its own "Bonuri", share
// one record: what one printed stays on record while the other prints, so a
// file handed over again is answered as printed, not printed twice.
TEST_F(FileProcessorTest, HostsInOtherWorkingDirectoriesKeepEachOthersPrintedFiles) {
    struct Host {
        Host(ReceiptRig& rig, const char* name) : file(name) {
            writeFile(folder.make("Bonuri") / file, kFiscalReceipt);
            const WorkingDirectory here(folder.root());
            processor.emplace(rig.p.device, wide(folder.make("Raspunsuri")));
        }
        FileProcessor::Outcome load() {
            const WorkingDirectory here(folder.root());
            std::string error, ascii, hex, info;
            EXPECT_TRUE(processor->LoadReceiptFromFile(wide("Bonuri/" + file).c_str(), error, ascii,
                                                       hex, info))
                << error;
            return processor->outcome();
        }
        TempFolder folder;
        std::string file;
        std::optional<FileProcessor> processor;
    };
    Host first(*this, "bon1.txt");
    Host second(*this, "bon2.txt");
    EXPECT_EQ(first.load(), FileProcessor::Outcome::Printed);
    EXPECT_EQ(second.load(), FileProcessor::Outcome::Printed);
    EXPECT_EQ(first.load(), FileProcessor::Outcome::PrintedEarlier);
    EXPECT_EQ(second.load(), FileProcessor::Outcome::PrintedEarlier);
    EXPECT_EQ(printed(), 2u);
}

// A file printed by IRP4 and kept in its folder, handed over again when its
// record cannot be read (a page of the index written over, found by the check
// at the start; one read failing in the look itself; or, for a host started
// again, the read of the record's header or of its log's as it opens):
// whether it printed is unknown, so it is refused, not printed, its error
// says why in the record's words, and its answer stays as its print left it.
// A file never printed gets no answer either: none says "not printed" while
// the record cannot tell. Once the record reads again the file is answered
// as printed.
TEST_F(FileProcessorTest, AKeptFileIsNotPrintedAgainNorAnsweredWhenItsRecordCannotBeRead) {
    FailingDisk disk;
    const fs::path record = FileProcessor::defaultJournalFile();
    const fs::path database = record.string() + ".db";
    enum class Fault { Damaged, LookFails, HeaderFails, LogFails };
    const struct {
        const char* what;
        Fault fault;
        const char* why;
    } rows[] = {
        {"an index page written over", Fault::Damaged, "malformed"},
        {"one read of an index page failing", Fault::LookFails, "Input/output error"},
        {"the read of the record's header failing", Fault::HeaderFails, "Input/output error"},
        {"the first read of the record's log failing", Fault::LogFails, "Input/output error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = std::to_string(static_cast<int>(row.fault)) + ".txt";
        const std::string fresh = "never-" + name;
        writeFile(in / name, kFiscalReceipt);
        writeFile(in / fresh, kFiscalReceipt);
        const auto load = [&](FileProcessor& handing, const std::string& file) {
            return handing.LoadReceiptFromFile(wide(in / file).c_str(), error, ascii, hex, info);
        };
        // The record as a host killed leaves it: its entries still in its
        // log, which the next host's open reads first.
        std::string leftDatabase, leftLog;
        {
            // Another program reading it keeps the log from being taken in.
            ASSERT_TRUE(PrintedFileJournal(record).check());
            SqliteConnection other;
            ASSERT_TRUE(other.open(database));
            ASSERT_TRUE(other.execute("BEGIN; SELECT count(*) FROM sqlite_schema"));
            {
                FileProcessor first(p.device, wide(answers), record);
                ASSERT_TRUE(load(first, name)) << error;
            }
            leftDatabase = readFile(database);
            leftLog = readFile(database.string() + "-wal");
        }
        const std::string answered = readFile(answers / name);
        ASSERT_EQ(answered.rfind("BONOK = 1", 0), 0u) << answered;
        const std::size_t receipts = printed();
        const std::string intact = readFile(database);
        for (const std::string& file : {name, fresh}) {
            {
                FileProcessor again(p.device, wide(answers), record);
                switch (row.fault) {
                    case Fault::Damaged:
                        damagePage(database, "printed_by_identity");
                        break;
                    case Fault::LookFails:
                        // Read whole by its first check; another process's
                        // write then sends the next look to the disk again.
                        ASSERT_TRUE(again.journal().check()) << again.journal().lastError();
                        ASSERT_TRUE(PrintedFileJournal(record).check());
                        disk.failRead(database, rootPageOf(database, "printed_by_identity").offset);
                        break;
                    case Fault::HeaderFails:
                        disk.countReadsOf({database}, 1);
                        break;
                    case Fault::LogFails:
                        writeFile(database, leftDatabase);
                        writeFile(database.string() + "-wal", leftLog);
                        fs::remove(database.string() + "-shm");
                        disk.countReadsOf({database.string() + "-wal"}, 1);
                        break;
                }
                EXPECT_FALSE(load(again, file));
                disk.stopCounting();
                EXPECT_EQ(disk.failed(), row.fault != Fault::Damaged);
                EXPECT_EQ(again.outcome(), FileProcessor::Outcome::Untold);
                EXPECT_NE(error.find("Registrul bonurilor tiparite nu poate fi citit: " +
                                     database.string()),
                          std::string::npos)
                    << error;
                EXPECT_NE(error.find(row.why), std::string::npos) << error;
                EXPECT_EQ(printed(), receipts) << "not printed again";
            }
            if (row.fault == Fault::Damaged) {
                mendRecord(database, intact);
            }
        }
        EXPECT_EQ(readFile(answers / name), answered);
        EXPECT_FALSE(fs::exists(answers / fresh));
        EXPECT_EQ(readFile(in / name), kFiscalReceipt);

        FileProcessor mended(p.device, wide(answers), record);
        EXPECT_TRUE(load(mended, name)) << error;
        EXPECT_EQ(mended.outcome(), FileProcessor::Outcome::PrintedEarlier);
        EXPECT_EQ(printed(), receipts);
        EXPECT_TRUE(load(mended, fresh)) << error;
        EXPECT_EQ(printed(), receipts + 1);
    }
}

// What handing a file over did, told by the process that handed it.
struct Handed {
    bool loaded = true;
    int outcome = -1;
    std::size_t printed = 0;
    std::string error;
};

// Hands `file` over to a processor of its own, in this process or, with
// `inChild`, in a child that runs it first (with a limit or a user of its
// own) and tells what came of it. Nothing of the record may be open here.
Handed handOver(ReceiptRig& rig, const fs::path& file, const std::function<bool()>& inChild) {
    const auto hand = [&] {
        FileProcessor processor(rig.p.device, wide(rig.answers));
        // A record another holds is given up on at once.
        processor.journal().setBusyWait(std::chrono::milliseconds(100));
        Handed handed;
        std::string ascii, hex, info;
        handed.loaded =
            processor.LoadReceiptFromFile(wide(file).c_str(), handed.error, ascii, hex, info);
        handed.outcome = static_cast<int>(processor.outcome());
        handed.printed = rig.printed();
        return handed;
    };
    if (!inChild) {
        return hand();
    }
    const ChildRun run = runInChild([&](std::string& said) {
        said = "the child could not be made so";
        if (inChild()) {
            const Handed handed = hand();
            said = std::to_string(handed.loaded) + " " + std::to_string(handed.outcome) + " " +
                   std::to_string(handed.printed) + "\n" + handed.error;
        }
        return true;
    });
    EXPECT_EQ(run.status, 0);
    Handed handed;
    std::istringstream in(run.said);
    if (!(in >> handed.loaded >> handed.outcome >> handed.printed)) {
        ADD_FAILURE() << run.said;
    }
    in.ignore(1);
    std::getline(in, handed.error, '\0');
    return handed;
}

// A file printed by IRP4 whose answer is gone (taken by its point of sale,
// or lost), handed over again while the record cannot be come to: its lock
// file a folder or a link, or not open to this user, or no descriptor left
// for it; the database not open to this user, or no descriptor left for it;
// or another holding the record past the wait. Whether the file printed is
// unknown: it is not printed, no answer says "not printed", and the error
// names what failed as a read of the record. Once mended, the file is
// answered as printed earlier, and not printed again.
TEST_F(FileProcessorTest, AFailureBeforeTheRecordAnswersLeavesAPrintedFileUnanswered) {
    const fs::path record = FileProcessor::defaultJournalFile();
    const fs::path database = record.string() + ".db";
    const fs::path lock = RecordLock::fileOf(database);
    // The superuser opens whatever it likes: the child is another user then,
    // the folders on the way open to it.
    const bool root = ::geteuid() == 0;
    const auto anotherUser = [] {
        constexpr uid_t kNobody = 65534;
        return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
    };
    const auto notOpenTo = [&](const fs::path& file) {
        fs::permissions(file, fs::perms::none);
        if (root) {
            fs::permissions(state.root(), fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec);
            fs::permissions(record.parent_path(), fs::perms::group_exec | fs::perms::others_exec,
                            fs::perm_options::add);
        }
    };
    const auto openAgain = [](const fs::path& file) {
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::others_read);
    };
    // Descriptors enough for `left` more opens.
    const auto descriptorsLeft = [](rlim_t left) {
        return [left] {
            // The lowest free descriptor: a new one must lie below the limit.
            const int lowest = ::dup(0);
            rlimit limit{};
            if (lowest < 0 || ::close(lowest) != 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
                return false;
            }
            limit.rlim_cur = static_cast<rlim_t>(lowest) + left;
            return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
        };
    };
    std::optional<SqliteConnection> other;
    const struct {
        const char* what;
        const fs::path& named;  // what the error names
        const char* why;
        std::function<void()> fault;
        std::function<bool()> inChild;  // none: handed over in this process
        std::function<void()> mend;
    } rows[] = {
        {"the lock file a folder",
         lock,
         "nu este un fisier",
         [&] {
             fs::remove(lock);
             fs::create_directory(lock);
         },
         {},
         [&] { fs::remove(lock); }},
        {"the lock file a link",
         lock,
         "Too many levels of symbolic links",
         [&] {
             fs::remove(lock);
             fs::create_symlink(temp.root() / "elsewhere", lock);
         },
         {},
         [&] { fs::remove(lock); }},
        {"the lock file not open to this user", lock, "Permission denied", [&] { notOpenTo(lock); },
         root ? std::function<bool()>(anotherUser) : [] { return true; }, [&] { openAgain(lock); }},
        {"no descriptor left for the lock file", lock, "Too many open files", [] {},
         descriptorsLeft(0), [] {}},
        {"the database not open to this user", database, "Permission denied",
         [&] { notOpenTo(database); },
         root ? std::function<bool()>(anotherUser) : [] { return true; },
         [&] { openAgain(database); }},
        {"no descriptor left for the database", database, "Too many open files", [] {},
         descriptorsLeft(1), [] {}},
        {"the record held by another past the wait",
         database,
         "database is locked",
         [&] {
             other.emplace();
             ASSERT_TRUE(other->open(database));
             ASSERT_TRUE(other->execute("BEGIN IMMEDIATE")) << other->error();
         },
         {},
         [&] { other.reset(); }},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = "bon" + std::to_string(++n) + ".txt";
        ASSERT_NO_FATAL_FAILURE(printedWithAnswerLost(name));
        const std::size_t receipts = printed();

        row.fault();
        const Handed refused = handOver(*this, in / name, row.inChild);
        EXPECT_FALSE(refused.loaded);
        EXPECT_EQ(refused.outcome, static_cast<int>(FileProcessor::Outcome::Untold));
        EXPECT_NE(refused.error.find(std::string(PrintedFileJournal::kUnreadable) + ": " +
                                     row.named.string() + ": " + row.why),
                  std::string::npos)
            << refused.error;
        EXPECT_EQ(refused.printed, receipts) << "not printed again";
        EXPECT_FALSE(fs::exists(answers / name));
        EXPECT_EQ(readFile(in / name), kFiscalReceipt);

        row.mend();
        const Handed mended = handOver(*this, in / name, {});
        EXPECT_TRUE(mended.loaded) << mended.error;
        EXPECT_EQ(mended.outcome, static_cast<int>(FileProcessor::Outcome::PrintedEarlier));
        EXPECT_EQ(printed(), receipts);
        EXPECT_EQ(readFile(answers / name).rfind("BONOK = 1\r\n", 0), 0u);
    }
}

// A file printed by IRP4 whose answer is gone, handed over again while the
// record takes no write (a full disk): the record knows it as printed, and
// nothing is to print, so it is answered as printed earlier, never "not
// printed"; a new file is not printed meanwhile.
TEST_F(FileProcessorTest, APrintedFileIsAnsweredPrintedEarlierWhileItsRecordTakesNoWrite) {
    FailingDisk disk;
    const fs::path database = FileProcessor::defaultJournalFile().string() + ".db";
    writeFile(in / "new.txt", kFiscalReceipt);
    // Its connection closed before the file system it went through.
    ASSERT_NO_FATAL_FAILURE(printedWithAnswerLost("bon.txt"));
    const std::size_t receipts = printed();
    disk.failWrites(database, ENOSPC);
    FileProcessor again(p.device, wide(answers));
    EXPECT_TRUE(again.LoadReceiptFromFile(wide(in / "bon.txt").c_str(), error, ascii, hex, info))
        << error;
    EXPECT_EQ(again.outcome(), FileProcessor::Outcome::PrintedEarlier);
    EXPECT_EQ(readFile(answers / "bon.txt").rfind("BONOK = 1\r\n", 0), 0u);
    EXPECT_FALSE(again.LoadReceiptFromFile(wide(in / "new.txt").c_str(), error, ascii, hex, info));
    EXPECT_NE(error.find(std::string(PrintedFileJournal::kUnwritable) + ": " + database.string()),
              std::string::npos)
        << error;
    disk.failWrites({});
    EXPECT_EQ(printed(), receipts);
}

// A receipt left in flight that the printer closed, settled before the next
// file's look, while the record takes no write: the file handed over (here
// one printed earlier, its answer gone) is not looked up yet, so it is left
// unanswered, never answered "not printed"; once the record takes writes it
// is answered as printed earlier, and nothing prints but the receipt left.
TEST_F(FileProcessorTest, AFileHandedWhileALeftReceiptCannotBeRecordedIsLeftUnanswered) {
    FailingDisk disk;
    const fs::path record = FileProcessor::defaultJournalFile();
    const fs::path database = record.string() + ".db";
    writeFile(in / "left.txt", kFiscalReceipt);
    ASSERT_NO_FATAL_FAILURE(printedWithAnswerLost("bon.txt"));
    {
        // A host that went down before it heard its receipt's close.
        ReceiptFiscal receipt(p.device);
        Receipt::Counters before;
        ASSERT_TRUE(receipt.ReadCountersNow(before, error)) << error;
        ASSERT_TRUE(receipt.LoadReceiptFromBytes(kFiscalReceipt, error, ascii, hex, info)) << error;
        int readError = 0;
        const auto left = ReceiptFile::read(in / "left.txt", readError);
        ASSERT_TRUE(left);
        ASSERT_TRUE(PrintedFileJournal(record).beginFlight(
            {left->identity(), before, p.printer.state().reports.serialNumber}));
    }
    const std::size_t receipts = printed();
    disk.failWrites(database, ENOSPC);
    {
        FileProcessor again(p.device, wide(answers));
        EXPECT_FALSE(
            again.LoadReceiptFromFile(wide(in / "bon.txt").c_str(), error, ascii, hex, info));
        EXPECT_EQ(again.outcome(), FileProcessor::Outcome::Untold) << error;
        EXPECT_NE(error.find("bonul ramas neterminat, tiparit de casa de marcat"),
                  std::string::npos)
            << error;
        EXPECT_FALSE(fs::exists(answers / "bon.txt"));
    }
    disk.failWrites({});
    FileProcessor mended(p.device, wide(answers));
    EXPECT_TRUE(mended.LoadReceiptFromFile(wide(in / "bon.txt").c_str(), error, ascii, hex, info))
        << error;
    EXPECT_EQ(mended.outcome(), FileProcessor::Outcome::PrintedEarlier);
    EXPECT_EQ(readFile(answers / "bon.txt").rfind("BONOK = 1\r\n", 0), 0u);
    EXPECT_EQ(printed(), receipts);
}

// A file whose entry is on a page of the record written over is refused as
// one the record cannot tell about; the damage is then told, and a new file
// handed over next, by this host or by one started anew, is refused too:
// printed by nobody, unanswered, and nothing is written into the record,
// until it is rescued.
TEST_F(FileProcessorTest, ARecordFoundDamagedPrintsNothingMoreUntilItIsRescued) {
    const fs::path record = FileProcessor::defaultJournalFile();
    const fs::path database = record.string() + ".db";
    writeFile(in / "old.txt", kFiscalReceipt);
    writeFile(in / "new.txt", kFiscalReceipt);
    ASSERT_TRUE(load(in / "old.txt")) << error;
    // Entries enough for the table to span pages: the new file's would go
    // on one that reads.
    ASSERT_NO_FATAL_FAILURE(fillRecord(record, 300));
    overwritePage(database, leafOf(database, "printed", 0).page);
    const std::string answered = readFile(answers / "old.txt");
    const std::size_t receipts = printed();
    FileProcessor host(p.device, wide(answers), record);
    const auto refused = [&](FileProcessor& handing, const std::string& file) {
        SCOPED_TRACE(file);
        EXPECT_FALSE(handing.LoadReceiptFromFile(wide(in / file).c_str(), error, ascii, hex, info));
        EXPECT_EQ(handing.outcome(), FileProcessor::Outcome::Untold);
        EXPECT_NE(error.find(std::string(PrintedFileJournal::kUnreadable) + ": " +
                             database.string() + ": database disk image is malformed"),
                  std::string::npos)
            << error;
    };
    refused(host, "old.txt");
    const std::string bytes = readFile(database);
    refused(host, "new.txt");
    FileProcessor next(p.device, wide(answers), record);
    refused(next, "new.txt");
    EXPECT_NE(error.find("scripts/rescue-record " + database.string()), std::string::npos) << error;
    EXPECT_EQ(printed(), receipts);
    EXPECT_EQ(readFile(answers / "old.txt"), answered);
    EXPECT_FALSE(fs::exists(answers / "new.txt"));
    EXPECT_EQ(readFile(database), bytes);
}

// The load that meets damage (a look the first check's reading of the
// indexes does not reach) writes nothing into the record before its look:
// its "nu a fost modificat" is true, the record's bytes as they were. A host
// started next, refused by the mark alone, leads with the same words as the
// load that found the damage.
TEST_F(FileProcessorTest, TheLoadThatMeetsDamageWritesNothingBeforeItsLook) {
    const fs::path record = FileProcessor::defaultJournalFile();
    const fs::path database = record.string() + ".db";
    writeFile(in / "old.txt", kFiscalReceipt);
    writeFile(in / "new.txt", kFiscalReceipt);
    {
        FileProcessor first(p.device, wide(answers), record);
        ASSERT_TRUE(
            first.LoadReceiptFromFile(wide(in / "old.txt").c_str(), error, ascii, hex, info))
            << error;
    }
    ASSERT_NO_FATAL_FAILURE(fillRecord(record, 300));
    overwritePage(database, leafOf(database, "printed", 0).page);
    const std::string bytes = readFile(database);
    const auto logEmpty = [&] {
        return !fs::exists(database.string() + "-wal") ||
               fs::file_size(database.string() + "-wal") == 0;
    };
    ASSERT_TRUE(logEmpty());
    const std::string lead =
        "Bonul nu a fost tiparit: registrul bonurilor tiparite nu poate spune daca fisierul a "
        "fost deja tiparit. " +
        std::string(PrintedFileJournal::kUnreadable) + ": " + database.string();
    {
        FileProcessor host(p.device, wide(answers), record);
        EXPECT_FALSE(
            host.LoadReceiptFromFile(wide(in / "old.txt").c_str(), error, ascii, hex, info));
        EXPECT_EQ(error.rfind(lead, 0), 0u) << error;
        EXPECT_NE(error.find("nu a fost modificat"), std::string::npos) << error;
    }
    EXPECT_TRUE(readFile(database) == bytes);
    EXPECT_TRUE(logEmpty());
    for (const char* file : {"old.txt", "new.txt"}) {
        SCOPED_TRACE(file);
        FileProcessor next(p.device, wide(answers), record);
        EXPECT_FALSE(next.LoadReceiptFromFile(wide(in / file).c_str(), error, ascii, hex, info));
        EXPECT_EQ(next.outcome(), FileProcessor::Outcome::Untold);
        EXPECT_EQ(error.rfind(lead, 0), 0u) << error;
    }
    EXPECT_TRUE(readFile(database) == bytes);
}

// A receipt that printed while its entry could not be written (the page a
// new entry goes to written over) leaves its flight: the load says the
// record holds that flight, not that nothing changed. Once the record is
// mended, the file given again is answered as printed earlier, saying its
// entry could not be written then: no confirmation of the printer was lost.
TEST_F(FileProcessorTest, APrintWhoseEntryCouldNotBeWrittenIsSettledAsSuch) {
    const fs::path record = FileProcessor::defaultJournalFile();
    const fs::path database = record.string() + ".db";
    ASSERT_NO_FATAL_FAILURE(fillRecord(record, 300));
    const std::vector<LeafCells> leaves = leavesOf(database, "printed");
    ASSERT_GT(leaves.size(), 1u);
    const PageOf last{rootPageOf(database, "printed").pageSize,
                      (leaves.back().page - 1) * rootPageOf(database, "printed").pageSize};
    const std::string whole = readFile(database).substr(static_cast<std::size_t>(last.offset),
                                                        static_cast<std::size_t>(last.pageSize));
    overwritePage(database, last);
    writeFile(in / "new.txt", kFiscalReceipt);
    const std::size_t receipts = printed();
    {
        FileProcessor host(p.device, wide(answers), record);
        EXPECT_TRUE(host.LoadReceiptFromFile(wide(in / "new.txt").c_str(), error, ascii, hex, info))
            << error;
        EXPECT_NE(info.find(std::string(PrintedFileJournal::kUnreadable) + ": " +
                            database.string() + ": database disk image is malformed"),
                  std::string::npos)
            << info;
        EXPECT_NE(info.find("in el a fost scris doar bonul in curs, inainte de tiparire."),
                  std::string::npos)
            << info;
        EXPECT_EQ(info.find("nu a fost modificat"), std::string::npos) << info;
    }
    ASSERT_EQ(printed(), receipts + 1);
    {
        std::fstream file(database, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(last.offset);
        file.write(whole.data(), static_cast<std::streamsize>(whole.size()));
        ASSERT_TRUE(file.good());
    }
    mendRecord(database, readFile(database));
    FileProcessor mended(p.device, wide(answers), record);
    EXPECT_TRUE(mended.LoadReceiptFromFile(wide(in / "new.txt").c_str(), error, ascii, hex, info))
        << error;
    EXPECT_EQ(mended.outcome(), FileProcessor::Outcome::PrintedEarlier);
    EXPECT_EQ(printed(), receipts + 1);
    EXPECT_EQ(info.rfind(std::string(PrintedReceiptNote::kPrintedEarlier) + " " +
                             std::string(PrintedReceiptNote::kPrintedUnrecorded) + " Bon nr. ",
                         0),
              0u)
        << info;
    EXPECT_EQ(info.find(PrintedReceiptNote::kConfirmationLost), std::string::npos) << info;
    EXPECT_NE(readFile(answers / "new.txt").find(PrintedReceiptNote::kPrintedUnrecorded),
              std::string::npos);
}

// A read of the record the disk refuses again and again, for longer than a
// few minutes and across hosts of one process a sale, is told with the way
// on: the rescue's command, however many sound files print between. Once
// that read passes, a refusal of it is told without it.
TEST_F(FileProcessorTest, AReadRefusedForMinutesToldWithTheRescue) {
    FailingDisk disk;
    const fs::path record = FileProcessor::defaultJournalFile();
    const fs::path database = record.string() + ".db";
    writeFile(in / "a.txt", kFiscalReceipt);
    {
        FileProcessor first(p.device, wide(answers), record);
        ASSERT_TRUE(first.LoadReceiptFromFile(wide(in / "a.txt").c_str(), error, ascii, hex, info))
            << error;
    }
    // Where a.txt's entry is: the one page of the entries.
    const std::int64_t entries = rootPageOf(database, "printed").offset;
    const std::string rescue = "scripts/rescue-record " + database.string();
    {
        std::string ignored;
        const auto file = PrintedFileJournal::fingerprint(in / "a.txt", ignored);
        ASSERT_TRUE(file);
        // A host that met the refusal ten minutes ago.
        const auto tenMinutesAgo = [] { return static_cast<std::int64_t>(::time(nullptr)) - 600; };
        PrintedFileJournal earlier(record, tenMinutesAgo);
        disk.failRead(database, entries);
        EXPECT_FALSE(earlier.findPrinted(*file).read);
        EXPECT_TRUE(disk.failed());
        EXPECT_TRUE(earlier.readMayPass());
        EXPECT_FALSE(earlier.readFailsLong());
    }
    // One process a sale.
    const auto sale = [&](const char* name, bool refused) {
        FileProcessor host(p.device, wide(answers), record);
        if (refused) {
            disk.failRead(database, entries);
        }
        const bool done =
            host.LoadReceiptFromFile(wide(in / name).c_str(), error, ascii, hex, info);
        EXPECT_TRUE(!refused || disk.failed()) << name;
        return done;
    };
    writeFile(in / "b.txt", kFiscalReceipt);
    EXPECT_TRUE(sale("b.txt", false)) << error;
    EXPECT_FALSE(sale("a.txt", true));
    EXPECT_NE(error.find("Input/output error"), std::string::npos) << error;
    EXPECT_NE(error.find(rescue), std::string::npos) << error;

    EXPECT_TRUE(sale("a.txt", false)) << error;
    EXPECT_FALSE(sale("a.txt", true));
    EXPECT_NE(error.find("Input/output error"), std::string::npos) << error;
    EXPECT_EQ(error.find(rescue), std::string::npos) << "once its read passed: " << error;
}

TEST_F(FileProcessorTest, ATextInMemoryPrintsAFiscalReceiptWithoutAnswerFile) {
    ASSERT_TRUE(
        processor.LoadFiscalReceiptFromStream(kFiscalReceipt.c_str(), error, ascii, hex, info))
        << error;
    EXPECT_EQ(error, "e");
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_EQ(journal()[0].kind, JournalEntry::Kind::Fiscal);

    EXPECT_FALSE(
        processor.LoadFiscalReceiptFromStream(kBadReceipt.c_str(), error, ascii, hex, info));
    EXPECT_NE(error.find("grupa TVA"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(answers));
}

TEST(ReceiptReportTest, EveryLineEndOfTheAnswerIsOneCrLf) {
    const struct {
        bool succeeded;
        std::string error;
        std::string content;
    } cases[] = {
        {true, "ignored", "BONOK = 1\r\n"},
        {false, "", "BONOK = 0\r\n\r\n"},
        {false, "a\r\nb", "BONOK = 0\r\na\r\nb\r\n"},
        {false, "a\nb", "BONOK = 0\r\na\r\nb\r\n"},
        {false, "a\rb", "BONOK = 0\r\na\r\nb\r\n"},
        {false, "\na\r\n\r\nb", "BONOK = 0\r\n\r\na\r\n\r\nb\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReceiptReport::content(c.succeeded, c.error), c.content) << c.error;
    }
}

}  // namespace
