#pragma once

#include <QFileDevice>
#include <QString>

#include <array>
#include <functional>

class QIODevice;

// One library the executable carries as a resource and writes next to itself.
struct TDllItem {
    const char* ResourceName;
    const char* FileName;
};

// Writes the libraries embedded in the executable into the program folder
// when they are missing or differ from what the executable carries (SHA-256
// of the whole content). A library in use is replaced safely: the new content
// goes to a temporary file in the same folder and is renamed over the old one,
// so a process that has the old file mapped keeps its copy.
class EmbeddedLibraryDeployer {
  public:
    using LogSink = std::function<void(const QString&)>;

    // rwxr-xr-x: what a deployed library or program file gets.
    static constexpr QFileDevice::Permissions kProgramPermissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
        QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
        QFileDevice::ExeOther;

    // Only the device library: Qt Network uses the system's TLS libraries, so
    // no TLS libraries are carried.
    static constexpr std::array<TDllItem, 1> DllDeployTable{{{"DLL_kastra", "libKastra.so"}}};

    // `resourceRoot`: where the named resources are found (":/" for the
    // executable's own resources; tests use a folder).
    explicit EmbeddedLibraryDeployer(QString resourceRoot = QStringLiteral(":/"),
                                     LogSink log = &DeployLog);

    // Deploys every row of the table into `folder`. Never throws; every
    // failure is only logged and start-up goes on with what is there.
    void DeployEmbeddedDlls(const QString& folder) const;

    // True when `targetPath` now holds the resource's content, false when the
    // final rename failed. Throws std::runtime_error when the resource is
    // missing or the temporary file cannot be written.
    bool DeployResourceIfChanged(const QString& resourceName, const QString& targetPath) const;

    // SHA-256 of everything in `stream` as lower-case hexadecimal text; reads
    // from the start and leaves the stream there. Throws std::runtime_error
    // on a read error.
    // Removes the copies an interrupted deployment of targetPath left.
    void RemoveLeftoverCopies(const QString& targetPath) const;
    static QString StreamDigestHex(QIODevice& stream);
    // Throws std::runtime_error when the file cannot be read.
    static QString FileDigestHex(const QString& path);
    // Renames `tempPath` over `targetPath`; on failure `error` gets errno.
    static bool MoveIntoPlace(const QString& tempPath, const QString& targetPath, int& error);

    // Debug output only ("[DLLDeploy] " + text); nothing is shown to the user.
    static void DeployLog(const QString& text);

  private:
    QString resourceRoot_;
    LogSink log_;
};
