#pragma once

#include <QString>

// One running Orvel_Kastra per user: a lock file held with flock() for the
// life of the process, in the user's runtime folder. The kernel drops the
// lock when the process ends, however it ends, so a crash never leaves a
// stale lock behind.
class SingleInstance {
  public:
    static inline const QString kLockName =
        QStringLiteral("MyApp_SingleInstance_{D7B6B2F1-7B2C-4C5A-9B0E-0D7B3E7ED111}");

    enum class Outcome {
        First,           // this process holds the lock
        AlreadyRunning,  // another process of this user holds it
        NoLock,          // the lock file cannot be opened: run unprotected
    };

    // `directory`: where the lock file lives.
    explicit SingleInstance(QString directory = defaultDirectory());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Outcome acquire();
    // Gives the lock up before the process ends: the restart after an update
    // starts the new executable while this one is still shutting down.
    void release();
    bool holdsLock() const { return fd_ >= 0; }

    // The user's runtime folder ($XDG_RUNTIME_DIR), else the config folder:
    // one per user, so two users of one machine each run their own instance.
    static QString defaultDirectory();

  private:
    QString directory_;
    int fd_ = -1;
};
