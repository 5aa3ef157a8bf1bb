#pragma once

// A rescue's list of the files it lost (RecordRescue::Outcome::lostFiles)
// where its count is a least: after a heading, the files of the record's
// folders that no entry kept holds; or, with none, a line saying why none
// can be named.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace receipt_test {

inline bool isUnvouchedHeading(const std::string& line) {
    return line.rfind("files in the record's folders that no entry kept holds: ", 0) == 0;
}

// The heading in the list, or the list's end.
inline std::vector<std::string>::const_iterator unvouchedHeading(
    const std::vector<std::string>& listed) {
    return std::find_if(listed.begin(), listed.end(), isUnvouchedHeading);
}

// Where the count is a least and no file is named: why.
inline bool noneNamedWhy(const std::string& line) {
    return line.rfind("no folder of the record ", 0) == 0 ||
           line.rfind("every file in the record's folders is held by an entry kept: ", 0) == 0;
}

// The files after the heading, taken off the list with it.
inline std::set<std::string> takeUnvouched(std::vector<std::string>& listed) {
    const auto heading = std::find_if(listed.begin(), listed.end(), isUnvouchedHeading);
    const std::set<std::string> files(heading == listed.end() ? heading : heading + 1,
                                      listed.end());
    listed.erase(heading, listed.end());
    return files;
}

}  // namespace receipt_test
