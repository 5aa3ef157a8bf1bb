#pragma once

// The encoding of one receipt line. Lines of both encodings may be mixed in one
// receipt, so every line is classified on its own.
enum eTipCodare : int {
    UnrecognisedLine = 0,
    OrvelEncoding = 1,
    FiscalNetEncoding = 2,
    SkipLine = 10,  // comment, FiscalNet header or footer: nothing to decode
};
