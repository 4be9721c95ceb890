// Splitting a message into its blank-separated words.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The words of text separated by blanks, at most most of them.
std::vector<std::string> splitwords(const char* text, std::size_t most = 64);
