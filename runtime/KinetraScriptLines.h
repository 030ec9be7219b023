// The line loop the runtime's text scripts share: each line is split into
// words and run in turn; a blank line or one whose first word starts with "#"
// is skipped, and the first line that fails stops the script with
// "NAME:LINE: reason" on the error stream.
#pragma once

#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// What a script line throws to fail.
class EScriptLine : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `split` answers a line's words (it may throw EScriptLine); `run` runs them.
// Answers 0, or `failure` once a line failed (the lines before it have run and
// printed to `out`).
template <class Split, class Run>
int RunScriptLines(std::istream& script, const std::string& scriptname, std::ostream& out, std::ostream& err,
                   int failure, Split split, Run run) {
  std::string line;
  for (int number = 1; std::getline(script, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    try {
      const std::vector<std::string> words = split(line);
      if (words.empty() || words[0][0] == '#') continue;
      run(words);
    } catch (const EScriptLine& e) {
      out.flush();
      err << scriptname << ':' << number << ": " << e.what() << '\n';
      return failure;
    }
  }
  return 0;
}
