// The folder watcher: real change notification of a temporary folder with the
// emulated printer behind it, and a scripted watch for the failures the
// platform rarely shows.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "intake/PrintedFileJournal.h"
#include "intake/WholeFileWriter.h"
#include "receipts/DirectoryProcessor.h"
#include "receipts/InotifyDirectoryWatch.h"
#include "support/ReceiptFolder.h"
#include "support/RecordingDiskCalls.h"

namespace {

using namespace receipt_test;
using Event = EProcessingEvent;
using emulator::JournalEntry;

const char* const kNoChars = nullptr;

// Files written by the test itself are complete once written.
WatchOptions quick() {
    WatchOptions options;
    options.settleTime = std::chrono::milliseconds(0);
    return options;
}

fs::path writeAndReturn(const fs::path& path) {
    writeFile(path, kFiscalReceipt);
    return path;
}

// A watched folder and an answer folder of their own, with one receipt file
// and its identity as the record keeps it.
struct OwnFolders {
    static PrintedFileJournal::FileIdentity identityOf(const fs::path& path) {
        std::string error;
        const auto identity = PrintedFileJournal::fingerprint(path, error);
        EXPECT_TRUE(identity) << error;
        return identity.value_or(PrintedFileJournal::FileIdentity{});
    }
    TempFolder folders;
    fs::path folder = folders.make("in");
    fs::path answerFolder = folders.make("answers");
    fs::path file = writeAndReturn(folder / "bon.txt");
    PrintedFileJournal::FileIdentity identity = identityOf(file);
};

// The platform's watch, telling the test each time the watcher waits for
// changes: from then on, a file written is seen as a change and not by the
// listing at start.
class ObservedWatch final : public DirectoryWatch {
  public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int reads = 0;
        // Runs once the folder's events are heard, before the listing.
        std::function<void()> afterOpen;

        bool waitForReads(int count) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, std::chrono::seconds(20), [&] { return reads >= count; });
        }
    };

    explicit ObservedWatch(Gate& gate) : gate_(gate) {}
    bool open(const fs::path& folder) override {
        const bool opened = inner_.open(folder);
        if (opened && gate_.afterOpen) {
            gate_.afterOpen();
        }
        return opened;
    }
    Batch read(int timeoutMs) override {
        {
            std::lock_guard lock(gate_.mutex);
            ++gate_.reads;
        }
        gate_.changed.notify_all();
        return inner_.read(timeoutMs);
    }
    void wake() override { inner_.wake(); }
    FolderWriteActivity::State writeState(const std::string& name) const override {
        return inner_.writeState(name);
    }
    void refresh() override { inner_.refresh(); }

  private:
    Gate& gate_;
    InotifyDirectoryWatch inner_;
};

class DirectoryProcessorTest : public ::testing::Test, protected ReceiptRig {
  protected:
    std::unique_ptr<DirectoryProcessor> watching(const fs::path& folder,
                                                 WatchOptions options = quick()) {
        return std::make_unique<DirectoryProcessor>(
            p.device, EventLog::callback, wide(folder), wide(answers),
            [this] { return std::make_unique<ObservedWatch>(gate); }, options);
    }

    bool start(DirectoryProcessor& watcher, std::wstring_view hostFolder = {}) {
        const char *a = kNoChars, *b = kNoChars, *c = kNoChars;
        message = nullptr;
        return watcher.start(message, a, b, c, hostFolder);
    }
    std::wstring pathText(const std::string& name) { return wide(in) + L"/" + wide(name); }
    // Waits while events keep coming until count have arrived.
    bool waitPatiently(std::size_t count) {
        for (std::size_t seen = log.entries().size(); seen < count; seen = log.entries().size()) {
            if (!log.waitForCount(seen + 1)) {
                return false;
            }
        }
        return true;
    }

    EventLog log;
    ObservedWatch::Gate gate;
    const wchar_t* message = nullptr;
};

TEST_F(DirectoryProcessorTest, FilesAreListedAtStartThenWatchedPrintedOnceAnsweredAndDeleted) {
    writeFile(in / "nf_first.txt", kNonFiscalReceipt);
    fs::create_directory(in / "subfolder");
    auto watcher = watching(in);
    ASSERT_TRUE(start(*watcher));
    EXPECT_EQ(message, nullptr);
    ASSERT_TRUE(gate.waitForReads(1));

    writeFile(in / "second.txt", kFiscalReceipt);
    ASSERT_TRUE(log.waitForCount(3));
    watcher->stop();
    EXPECT_FALSE(watcher->running());

    const std::vector<EventLog::Entry> expected = {
        {Event::MonitoringStarted, L"Procesare: Monitorizare director initiata: " + wide(in)},
        {Event::FileProcessed, L"Procesare: OK Fisierul: " + pathText("nf_first.txt")},
        {Event::FileProcessed, L"Procesare: OK Fisierul: " + pathText("second.txt")},
        {Event::MonitoringEnded, L""},
    };
    EXPECT_EQ(log.entries(), expected);
    ASSERT_EQ(printed(), 2u);
    EXPECT_EQ(p.printer.state().receipt.journal[0].kind, JournalEntry::Kind::NonFiscal);
    EXPECT_EQ(p.printer.state().receipt.journal[1].kind, JournalEntry::Kind::Fiscal);
    EXPECT_FALSE(fs::exists(in / "nf_first.txt"));
    EXPECT_FALSE(fs::exists(in / "second.txt"));
    EXPECT_TRUE(fs::is_directory(in / "subfolder"));
    EXPECT_EQ(readFile(answers / "nf_first.txt"), "BONOK = 1\r\n");
    EXPECT_EQ(readFile(answers / "second.txt"), "BONOK = 1\r\n");
}

// A writer the look at open files cannot see (another user's) created the
// file just before the listing and still writes it: the events already tell
// so, and the receipt waits for its close instead of printing half of it.
TEST_F(DirectoryProcessorTest, AFileListedWhileItsUnseenWriterWritesWaitsForTheClose) {
    const std::string half = "S^Paine^250^1000^buc^A^1\r\n";
    const std::string rest = "S^Lapte^500^1000^l^A^1\r\nP^1^750\r\n";
    int writer = -1;
    gate.afterOpen = [&] {
        writer = ::open((in / "bon.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(::write(writer, half.data(), half.size()), static_cast<ssize_t>(half.size()));
    };
    WatchOptions options = quick();
    options.completeness.openForWriting = [](std::uint64_t, std::uint64_t) { return false; };
    auto watcher = watching(in, options);
    ASSERT_TRUE(start(*watcher));
    ASSERT_TRUE(gate.waitForReads(1));
    EXPECT_EQ(printed(), 0u) << "half a receipt was printed";

    ASSERT_EQ(::write(writer, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(writer);
    ASSERT_TRUE(log.waitFor(Event::FileProcessed));
    watcher->stop();
    ASSERT_EQ(printed(), 1u);
    EXPECT_EQ(p.printer.state().receipt.journal[0].lines.size(), 2u) << "the whole receipt";
}

TEST_F(DirectoryProcessorTest, AFailedFileStaysWholeWithItsAnswerAndItsErrorInTheEvent) {
    auto watcher = watching(in);
    ASSERT_TRUE(start(*watcher));
    ASSERT_TRUE(gate.waitForReads(1));
    writeFile(in / "bad.txt", kBadReceipt);
    writeFile(in / "display_1.txt", kFiscalReceipt);
    ASSERT_TRUE(log.waitForCount(3));
    watcher->stop();

    const std::vector<EventLog::Entry> entries = log.entries();
    ASSERT_EQ(entries.size(), 4u);
    const std::string answer = readFile(answers / "bad.txt");
    ASSERT_EQ(answer.rfind("BONOK = 0\r\n", 0), 0u) << answer;
    const std::string error = answer.substr(11, answer.size() - 13);
    EXPECT_NE(error.find("grupa TVA"), std::string::npos) << error;
    EXPECT_EQ(entries[1],
              EventLog::Entry(Event::FileFailed, L"Procesare: EROARE Fisierul: " +
                                                     pathText("bad.txt") + L"\r\n" + wide(error)));
    EXPECT_EQ(entries[2],
              EventLog::Entry(Event::FileFailed,
                              L"Procesare: EROARE Fisierul: " + pathText("display_1.txt") +
                                  L"\r\nNumele bonului incepe cu 'display_'. Functionalitate "
                                  L"neimplementata."));
    EXPECT_EQ(readFile(in / "bad.txt"), kBadReceipt);
    EXPECT_EQ(readFile(in / "display_1.txt"), kFiscalReceipt);
    EXPECT_EQ(printed(), 0u);
}

TEST_F(DirectoryProcessorTest, MovedInAndRenamedFilesAreProcessedDeletionsAndFoldersAreNot) {
    const fs::path outside = temp.make("outside");
    writeFile(outside / "moved.txt", kFiscalReceipt);
    writeFile(in / "bad.txt", kBadReceipt);
    auto watcher = watching(in);
    ASSERT_TRUE(start(*watcher));
    ASSERT_TRUE(gate.waitForReads(1));  // bad.txt has failed in the listing

    fs::rename(outside / "moved.txt", in / "moved.txt");
    ASSERT_TRUE(log.waitForCount(3));
    fs::rename(in / "bad.txt", in / "renamed.txt");
    ASSERT_TRUE(log.waitForCount(4));
    fs::remove(in / "renamed.txt");
    fs::create_directory(in / "newfolder");
    fs::rename(temp.make("folder2"), in / "folder2");
    writeFile(in / "last.txt", kFiscalReceipt);
    ASSERT_TRUE(log.waitForCount(5));
    watcher->stop();

    const std::vector<Event> expected = {Event::MonitoringStarted, Event::FileFailed,
                                         Event::FileProcessed,     Event::FileFailed,
                                         Event::FileProcessed,     Event::MonitoringEnded};
    EXPECT_EQ(log.kinds(), expected);
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), expected.size());
    EXPECT_EQ(entries[2].second, L"Procesare: OK Fisierul: " + pathText("moved.txt"));
    EXPECT_EQ(entries[3].second.rfind(L"Procesare: EROARE Fisierul: " + pathText("renamed.txt"), 0),
              0u);
    EXPECT_EQ(entries[4].second, L"Procesare: OK Fisierul: " + pathText("last.txt"));
    EXPECT_EQ(printed(), 2u);
}

TEST_F(DirectoryProcessorTest, AFileThatCannotBeDeletedIsReportedAfterItsSuccess) {
    writeFile(in / "bon.txt", kFiscalReceipt);
    // The host removes the file itself between the success and the deletion.
    log.hook = [&](Event event, const std::wstring&) {
        if (event == Event::FileProcessed) {
            fs::remove(in / "bon.txt");
        }
    };
    auto watcher = watching(in);
    ASSERT_TRUE(start(*watcher));
    ASSERT_TRUE(log.waitForCount(3));
    watcher->stop();
    const std::wstring ok = L"Procesare: OK Fisierul: " + pathText("bon.txt");
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1], EventLog::Entry(Event::FileProcessed, ok));
    EXPECT_EQ(entries[2], EventLog::Entry(Event::FileDeleteFailed,
                                          ok + L"\r\nProcesare: EROARE STERGERE Fisierul: " +
                                              pathText("bon.txt")));
}

// A printed file whose removal fails for a while is removed again, later and
// later, while the watch runs: the host hears of the failure once.
TEST_F(DirectoryProcessorTest, APrintedFileThatCouldNotBeRemovedIsRemovedLaterAndToldOnce) {
    writeFile(in / "bon.txt", kFiscalReceipt);
    WatchOptions options = quick();
    std::atomic<int> tries{0};
    std::optional<PrintedFileJournal::FileIdentity> file;
    options.removeFile = [&](const fs::path& target) {
        if (!file) {
            std::string error;
            file = PrintedFileJournal::fingerprint(target, error);
        }
        if (++tries <= 2) {
            errno = EACCES;
            return false;
        }
        return ::unlink(target.c_str()) == 0;
    };
    // The waits between tries (1 s, then 2 s) pass twenty times faster.
    const auto origin = std::chrono::steady_clock::now();
    options.completeness.steadyNow = [origin] {
        return origin + (std::chrono::steady_clock::now() - origin) * 20;
    };
    auto watcher = watching(in, options);
    ASSERT_TRUE(start(*watcher));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::exists(in / "bon.txt") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    watcher->stop();
    EXPECT_FALSE(fs::exists(in / "bon.txt"));
    EXPECT_EQ(tries.load(), 3);
    EXPECT_EQ(printed(), 1u);
    const std::vector<Event> expected = {Event::MonitoringStarted, Event::FileProcessed,
                                         Event::FileDeleteFailed, Event::MonitoringEnded};
    EXPECT_EQ(log.kinds(), expected);
    // Its removal on the disk, the record forgot it.
    ASSERT_TRUE(file);
    EXPECT_FALSE(PrintedFileJournal(options.journalFile).findPrinted(*file).printed);
}

// Printed files that cannot be removed (a folder the till may not change):
// however many, each prints once across starts of the watch.
TEST_F(DirectoryProcessorTest, ManyPrintedFilesThatCannotBeRemovedPrintOnceAcrossStarts) {
    constexpr std::size_t kFiles = 300;
    for (std::size_t i = 0; i < kFiles; ++i) {
        writeFile(in / ("bon" + std::to_string(i) + ".txt"), kFiscalReceipt);
    }
    WatchOptions options = quick();
    options.removeFile = [](const fs::path&) {
        errno = EACCES;
        return false;
    };
    // The test wrote them all: no look for writers among the processes.
    options.completeness.openForWriting = [](std::uint64_t, std::uint64_t) { return false; };
    // Started, then a success and a failed removal for each file.
    std::size_t expected = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto watcher = watching(in, options);
        ASSERT_TRUE(start(*watcher));
        expected += 1 + 2 * kFiles;
        ASSERT_TRUE(waitPatiently(expected)) << log.entries().size() << " of " << expected;
        watcher->stop();
        ++expected;
    }
    EXPECT_EQ(printed(), kFiles);
    std::size_t printedEarlier = 0;
    for (const auto& [event, text] : log.entries()) {
        printedEarlier +=
            event == Event::FileProcessed && text.find(L"deja tiparit") != std::wstring::npos;
    }
    EXPECT_EQ(printedEarlier, kFiles);
}

// A printed file that could not be removed, whose folder was away for a
// moment (moved) while another watch on the same record wrote it: it is not
// printed again when the folder comes back.
TEST_F(DirectoryProcessorTest, APrintedFileWhoseFolderWasAwayForAMomentIsNotPrintedAgain) {
    const fs::path other = temp.make("other");
    writeFile(in / "bon.txt", kFiscalReceipt);
    WatchOptions stuck = quick();
    stuck.removeFile = [](const fs::path&) {
        errno = EACCES;
        return false;
    };
    const auto watchOnce = [&](const fs::path& folder, const WatchOptions& options,
                               std::size_t events) {
        // Counted before the start: the watch may tell its first events
        // before start() returns.
        const std::size_t before = log.entries().size();
        auto watcher = watching(folder, options);
        ASSERT_TRUE(start(*watcher));
        ASSERT_TRUE(log.waitForCount(before + events));
        watcher->stop();
    };
    watchOnce(in, stuck, 3);
    fs::rename(in, temp.root() / "moved");
    writeFile(other / "bon2.txt", kFiscalReceipt);
    watchOnce(other, quick(), 2);
    fs::rename(temp.root() / "moved", in);
    watchOnce(in, stuck, 3);

    EXPECT_EQ(printed(), 2u);
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 11u);
    EXPECT_EQ(entries[8].first, Event::FileProcessed);
    EXPECT_NE(entries[8].second.find(L"deja tiparit"), std::wstring::npos)
        << std::string(entries[8].second.begin(), entries[8].second.end());
}

// A printed file that could not be removed, renamed in its folder (an
// operator trying it again, a point of sale renaming its files): answered as
// printed earlier under its new name, while another receipt prints and after
// a restart, never printed again.
TEST_F(DirectoryProcessorTest, ARenamedPrintedFileThatCannotLeaveIsNotPrintedAgain) {
    WatchOptions options = quick();
    options.removeFile = [](const fs::path&) {
        errno = EACCES;
        return false;
    };
    writeFile(in / "bon.txt", kFiscalReceipt);
    auto watcher = watching(in, options);
    ASSERT_TRUE(start(*watcher));
    // Started; printed; its removal failed.
    ASSERT_TRUE(waitPatiently(3));
    fs::rename(in / "bon.txt", in / "bon-retry.txt");
    writeFile(in / "other.txt", kFiscalReceipt);
    // Each: processed, its removal failed.
    ASSERT_TRUE(waitPatiently(7));
    watcher->stop();
    watcher = watching(in, options);
    ASSERT_TRUE(start(*watcher));
    ASSERT_TRUE(waitPatiently(13));
    watcher->stop();

    EXPECT_EQ(printed(), 2u);
    std::vector<std::wstring> earlier;
    for (const auto& [event, text] : log.entries()) {
        if (event == Event::FileProcessed && text.find(L"deja tiparit") != std::wstring::npos) {
            earlier.push_back(text.substr(text.rfind(L'/') + 1));
        }
    }
    std::sort(earlier.begin(), earlier.end());
    EXPECT_EQ(earlier,
              (std::vector<std::wstring>{L"bon-retry.txt", L"bon-retry.txt", L"other.txt"}));
}

TEST_F(DirectoryProcessorTest, AFileArrivingWhileThePrinterIsBusyFailsAndStays) {
    auto watcher = watching(in);
    ASSERT_TRUE(start(*watcher));
    ASSERT_TRUE(gate.waitForReads(1));
    ASSERT_TRUE(p.device.tryTakeBusy());
    writeFile(in / "bon.txt", kFiscalReceipt);
    ASSERT_TRUE(log.waitForCount(2));
    p.device.releaseBusy();
    watcher->stop();
    ASSERT_EQ(log.entries().size(), 3u);
    EXPECT_EQ(log.entries()[1].second,
              L"Procesare: EROARE Fisierul: " + pathText("bon.txt") +
                  L"\r\nBonul nu a putut fi procesat! Alta operatiune rula in paralel");
    EXPECT_EQ(readFile(in / "bon.txt"), kFiscalReceipt);
    EXPECT_EQ(printed(), 0u);
}

TEST_F(DirectoryProcessorTest, StartRefusesASecondWatchAndAMissingFolder) {
    auto watcher = watching(in);
    ASSERT_TRUE(start(*watcher));
    EXPECT_FALSE(start(*watcher));
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, L"Procesarea ruleza deja!");
    watcher->stop();

    // The folder named is the one the watch was built with; one built with
    // none (the host set its folder too late, or a name that did not fit was
    // refused) names the folder the host has set since, never a folder ''.
    const std::wstring lipsa = wide(temp.root() / "lipsa");
    const std::wstring aFile = wide(writeAndReturn(temp.root() / "file.txt"));
    const struct {
        std::wstring folder;
        std::wstring hostFolder;
        std::wstring text;
    } cases[] = {
        {lipsa, L"", L"Procesarea nu poate incepe! Directorul '" + lipsa + L"' nu exista!"},
        {lipsa, wide(in), L"Procesarea nu poate incepe! Directorul '" + lipsa + L"' nu exista!"},
        {aFile, L"", L"Procesarea nu poate incepe! Directorul '" + aFile + L"' nu exista!"},
        {L"", L"",
         L"Procesarea nu poate incepe! Nu a fost setat niciun director de monitorizat (un nume "
         L"mai lung de 259 de caractere in forma absoluta este refuzat)!"},
        {L"", wide(in),
         L"Procesarea nu poate incepe! Directorul '" + wide(in) +
             L"' a fost setat dupa primul apel al procesarii; procesarea nu are director de "
             L"monitorizat!"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        DirectoryProcessor missing(p.device, EventLog::callback, row.folder, wide(answers));
        EXPECT_FALSE(start(missing, row.hostFolder));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(std::wstring(message), row.text);
        EXPECT_FALSE(missing.running());
    }
}

TEST_F(DirectoryProcessorTest, StopEndsAWaitingWatchPromptlyAndTheWatchCanStartAgain) {
    auto watcher = watching(in);
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(start(*watcher));
        ASSERT_TRUE(gate.waitForReads(round));
        auto stopped = std::async(std::launch::async, [&] { watcher->stop(); });
        ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_FALSE(watcher->running());
    }
    watcher->stop();  // stopping a stopped watch does nothing
    EXPECT_EQ(log.entries().size(), 6u);
}

TEST_F(DirectoryProcessorTest, AWatchWhoseFolderVanishedEndsByItselfAndStartsAgain) {
    const fs::path folder = temp.make("vanishing");
    auto watcher = watching(folder);
    ASSERT_TRUE(start(*watcher));
    ASSERT_TRUE(gate.waitForReads(1));
    // Made anew at once: the name is there again, the folder watched is not.
    fs::remove(folder);
    fs::create_directory(folder);
    ASSERT_TRUE(log.waitForCount(3));
    const std::vector<Event> ended = {Event::MonitoringStarted, Event::MonitoringError,
                                      Event::MonitoringEnded};
    EXPECT_EQ(log.kinds(), ended);
    EXPECT_EQ(log.entries()[1].second,
              L"Procesare: Monitorizare director esuata: GetOverlappedResult.");

    ASSERT_TRUE(start(*watcher)) << (message != nullptr ? message : L"");
    ASSERT_TRUE(gate.waitForReads(2));
    writeFile(folder / "bon.txt", kFiscalReceipt);
    ASSERT_TRUE(log.waitFor(Event::FileProcessed));
    watcher->stop();
    EXPECT_EQ(printed(), 1u);
}

// A watch that plays back a script of outcomes.
class ScriptedWatch final : public DirectoryWatch {
  public:
    ScriptedWatch(bool opens, std::deque<Batch> script)
        : opens_(opens), script_(std::move(script)) {}
    bool open(const fs::path&) override { return opens_; }
    Batch read(int) override {
        if (script_.empty()) {
            Batch woken;
            woken.outcome = Outcome::Woken;
            return woken;
        }
        Batch next = script_.front();
        script_.pop_front();
        return next;
    }
    void wake() override {}

  private:
    bool opens_;
    std::deque<Batch> script_;
};

DirectoryProcessor::WatchFactory scripted(bool opens, std::deque<DirectoryWatch::Batch> script) {
    return [=] { return std::make_unique<ScriptedWatch>(opens, script); };
}

DirectoryWatch::Batch batch(DirectoryWatch::Outcome outcome, int error = 0,
                            std::vector<std::string> names = {}) {
    return {outcome, std::move(names), error, {}};
}

TEST_F(DirectoryProcessorTest, EachWatchFailureEndsTheMonitoringWithItsText) {
    using Outcome = DirectoryWatch::Outcome;
    const std::wstring head = L"Procesare: Monitorizare director esuata: ";
    const struct {
        DirectoryWatch::Batch failure;
        std::wstring text;
    } cases[] = {
        {batch(Outcome::WaitFailed), head + L"WaitForSingleObject."},
        {batch(Outcome::ReadFailed, 9), head + L"ReadDirectoryChangesW! Cod eroare: 9"},
        {batch(Outcome::WatchLost), head + L"GetOverlappedResult."},
    };
    for (const auto& c : cases) {
        EventLog caseLog;
        DirectoryProcessor watcher(p.device, EventLog::callback, wide(in), wide(answers),
                                   scripted(true, {c.failure}));
        ASSERT_TRUE(start(watcher));
        ASSERT_TRUE(caseLog.waitForCount(3));
        watcher.stop();
        const std::vector<EventLog::Entry> expected = {
            {Event::MonitoringStarted, L"Procesare: Monitorizare director initiata: " + wide(in)},
            {Event::MonitoringError, c.text},
            {Event::MonitoringEnded, L""},
        };
        EXPECT_EQ(caseLog.entries(), expected);
    }
}

TEST_F(DirectoryProcessorTest, AFolderThatCannotBeWatchedSendsOnlyTheError) {
    DirectoryProcessor watcher(p.device, EventLog::callback, wide(in), wide(answers),
                               scripted(false, {}));
    ASSERT_TRUE(start(watcher));
    ASSERT_TRUE(log.waitForCount(1));
    watcher.stop();
    const std::vector<EventLog::Entry> expected = {
        {Event::MonitoringError, L"Procesare: Nu se poate accesa directorul: " + wide(in)}};
    EXPECT_EQ(log.entries(), expected);
}

TEST_F(DirectoryProcessorTest, LostChangesAreMadeGoodByListingTheFolderAgain) {
    using Outcome = DirectoryWatch::Outcome;
    // A name reported for a file already printed and deleted is passed over.
    writeFile(in / "a.txt", kFiscalReceipt);
    DirectoryProcessor watcher(
        p.device, EventLog::callback, wide(in), wide(answers),
        scripted(true, {batch(Outcome::Changes, 0, {"a.txt"}), batch(Outcome::Overflow)}), quick());
    log.hook = [&](Event event, const std::wstring& text) {
        if (event == Event::FileProcessed && text.find(L"a.txt") != std::wstring::npos) {
            writeFile(in / "b.txt", kFiscalReceipt);
        }
    };
    ASSERT_TRUE(start(watcher));
    ASSERT_TRUE(log.waitForCount(4));
    watcher.stop();
    const std::vector<Event> expected = {Event::MonitoringStarted, Event::FileProcessed,
                                         Event::FileProcessed, Event::MonitoringEnded};
    EXPECT_EQ(log.kinds(), expected);
    EXPECT_EQ(log.entries()[2].second, L"Procesare: OK Fisierul: " + pathText("b.txt"));
    EXPECT_EQ(printed(), 2u);
}

TEST_F(DirectoryProcessorTest, StopFromTheCallbackDuringTheListingEndsAfterThatFile) {
    writeFile(in / "a.txt", kBadReceipt);
    writeFile(in / "b.txt", kBadReceipt);
    writeFile(in / "c.txt", kBadReceipt);
    auto watcher = watching(in);
    log.hook = [&](Event event, const std::wstring&) {
        if (event == Event::FileFailed) {
            watcher->stop();
        }
    };
    ASSERT_TRUE(start(*watcher));
    ASSERT_TRUE(log.waitFor(Event::MonitoringEnded));
    const std::vector<Event> expected = {Event::MonitoringStarted, Event::FileFailed,
                                         Event::MonitoringEnded};
    EXPECT_EQ(log.kinds(), expected);
    log.hook = nullptr;
    watcher->stop();
}

TEST_F(DirectoryProcessorTest, AStartFromTheLastEventOfAWatchIsRefused) {
    const fs::path folder = temp.make("vanishing");
    auto watcher = watching(folder);
    std::atomic<bool> refused{false};
    log.hook = [&](Event event, const std::wstring&) {
        if (event == Event::MonitoringEnded) {
            fs::create_directory(folder);
            refused = !start(*watcher);
        }
    };
    ASSERT_TRUE(start(*watcher));
    ASSERT_TRUE(gate.waitForReads(1));
    fs::remove(folder);
    ASSERT_TRUE(log.waitFor(Event::MonitoringEnded));
    EXPECT_TRUE(refused);
    log.hook = nullptr;
    watcher->stop();
}

// What a power cut leaves must never be a printed file gone with its answer
// empty or missing, nor a record that forgot a file whose removal the disk
// lost: the answer's bytes reach the disk before its name, its name before
// the file is taken away, and the removal before the record forgets it. An
// answer the folder refuses at first keeps the file in place until it is
// written.
TEST_F(DirectoryProcessorTest, TheAnswerIsOnTheDiskBeforeThePrintedFileLeaves) {
    struct Row {
        const char* name;
        bool answerRefusedFirst;
    };
    for (const Row row : {Row{"answered at once", false}, Row{"answer refused first", true}}) {
        SCOPED_TRACE(row.name);
        OwnFolders own;
        auto& [folders, folder, answerFolder, file, identity] = own;

        WatchOptions options = quick();
        RecordingDiskCalls calls;
        options.diskCalls = &calls;
        PrintedFileJournal record(options.journalFile);
        PrintedFileJournal recordSeenByTheWatch(options.journalFile);
        std::atomic<bool> refusing{row.answerRefusedFirst};
        calls.refuse = [&](const RecordingDiskCalls::Call& call) {
            return refusing && call.to == answerFolder / "bon.txt";
        };
        calls.noteAt = [&](const RecordingDiskCalls::Call& call) {
            return call.op == "syncFolder" && call.from == folder &&
                           recordSeenByTheWatch.findPrinted(identity).printed
                       ? "on record"
                       : "";
        };
        log.hook = [&](Event event, const std::wstring&) {
            // The answer failed: the printed file is still there.
            if (event == Event::FileDeleteFailed) {
                EXPECT_TRUE(fs::exists(file));
                refusing = false;
            }
        };
        auto watcher = std::make_unique<DirectoryProcessor>(
            p.device, EventLog::callback, wide(folder), wide(answerFolder),
            [this] { return std::make_unique<ObservedWatch>(gate); }, options);
        ASSERT_TRUE(start(*watcher));
        ASSERT_TRUE(log.waitFor(Event::FileProcessed));
        for (int i = 0; i < 2000 && (fs::exists(file) || record.findPrinted(identity).printed);
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        watcher->stop();
        log.hook = nullptr;

        EXPECT_EQ(readFile(answerFolder / "bon.txt"), "BONOK = 1\r\n");
        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(record.findPrinted(identity).printed);
        using Call = RecordingDiskCalls::Call;
        const fs::path temporary = WholeFileWriter::temporaryFor(answerFolder / "bon.txt");
        const int dataSynced = calls.findLast(
            [&](const Call& c) { return c.op == "syncData" && c.from == temporary; });
        const int named = calls.findLast([&](const Call& c) {
            return c.op == "rename" && c.from == temporary && c.to == answerFolder / "bon.txt";
        });
        const int answerFolderSynced = calls.findLast(
            [&](const Call& c) { return c.op == "syncFolder" && c.from == answerFolder; });
        const int takenAside =
            calls.find([&](const Call& c) { return c.op == "renameNoReplace" && c.from == file; });
        const int removed = calls.find([&](const Call& c) { return c.op == "unlink"; });
        const int removalSynced =
            calls.findLast([&](const Call& c) { return c.op == "syncFolder" && c.from == folder; });
        SCOPED_TRACE(calls.shown());
        ASSERT_GE(dataSynced, 0);
        EXPECT_LT(dataSynced, named);
        EXPECT_LT(named, answerFolderSynced);
        EXPECT_LT(answerFolderSynced, takenAside);
        EXPECT_LT(takenAside, removed);
        EXPECT_LT(removed, removalSynced);
        // Forgotten only after the removal's sync.
        EXPECT_EQ(calls.calls()[static_cast<std::size_t>(removalSynced)].note, "on record");
    }
    EXPECT_EQ(printed(), 2u);
}

// A folder the file system cannot sync at all (EINVAL) counts as synced. One
// whose sync fails (EIO, a failing disk) keeps the printed file on record
// until the sync succeeds: the answer's folder keeps the file in place, never
// printed again, its answer written again later; the watched folder keeps
// the removed file on record. Either is told once and tried again after a
// wait that doubles, and the watch (the platform's own) stays idle meanwhile:
// its syncs of its own folder never wake it.
TEST_F(DirectoryProcessorTest, AFolderThatCannotBeSyncedKeepsThePrintedFileOnRecordUntilItIs) {
    struct Row {
        const char* name;
        int error;
        bool answerFolderFails;
        bool watchedFolderFails;
    };
    const Row rows[] = {
        {"a file system without folder syncs", EINVAL, true, true},
        {"the answer folder's sync fails", EIO, true, false},
        {"the watched folder's sync fails", EIO, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EventLog events;
        OwnFolders own;
        auto& [folders, folder, answerFolder, file, identity] = own;
        const std::size_t printedBefore = printed();

        WatchOptions options = quick();
        RecordingDiskCalls calls;
        calls.refusedError = row.error;
        options.diskCalls = &calls;
        std::atomic<bool> failing{true};
        calls.refuse = [&](const RecordingDiskCalls::Call& call) {
            return failing && call.op == "syncFolder" &&
                   ((row.answerFolderFails && call.from == answerFolder) ||
                    (row.watchedFolderFails && call.from == folder));
        };
        const auto syncsOf = [&](const fs::path& synced) {
            const auto all = calls.calls();
            return std::count_if(all.begin(), all.end(), [&](const RecordingDiskCalls::Call& c) {
                return c.op.rfind("syncFolder", 0) == 0 && c.from == synced;
            });
        };
        const auto answerWrites = [&] {
            const auto all = calls.calls();
            return std::count_if(all.begin(), all.end(), [&](const RecordingDiskCalls::Call& c) {
                return c.op == "rename" && c.to == answerFolder / "bon.txt";
            });
        };
        PrintedFileJournal record(options.journalFile);
        const auto leftAndForgotten = [&] {
            for (int i = 0; i < 2000 && (fs::exists(file) || record.findPrinted(identity).printed);
                 ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return !fs::exists(file) && !record.findPrinted(identity).printed;
        };
        auto watcher = std::make_unique<DirectoryProcessor>(
            p.device, EventLog::callback, wide(folder), wide(answerFolder),
            [this] { return std::make_unique<ObservedWatch>(gate); }, options);
        ASSERT_TRUE(start(*watcher));
        ASSERT_TRUE(events.waitFor(Event::FileProcessed));

        if (row.error == EIO) {
            ASSERT_TRUE(events.waitFor(Event::FileDeleteFailed));
            const fs::path failed = row.answerFolderFails ? answerFolder : folder;
            const auto syncs = syncsOf(failed);
            const auto writes = answerWrites();
            int reads = 0;
            {
                std::lock_guard lock(gate.mutex);
                reads = gate.reads;
            }
            // An idle spell: a try after one second, none after the next
            // two; the watch wakes only at its time-outs.
            std::this_thread::sleep_for(std::chrono::milliseconds(2000));
            {
                std::lock_guard lock(gate.mutex);
                EXPECT_LE(gate.reads - reads, 40);
            }
            EXPECT_LE(syncsOf(failed) - syncs, 3) << calls.shown();
            EXPECT_EQ(fs::exists(file), row.answerFolderFails);
            EXPECT_TRUE(record.findPrinted(identity).printed);
            if (row.answerFolderFails) {
                EXPECT_GT(answerWrites(), writes) << calls.shown();
            }
            failing = false;
        }
        EXPECT_TRUE(leftAndForgotten()) << calls.shown();
        watcher->stop();

        EXPECT_EQ(readFile(answerFolder / "bon.txt"), "BONOK = 1\r\n");
        EXPECT_EQ(printed(), printedBefore + 1);
        std::vector<Event> expected = {Event::MonitoringStarted, Event::FileProcessed,
                                       Event::MonitoringEnded};
        if (row.error == EIO) {
            expected.insert(expected.begin() + 2, Event::FileDeleteFailed);
            const std::wstring told = events.entries()[2].second;
            EXPECT_NE(told.find(row.answerFolderFails ? L"EROARE RASPUNS" : L"EROARE SINCRONIZARE"),
                      std::wstring::npos);
            EXPECT_NE(told.find(L"Input/output error"), std::wstring::npos);
        }
        EXPECT_EQ(events.kinds(), expected);
    }
}

}  // namespace
