// The merge rewrite of the main configuration file and the files it includes,
// the last step of the write-back run.
//
// writeMainConfig(settings, name, convertNodeLines) walks the old file line by
// line. Lines the
// program does not manage are copied byte for byte (comments, blank lines,
// settings no command changes, unknown keywords); lines whose content the run
// may have changed are regenerated in place from the model, followed by the old
// line's comment; lines of things that no longer exist are dropped; what no file
// held is appended to the top-level file. Per keyword:
//
//   ADDRESS a        kept while the own address list holds a (which then leaves
//                    the list); the first other ADDRESS line of the rewrite
//                    takes the first address still in the list; later ones go
//   ECHOAREA tag     the area's layout 3 line (arealine.h), or dropped when the
//                    model holds no main-file echo area of that tag (any more)
//   NEWAREAPLACE     kept, followed by the lines of the areas created in this run
//   NODEDEF a        the block of the definition the reader read at this
//                    line (found by file and line, however a was written), in
//                    the fixed field order, with the NODEDEF line's comment.
//                    Of the old block's lines (up to END, or to the end of the
//                    file when END is missing) the block keyword lines in
//                    effect go; comments and blank lines follow the new block;
//                    every line that was not in effect (a keyword the block
//                    does not know, such as what a forgotten END let in; a
//                    field set again by a later line) becomes a comment, and
//                    is reported at level 3 with file and line
//   NODE a           the definition's one-line form with the line's comment; a
//                    block under /N (convertNodeLines), or when the line cannot carry the node's
//                    values back unchanged (a field only a block has, a word
//                    holding a blank, ";" or '"', ...)
//                    A second definition of an address, which the reader
//                    reported and did not take, becomes comments as a whole.
//   NEWAREANODES, NEWAREANOTIFYNET, NEWAREANOTIFYECHO
//                    the list as it is now, or dropped when it is empty;
//                    NEWAREANOTIFY becomes the two lines (its comment goes)
//   DETAILEDLOG      "LOGLEVEL n" with the log mask, unless a log level line
//                    was met before; LOGLEVEL lines are kept
//   SERIAL           "SERIAL %08x" with the current MSGID serial
//   SQUISHCFG        the first line naming the file in effect (the last value
//                    read) kept, every other one dropped
//   INCLUDE file     kept; the file is rewritten the same way at this point (a
//                    cycle, or a file met twice, is refused and reported)
//   CFGVERSION       kept as written: the program has no configuration version
//                    of its own to put there, so it invents none (the reader
//                    reports the keyword as unknown)
//
// Appended to the top-level file, in this order: the main-file echo areas no
// ECHOAREA line named (areas created in a file without NEWAREAPLACE, areas the
// main file did not hold yet), ADDRESS lines for own addresses no ADDRESS line
// held (those read from SQUISH.CFG), the NEWAREANODES, NEWAREANOTIFYECHO and
// NEWAREANOTIFYNET lists no line held, the node definitions no NODEDEF or NODE
// line matched (as blocks, newest first), and "LOGLEVEL n" when no log level
// line was met.
//
// The rewrite consumes the model (areas lose InMainCfg and Created; node
// definitions and the NEWAREANODES and notification lists are emptied as they
// are written; the own address list stays whole). The top-level file and its included files are
// replaced together (rewrite.h): a failure leaves every one of them unchanged.
// Results: RewriteResult (rewrite.h), reported there.
#pragma once

#include <string>
#include <string_view>

#include "model/node.h"
#include "model/settings.h"

namespace keldrun {

class RewriteSet;
enum RewriteResult : int;

[[nodiscard]] RewriteResult writeMainConfig(Settings& settings, const std::string& name,
                                  bool convertNodeLines);
// The new texts into a set the caller commits with the run's other files:
// RewriteDone, or RewriteFailed when a file cannot be read or was changed since
// it was read.
[[nodiscard]] RewriteResult prepareMainConfig(Settings& settings, const std::string& name,
                                              bool convertNodeLines, RewriteSet& set);

// The two forms of a node definition, each line ended by lineEnd. A block's
// values are written as far as a block line carries them back (up to a
// control byte, ";" or "%", without blanks at the ends); comment, when given,
// follows the NODEDEF line. The one-line form is for a node it carries whole
// (the writer checks that first), without line end.
std::string nodeBlockText(const NodeDef& node, const std::string& lineEnd = "\r\n",
                          std::string_view comment = {});
std::string nodeLineText(const NodeDef& node);

}  // namespace keldrun
