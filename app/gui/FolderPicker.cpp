/*
 * Asks for a folder through a replaceable browser function, opening at the given folder or its
 * parent, and falls back to a default path when nothing is chosen.
 */
#include "app/gui/FolderPicker.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

bool FolderPicker::PickFolder(const QString& title, QString& folder, const QString& startFolder,
                              const QString& fallback, const Browser& browse) {
    // Cleared first so the fallback check below sees only what the browser wrote.
    folder.clear();
    if (browse(title, StartFolderFor(startFolder), folder)) {
        return true;
    }
    // A browser that wrote a folder but returned false keeps that text, and the call returns
    // false.
    if (folder.isEmpty() && !fallback.isEmpty()) {
        folder = fallback;
        return true;
    }
    return false;
}

bool FolderPicker::BrowseForFolder(const QString& title, const QString& startFolder,
                                   QString& folder) {
    // A start path that is not an existing directory lets the dialog open at its default place.
    const QString start = QFileInfo(startFolder).isDir() ? startFolder : QString();
    const QString chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(), title,
                                                             start, QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) {
        return false;
    }
    folder = QDir::toNativeSeparators(chosen);
    return true;
}

QString FolderPicker::StartFolderFor(const QString& startFolder) {
    if (startFolder.isEmpty() || QFileInfo::exists(startFolder)) {
        return startFolder;
    }
    // Only one level is climbed: for a missing a/b/c/ the result is a/b even if that is missing
    // too, and a bare relative name gives "." and so an empty start.
    QString trimmed = QDir::cleanPath(startFolder);
    const QString parent = QFileInfo(trimmed).path();
    return parent == u"." ? QString() : parent;
}
