#include "app/core/TFolderScanThread.h"

#include <cxxabi.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <typeinfo>

#include "app/core/FixedPoint.h"
#include "app/core/KastraLibrary.h"
#include "app/core/Settings.h"
#include "app/core/TKastraCashRegister.h"

namespace {

const QString kBonOK = QStringLiteral("BonOK");
const QString kBonERR = QStringLiteral("BonERR");
const QString kBonANSWER = QStringLiteral("BonANSWER");
const QString kRaspuns = QStringLiteral("Raspuns");
const QString kIstoric = QStringLiteral("Istoric");

QString demangledName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : type.name());
}

bool existsOrLink(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Runs `call` later on the thread `owner` lives in (the main thread for the
// scan thread's own object); directly when there is no event loop at all.
// The call is posted to `owner`, not to the application: the callbacks
// capture their window, and a call still queued when the scan thread object
// is destroyed (the window closing, a test ending) is discarded with it
// instead of reaching a window that is gone.
template <class F>
void onMainThread(QObject* owner, F call) {
    if (QCoreApplication::instance() != nullptr) {
        QMetaObject::invokeMethod(owner, std::move(call), Qt::QueuedConnection);
    } else {
        call();
    }
}

}  // namespace

TFolderScanThread::TFolderScanThread(QRecursiveMutex& ACrit, unsigned AIntervalMs,
                                     const QString& AScanFolder, TLogProc AOnLog, QObject* parent)
    : TFolderScanThread(ACrit, AIntervalMs, AScanFolder, std::move(AOnLog), Options{}, parent) {}

TFolderScanThread::TFolderScanThread(QRecursiveMutex& ACrit, unsigned AIntervalMs,
                                     const QString& AScanFolder, TLogProc AOnLog,
                                     const Options& options, QObject* parent)
    : QThread(parent),
      FCrit(ACrit),
      FIntervalMs(AIntervalMs),
      FOnLog(std::move(AOnLog)),
      FScanFolder(QFileInfo(AScanFolder).absoluteFilePath()),
      FProgramFolder(options.programFolder.isEmpty() ? QDir::currentPath() : options.programFolder),
      FMasks(FileMasks::ParseMasks(options.fileExtensions.value_or(
          Settings::instance().GetSettingValue(Settings::kScanFileExtensions)))) {
    if (FMasks.empty()) {
        Log(QStringLiteral(
                "No file masks configured in ScanFileExtensions; nothing will be processed."),
            llError);
    }
    EnsureFolders();
}

QString TFolderScanThread::scanPath(const QString& sub) const {
    return QDir(FScanFolder).filePath(sub);
}

QString TFolderScanThread::programPath(const QString& sub) const {
    return QDir(FProgramFolder).filePath(sub);
}

void TFolderScanThread::EnsureFolder(const QString& folder) {
    const std::filesystem::path path(QFile::encodeName(folder).toStdString());
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return;
    }
    std::filesystem::create_directories(path, error);
    if (error) {
        throw std::runtime_error(QStringLiteral("Could not create folder \"%1\": %2")
                                     .arg(folder, QString::fromLocal8Bit(error.message()))
                                     .toStdString());
    }
    if (!std::filesystem::is_directory(path, error)) {
        throw std::runtime_error(
            QStringLiteral("Could not create folder \"%1\".").arg(folder).toStdString());
    }
}

void TFolderScanThread::EnsureFolders() {
    EnsureFolder(FScanFolder);
    EnsureFolder(scanPath(kBonOK));
    EnsureFolder(scanPath(kBonERR));
    EnsureFolder(scanPath(kBonANSWER));
    EnsureFolder(programPath(kRaspuns));
    EnsureFolder(programPath(kIstoric));
}

bool TFolderScanThread::IsSafeFileName(const QString& name) {
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !name.contains(u'/') && !name.contains(QChar(0));
}

void TFolderScanThread::run() {
    try {
        while (!isInterruptionRequested()) {
            // Links are left alone: appending the error to a receipt file or
            // moving it must never reach a file outside the scan folder.
            QStringList names =
                QDir(FScanFolder).entryList(QDir::Files | QDir::NoSymLinks, QDir::NoSort);
            std::sort(names.begin(), names.end());
            bool processed = false;
            for (const QString& name : names) {
                if (isInterruptionRequested()) {
                    return;
                }
                const QString path = scanPath(name);
                if (!FMasks.MatchesAnyMask(name) || FStuck.contains(path)) {
                    continue;
                }
                msleep(100);
                ProcessOneFile(path);
                processed = true;
                break;
            }
            if (FFixable) {
                WaitWhileFixable(5000);
            }
            if (!processed) {
                msleep(FIntervalMs);
            }
        }
    } catch (const std::exception& error) {
        Log(QStringLiteral("Thread crashed: ") + demangledName(typeid(error)) +
                QStringLiteral(": ") + QString::fromUtf8(error.what()),
            llError);
    }
}

void TFolderScanThread::WaitWhileFixable(int ms) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (isInterruptionRequested()) {
            return;
        }
        msleep(25);
    }
}

void TFolderScanThread::ClearPreviousResults(const QString& name) {
    const QString previous[] = {scanPath(kBonOK), scanPath(kBonERR), scanPath(kBonANSWER),
                                programPath(kRaspuns)};
    for (const QString& folder : previous) {
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        if (existsOrLink(path) && !file.remove()) {
            throw std::runtime_error(QStringLiteral("Cannot delete file \"%1\": %2")
                                         .arg(path, file.errorString())
                                         .toStdString());
        }
    }
}

void TFolderScanThread::ProcessOneFile(const QString& path) {
    FFixable = false;
    const QString name = QFileInfo(path).fileName();
    if (!IsSafeFileName(name)) {
        Log(QStringLiteral("Ignored file with an unusable name: ") + path, llError);
        return;
    }
    ClearPreviousResults(name);

    ScanAnswer answer;
    qint64 a1 = 0, b1 = 0, a2 = 0, b2 = 0, c = 0;
    bool read1 = false, read2 = false;
    {
        QMutexLocker locker(&FCrit);
        read1 = TKastraCashRegister::GetLastReceiptAndZNumber(a1, b1, c, answer.Error);
        if (read1) {
            const std::wstring widePath = path.toStdWString();
            const char* error = nullptr;
            const char* ascii = nullptr;
            const char* hex = nullptr;
            const char* info = nullptr;
            answer.Success =
                KastraLibrary::instance().IRP4(widePath.c_str(), &error, &ascii, &hex, &info);
            answer.Error =
                ScanAnswer::TrimBlanksAndBreaks(TKastraCashRegister::TextFromLibrary(error));
        }
        if (answer.Success) {
            answer.Error.clear();
            QString ignored;
            read2 = TKastraCashRegister::GetLastReceiptAndZNumber(a2, b2, c, ignored);
        }
    }
    answer.NewReceipt = read1 && read2 && a1 != a2;
    if (!answer.Success && HandleFixableError(name, answer.Error)) {
        FFixable = true;
        return;
    }
    answer.A = answer.Success ? a2 : a1;
    answer.B = answer.Success ? b2 : b1;
    answer.C = answer.NewReceipt ? c + FixedPoint::kScale : c;
    PostProcess(path, std::move(answer));
}

bool TFolderScanThread::HandleFixableError(const QString& name, const QString& error) {
    if (ScanAnswer::TrimBlanksAndBreaks(error).isEmpty()) {
        return false;
    }
    CashRegisterErrorRegistry::Pattern pattern;
    if (!TKastraCashRegister::UserFixableError(error, pattern)) {
        return false;
    }
    Toast(name, pattern->ErrorTitle, pattern->ErrorDescription);
    return true;
}

void TFolderScanThread::PostProcess(const QString& path, ScanAnswer answer) {
    EnsureFolders();
    const QString name = QFileInfo(path).fileName();
    const QString destination = QDir(scanPath(answer.Success ? kBonOK : kBonERR)).filePath(name);

    if (!answer.Success) {
        if (answer.Error.isEmpty()) {
            answer.Error = QStringLiteral("Processing failed (no error text returned).");
        }
        Toast(name, QStringLiteral("Eroare"), answer.Error);
        QFile file(path);
        const QByteArray comment =
            ("\r\n" + ScanAnswer::ErrorAsCommentLines(answer.Error)).toUtf8();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append) ||
            file.write(comment) != comment.size()) {
            Log(QStringLiteral("Append error info failed for ") + path + QStringLiteral(": ") +
                    file.errorString(),
                llWarning);
        }
    }

    QString moveError;
    if (!MoveReceiptFile(path, destination, moveError)) {
        Log(QStringLiteral("Move failed %1 → %2: %3").arg(path, destination, moveError), llError);
        return;
    }

    answer.DeviceSerial = TKastraCashRegister::GetSerialNumber();
    try {
        WriteAnswer(scanPath(kBonANSWER), name, answer.BuildIniAnswer());
    } catch (const std::exception& error) {
        Log(QStringLiteral("WriteRaspunsFile failed for Orvel") + name + QStringLiteral(": ") +
                QString::fromUtf8(error.what()),
            llError);
    }
    try {
        WriteAnswer(programPath(kRaspuns), name, answer.BuildCompatibleAnswer());
    } catch (const std::exception& error) {
        Log(QStringLiteral("WriteRaspunsFile failed for Compatible ") + name +
                QStringLiteral(": ") + QString::fromUtf8(error.what()),
            llError);
    }
    const QString history = ScanAnswer::HistoryPath(programPath(kIstoric), name);
    QFile copy(destination);
    if (!copy.copy(history)) {
        Log(QStringLiteral("Istoric copy failed for ") + destination + QStringLiteral(": ") +
                copy.errorString(),
            llError);
    }

    if (answer.Success) {
        Log(name, llOK);
    } else {
        Log(QStringLiteral("%1%2(%3)").arg(name, QStringLiteral("\r\n"), answer.Error), llError);
    }
}

bool TFolderScanThread::MoveReceiptFile(const QString& from, const QString& to, QString& error) {
    QFile source(from);
    if (source.rename(to)) {
        return true;
    }
    if (existsOrLink(to)) {
        QFile::remove(to);
    }
    if (!source.copy(to)) {
        error = source.errorString();
        return false;
    }
    if (!QFile::remove(from)) {
        // Left behind, the file would be printed again on the next pass.
        FStuck.insert(from);
        Log(QStringLiteral("Could not remove %1 from the scan folder; it will not be processed "
                           "again until the program restarts.")
                .arg(from),
            llError);
    }
    return true;
}

void TFolderScanThread::WriteAnswer(const QString& folder, const QString& name,
                                    const QString& text) {
    const QString target = QDir(folder).filePath(name);
    const QString temporary = target + QStringLiteral(".tmp");
    // A fresh file: never write through a link left under the temporary name.
    if (existsOrLink(temporary)) {
        QFile::remove(temporary);
    }
    QFile file(temporary);
    const QByteArray bytes = ScanAnswer::ToAscii(text);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        throw std::runtime_error(file.errorString().toStdString());
    }
    file.close();
    if (existsOrLink(target) && !QFile::remove(target)) {
        throw std::runtime_error(
            QStringLiteral("Cannot delete file \"%1\"").arg(target).toStdString());
    }
    if (!QFile::rename(temporary, target)) {
        throw std::runtime_error(
            QStringLiteral("Cannot rename \"%1\" to \"%2\"").arg(temporary, target).toStdString());
    }
}

void TFolderScanThread::Log(const QString& text, TLogLevel level) {
    if (!FOnLog) {
        return;
    }
    onMainThread(this, [onLog = FOnLog, text, level] { onLog(text, level); });
}

void TFolderScanThread::Toast(const QString& fileName, const QString& title, const QString& body) {
    if (!FOnToast) {
        return;
    }
    onMainThread(this, [onToast = FOnToast, fileName, title, body, ms = ToastDisplayTimeOut] {
        onToast(fileName, title, body, 2, ms);
    });
}
