#pragma once

#include <vector>

// The answer of one printer command, cut into its fields: an ordered list of
// byte vectors owned by the printer object.
using AnswerParts = std::vector<std::vector<unsigned char>>;
