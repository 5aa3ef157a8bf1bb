/*
 * Allows one process per user by holding an exclusive flock on a lock file. acquire opens or
 * creates the file and tries the lock without waiting, and keeps the descriptor in fd_ only on
 * success. release or the destructor closes it.
 */
#include "app/core/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

SingleInstance::SingleInstance(QString directory) : directory_(std::move(directory)) {}

SingleInstance::~SingleInstance() {
    release();
}

SingleInstance::Outcome SingleInstance::acquire() {
    if (fd_ >= 0) {
        return Outcome::First;
    }
    QDir().mkpath(directory_);
    const QByteArray path = QFile::encodeName(QDir(directory_).filePath(kLockName + ".lock"));
    // O_CLOEXEC keeps a started child, such as the restarted executable, from inheriting the
    // descriptor and with it the lock.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return Outcome::NoLock;
    }
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        fd_ = fd;
        return Outcome::First;
    }
    // errno is read before close, which may change it; only EWOULDBLOCK means another process
    // holds the lock.
    const bool taken = errno == EWOULDBLOCK;
    ::close(fd);
    return taken ? Outcome::AlreadyRunning : Outcome::NoLock;
}

void SingleInstance::release() {
    if (fd_ >= 0) {
        ::close(fd_);  // closing the only descriptor drops the flock
        fd_ = -1;
    }
}

QString SingleInstance::defaultDirectory() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    }
    return dir;
}
