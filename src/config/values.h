// The value forms of configuration arguments, shared by the readers of the main
// configuration file, the old areas file, SQUISH.CFG and the uplinks' lists.
//
//   name text    "..." up to the next quote (or the end), else the first word
//   joined text  every word followed by one blank ("-$  -0" -> "-$ -0 ")
//   folder       the first word, case kept (Linux names are case-sensitive),
//                with "/" appended, or "\" when the text uses "\" and no "/";
//                a trailing "/" or "\" counts as present
//   quoted part  the description of area lines and the sysop name of NODE
//                lines: cut out of the line, the text after the closing quote
//                joined to the text before the opening one
//
// None of these fails and none cuts a value: lines of any length are kept whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace keldrun {

std::string nameText(std::string_view arguments);
std::string joinedText(std::string_view arguments);
std::string folderForm(std::string_view arguments);
// Takes the quoted part out of text. Returns the text between the quotes; with
// an opening quote but no closing one, everything from the quote on is dropped
// and the result is nullopt, as it is without any quote.
std::optional<std::string> takeQuotedPart(std::string& text);
// The path word of a Squish area line: one trailing "/" or "\" removed.
std::string squishPath(std::string_view word);

}  // namespace keldrun
