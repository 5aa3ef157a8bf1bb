#pragma once

#include <QString>

#include <functional>

// The folder choice of the scan-folder button and the export dialog.
class FolderPicker {
  public:
    // Shows a folder dialog; true with `folder` set when one was chosen.
    using Browser =
        std::function<bool(const QString& title, const QString& start, QString& folder)>;

    // Opens the dialog at `startFolder`, or at its parent when it no longer
    // exists. Without a choice, `fallback` (when not empty) is taken.
    static bool PickFolder(const QString& title, QString& folder, const QString& startFolder,
                           const QString& fallback = {}, const Browser& browse = &BrowseForFolder);
    static bool BrowseForFolder(const QString& title, const QString& startFolder, QString& folder);

    // Where the dialog opens for `startFolder`.
    static QString StartFolderFor(const QString& startFolder);
};
