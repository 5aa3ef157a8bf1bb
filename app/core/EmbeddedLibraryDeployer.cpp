/*
 * Copies each embedded library from the resources into the program folder only when its SHA-256
 * differs from the file already there. DeployEmbeddedDlls drives the work: for each table row it
 * clears leftover temporaries, then DeployResourceIfChanged hashes both sides. When they differ,
 * it writes the new content to a uniquely named temporary in the target folder, syncs it to disk
 * and renames it over the target. A failure in one row is logged and the loop moves on; messages
 * go to the injected sink, DeployLog by default.
 */
#include "app/core/EmbeddedLibraryDeployer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtDebug>

#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace {

QString tickHex() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    // The steady clock's milliseconds as upper-case hexadecimal, at least eight digits, which is
    // the form RemoveLeftoverCopies looks for: 255 ms gives "000000FF".
    return QString::number(static_cast<qulonglong>(ms), 16).toUpper().rightJustified(8, u'0');
}

}  // namespace

EmbeddedLibraryDeployer::EmbeddedLibraryDeployer(QString resourceRoot, LogSink log)
    : resourceRoot_(std::move(resourceRoot)), log_(std::move(log)) {
    // Resource names are appended directly to the root, so it must end with '/': "tests/res"
    // becomes "tests/res/".
    if (!resourceRoot_.endsWith(u'/')) {
        resourceRoot_ += u'/';
    }
}

void EmbeddedLibraryDeployer::DeployEmbeddedDlls(const QString& folder) const {
    for (const TDllItem& item : DllDeployTable) {
        const QString target = QDir(folder).filePath(QString::fromLatin1(item.FileName));
        // Leftovers are cleared first, so one left by an interrupted start is removed even when
        // the target turns out to be up to date.
        RemoveLeftoverCopies(target);
        try {
            // A false result, meaning the rename failed, and a thrown error are both only logged;
            // the next row is still deployed.
            if (!DeployResourceIfChanged(QString::fromLatin1(item.ResourceName), target)) {
                log_("Failed deploy: " + target);
            }
        } catch (const std::exception& e) {
            log_(
                QStringLiteral("Deploy error for %1: %2").arg(target, QString::fromUtf8(e.what())));
        }
    }
}

void EmbeddedLibraryDeployer::RemoveLeftoverCopies(const QString& targetPath) const {
    // A start cut short (killed, or the power gone) between writing the copy
    // and moving it into place leaves it behind; only this one instance
    // deploys, so none of them is still being written.
    const QFileInfo target(targetPath);
    // The wildcard given to entryList is looser than this pattern. Only names made of the target
    // name, a dot, eight or more upper-case hex digits and ".tmp" are removed, such as
    // "libKastra.so.000000FF.tmp".
    const QRegularExpression leftover(QStringLiteral("^%1\\.[0-9A-F]{8,}\\.tmp$")
                                          .arg(QRegularExpression::escape(target.fileName())));
    QDir dir = target.dir();
    const QStringList names =
        dir.entryList({target.fileName() + QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        if (leftover.match(name).hasMatch() && dir.remove(name)) {
            log_("Removed leftover: " + dir.filePath(name));
        }
    }
}

bool EmbeddedLibraryDeployer::DeployResourceIfChanged(const QString& resourceName,
                                                      const QString& targetPath) const {
    QFile resource(resourceRoot_ + resourceName);
    if (!resource.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("Resource not found: " + resourceName.toStdString());
    }
    const QString resourceDigest = StreamDigestHex(resource);

    bool differs = true;
    if (QFileInfo::exists(targetPath)) {
        try {
            // A target that cannot be read counts as different and is overwritten.
            differs = FileDigestHex(targetPath).compare(resourceDigest, Qt::CaseInsensitive) != 0;
        } catch (const std::exception&) {
            differs = true;
        }
    }
    if (!differs) {
        log_("Up-to-date: " + targetPath);
        return true;
    }

    // In the target's own folder rather than the temporary folder: /tmp is
    // often a file system of its own, and a rename cannot cross into another.
    const QFileInfo target(targetPath);
    const QString tempPath = target.dir().filePath(target.fileName() + "." + tickHex() + ".tmp");
    {
        QFile temp(tempPath);
        if (!temp.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            throw std::runtime_error(temp.errorString().toStdString());
        }
        const QByteArray content = resource.readAll();
        // The write must be complete, flushed and fsynced before the rename below, so the rename
        // only happens once the full content is on disk.
        const bool written =
            temp.write(content) == content.size() && temp.flush() && ::fsync(temp.handle()) == 0;
        if (!written) {
            const std::string why = temp.errorString().toStdString();
            temp.close();
            QFile::remove(tempPath);
            throw std::runtime_error(why);
        }
        // Permissions are set before the rename, so the file appears at the target already
        // executable.
        temp.setPermissions(kProgramPermissions);
    }

    int error = 0;
    if (MoveIntoPlace(tempPath, targetPath, error)) {
        log_("Deployed: " + targetPath);
        return true;
    }
    // When the rename fails, the temporary is removed and the existing target is left as it was.
    QFile::remove(tempPath);
    log_(QStringLiteral("Deploy failed: %1 (errno %2)").arg(targetPath).arg(error));
    return false;
}

QString EmbeddedLibraryDeployer::StreamDigestHex(QIODevice& stream) {
    // Rewinds before hashing, and again after, so that readAll in DeployResourceIfChanged reads
    // the whole content once the digest is taken.
    stream.seek(0);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    char block[4096];
    qint64 n = 0;
    while ((n = stream.read(block, sizeof block)) > 0) {
        hash.addData(QByteArrayView(block, n));
    }
    stream.seek(0);
    // `n` holds the last read's result: 0 at the end, negative on an error. The stream is rewound
    // either way before this throws.
    if (n < 0) {
        throw std::runtime_error(stream.errorString().toStdString());
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString EmbeddedLibraryDeployer::FileDigestHex(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(file.errorString().toStdString());
    }
    return StreamDigestHex(file);
}

bool EmbeddedLibraryDeployer::MoveIntoPlace(const QString& tempPath, const QString& targetPath,
                                            int& error) {
    // On POSIX, rename replaces an existing target in one step within one file system. errno is
    // read immediately after, before another call can change it.
    if (std::rename(QFile::encodeName(tempPath).constData(),
                    QFile::encodeName(targetPath).constData()) == 0) {
        return true;
    }
    error = errno;
    return false;
}

void EmbeddedLibraryDeployer::DeployLog(const QString& text) {
    qDebug().noquote() << "[DLLDeploy] " + text;
}
