// kastra-rescue-record RECORD.db: saves what a damaged record of printed files
// still holds into a new record under its name (see RecordRescue).

#include <cstdio>
#include <string>

#include "rescue/RecordRescue.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s RECORD.db\n", argc > 0 ? argv[0] : "kastra-rescue-record");
        return 2;
    }
    RecordRescue rescue(argv[1]);
    // What it is doing goes with what is not its outcome: a script that reads
    // the outcome from the standard output reads it alone.
    rescue.onProgress([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    const RecordRescue::Outcome outcome = rescue.run();
    std::fputs(outcome.report(argv[1]).c_str(), outcome.done ? stdout : stderr);
    return outcome.done ? 0 : 1;
}
