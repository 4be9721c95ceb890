// The parameter references of task lines and of the files that "substitute"
// reads: "$NAME" and "${NAME}" stand for a value, "$$" for one "$". The one
// reading of a reference, for the substitution in the jobs and for the
// Generator's check of the plan's tasks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The names that every job has besides the plan's parameters: its job
// number, its node's host and the run's name.
inline constexpr const char* REFERENCE_JOBNAMES[] = {"nnn", "node", "run"};

// Reads the name of one reference from text, which starts after its "$":
// after "{", every character up to the next "}"; otherwise the longest run
// of letters, digits and "_" (possibly empty). Returns how many characters
// of text the reference takes. *closed is false when a "{" has no "}"
// before the end of the text, a NUL or a line end, where the reference then
// ends; such a reference has no value.
std::size_t readreference(std::string_view text, std::string* name, bool* closed);
