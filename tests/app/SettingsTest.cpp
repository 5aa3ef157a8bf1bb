/*
 * Exercises Settings on settings.ini in a temporary folder. The first load writes a BOM-prefixed
 * [General] section with every default, and an existing file is read but left untouched. Lookups
 * trim the key and ignore case. Each set rereads the file, so values from other writers survive,
 * before writing the one key back.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/core/Settings.h"
#include "tests/app/TestFiles.h"

namespace {

TEST(SettingsTest, FirstStartCreatesTheFileWithEveryDefault) {
    QTemporaryDir dir;
    Settings settings(dir.path());
    // Without a path the file is settings.ini in the folder given to the constructor, and it is
    // created here because none exists.
    ASSERT_TRUE(settings.LoadSettings());

    const QString path = QDir(dir.path()).filePath("settings.ini");
    const QByteArray file = readFile(path);
    EXPECT_TRUE(file.startsWith("\xEF\xBB\xBF[General]\n")) << file.constData();
    const QString bonuri = QDir(dir.path()).filePath("Bonuri");
    const QString exporturi = QDir(dir.path()).filePath("ExporturiXML");
    for (const QByteArray& line :
         {QByteArray("ScanFolder=") + bonuri.toUtf8(), QByteArray("SerialComPort="),
          QByteArray("SerialComSpeed="), QByteArray("LastKnownZ=0"),
          QByteArray("OperatorPassword=1"), QByteArray("ScanFileExtensions=*.bon;*.inp;*.txt"),
          QByteArray("PreviousXMLExportPath=") + exporturi.toUtf8(),
          QByteArray("ScanFileSettleMs=1000")}) {
        // The surrounding newlines make each default a whole line with LF endings; empty defaults
        // still get their key line.
        EXPECT_TRUE(file.contains("\n" + line + "\n")) << line.constData();
    }
    EXPECT_EQ(settings.GetSettingValue("ScanFolder"), bonuri);
    EXPECT_FALSE(settings.SettingsConfigured());

    // Read back by a fresh object: the round trip.
    Settings again(dir.path());
    again.LoadSettings();
    EXPECT_EQ(again.GetSettingValue("PreviousXMLExportPath"), exporturi);
}

TEST(SettingsTest, ExistingFileIsLoadedNotRewrittenAndKeysIgnoreCase) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("settings.ini");
    const QByteArray content =
        "\xEF\xBB\xBF[General]\r\nSerialComPort=/dev/ttyUSB0\r\nSerialComSpeed=115200\r\n"
        "scanfolder=/srv/bonuri\r\n[Other]\r\nSerialComPort=ignored\r\n";
    writeFile(path, content);

    Settings settings(dir.path());
    settings.LoadSettings();
    // Only [General] is read, so the [Other] port is ignored, and the CRLF file comes back byte
    // for byte; defaults absent from the file are still answered, as ScanFileExtensions shows.
    EXPECT_EQ(readFile(path), content);
    EXPECT_TRUE(settings.SettingsConfigured());
    EXPECT_EQ(settings.GetSettingValue("SerialComPort"), "/dev/ttyUSB0");
    EXPECT_EQ(settings.GetSettingValue("  ScanFolder\t"), "/srv/bonuri");
    EXPECT_EQ(settings.GetSettingValue("ScanFileExtensions"), "*.bon;*.inp;*.txt");
    EXPECT_EQ(settings.GetSettingValue("NoSuchKey"), "");
}

TEST(SettingsTest, SetWritesOneKeyAndKeepsTheOthersOnDisk) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("settings.ini");
    writeFile(path, "[General]\nSerialComPort=COM4\nLastKnownZ=9\n[Other]\nx=1\n");
    Settings settings(dir.path());
    settings.LoadSettings();

    // Another program changed the file meanwhile: its value stays. A key
    // written twice is read and rewritten at its first line.
    writeFile(path,
              "[General]\nSerialComPort=COM4\nLastKnownZ=10\nSERIALCOMPORT=COM9\n[Other]\nx=1\n");
    // The key is trimmed and matched without case, so it replaces the first of the two lines and
    // keeps the caller's spelling; the missing SerialComSpeed is added as the last line of
    // [General].
    settings.SetSettingValue("  serialcomport ", "/dev/pts/3");
    settings.SetSettingValue("SerialComSpeed", "9600");

    Settings reread(dir.path());
    reread.LoadSettings();
    EXPECT_EQ(reread.GetSettingValue("SerialComPort"), "/dev/pts/3");
    EXPECT_EQ(reread.GetSettingValue("SerialComSpeed"), "9600");
    EXPECT_EQ(reread.GetSettingValue("LastKnownZ"), "10");
    EXPECT_EQ(settings.GetSettingValue("SerialComPort"), "/dev/pts/3");
    const QByteArray file = readFile(path);
    EXPECT_TRUE(
        file.contains("[General]\nserialcomport=/dev/pts/3\nLastKnownZ=10\nSERIALCOMPORT=COM9\n"
                      "SerialComSpeed=9600\n[Other]\nx=1\n"))
        << file.constData();
}

TEST(SettingsTest, UnwritableFileRaises) {
    QTemporaryDir dir;
    Settings settings(dir.path());
    // A path inside folders that do not exist cannot be written, so the load throws instead of
    // returning false.
    EXPECT_THROW(settings.LoadSettings(QDir(dir.path()).filePath("missing/dir/settings.ini")),
                 std::runtime_error);
}

}  // namespace
