#include "receipts/ReceiptReport.h"

#include <filesystem>
#include <utility>
#include <vector>

#include "device/SystemErrorText.h"
#include "intake/WholeFileWriter.h"
#include "receipts/WidePath.h"

namespace {

constexpr const char* kLineEnd = "\r\n";

// Line breaks of the error text become CR LF; those that already are stay as
// they are.
void appendWithCrLf(std::string& out, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' && (i == 0 || text[i - 1] != '\r')) {
            out += '\r';
        }
        out += c;
        if (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
            out += '\n';
        }
    }
}

}  // namespace

ReceiptReport::ReceiptReport(std::wstring answerFolder, DiskCalls& calls)
    : answerFolder_(std::move(answerFolder)), calls_(calls) {}

std::string ReceiptReport::content(bool succeeded, const std::string& error,
                                   const std::string& note) {
    if (succeeded) {
        std::string text = std::string("BONOK = 1") + kLineEnd;
        if (!note.empty()) {
            appendWithCrLf(text, note);
            text += kLineEnd;
        }
        return text;
    }
    std::string text = std::string("BONOK = 0") + kLineEnd;
    appendWithCrLf(text, error);
    text += kLineEnd;
    return text;
}

std::string ReceiptReport::GenerateCurrentReceiptReport(const std::wstring& name, bool succeeded,
                                                        const std::string& error,
                                                        const std::string& note) const {
    return write(pathFromWide(name), content(succeeded, error, note));
}

std::optional<std::filesystem::path> ReceiptReport::target(
    const std::filesystem::path& name) const {
    // No answer folder set means no answer file: joining an empty folder
    // text with the name would write into the file system's root. A name
    // must stay in the folder.
    const std::string bytes = name.string();
    if (answerFolder_.empty() || bytes.empty() || bytes == "." || bytes == ".." ||
        bytes.find('/') != std::string::npos) {
        return std::nullopt;
    }
    return pathFromWide(answerFolder_) / name;
}

std::string ReceiptReport::write(const std::filesystem::path& name, const std::string& text) const {
    const std::optional<std::filesystem::path> path = target(name);
    if (!path) {
        return {};
    }
    // Written whole: the point-of-sale program may read the answer the
    // moment it appears, and must never see half of it.
    int number = 0;
    switch (WholeFileWriter::write(*path, std::vector<unsigned char>(text.begin(), text.end()),
                                   &number, WholeFileWriter::Sync::Durable, calls_)) {
        case WholeFileWriter::Result::Written:
            return {};
        case WholeFileWriter::Result::NotSynced:
            return "Raspunsul a fost scris, dar directorul lui nu a putut fi sincronizat pe "
                   "disc: " +
                   systemErrorText(number);
        case WholeFileWriter::Result::CannotCreate:
        case WholeFileWriter::Result::WriteFailed:
            break;
    }
    return systemErrorText(number);
}
