// The scan's judgement of a receipt file being written, on a real folder and
// its events, with the look at open files made blind (another user's writer).

#include "app/core/FileSettling.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

FileCompleteness::System blind() {
    FileCompleteness::System system = FileCompleteness::realSystem();
    system.openForWriting = [](std::uint64_t, std::uint64_t) { return false; };
    return system;
}

TEST(FileSettlingTest, AFileCreatedAfterThePassTookItsEventsWaitsForItsWriter) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray path = QFile::encodeName(folder.filePath("bon.txt"));
    FileSettling settling(0, blind());
    ASSERT_TRUE(settling.Watch(QFile::encodeName(folder.path())));
    ASSERT_TRUE(settling.TakeEvents());

    // Created between the pass's events and its listing, still open.
    const int writer = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "S^", 2), 2);
    EXPECT_FALSE(settling.IsComplete(path)) << "half a receipt taken";

    ::close(writer);
    ASSERT_TRUE(settling.TakeEvents());
    EXPECT_TRUE(settling.IsComplete(path));
}

TEST(FileSettlingTest, EventsLostWhileJudgingAFileAreToldByTheNextPass) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath("in");
    ASSERT_TRUE(QDir().mkpath(folder));
    FileSettling settling(0, blind());
    ASSERT_TRUE(settling.Watch(QFile::encodeName(folder)));
    ASSERT_TRUE(settling.TakeEvents());
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_FALSE(settling.IsComplete(QFile::encodeName(folder + "/bon.txt")));
    EXPECT_FALSE(settling.TakeEvents()) << "the folder's events went with it";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(settling.Watch(QFile::encodeName(folder)));
    EXPECT_TRUE(settling.TakeEvents());
}

}  // namespace
