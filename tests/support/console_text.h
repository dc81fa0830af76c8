// The fixed texts the program shows, byte for byte as the tests expect them.
#pragma once

#include <string>

// Printed first by every run.
inline const std::string kBanner =
    "\nTessaline Corvanth/386 1.01\n"
    "Host of the play-by-mail space strategy game\n"
    "One job per run: create a game or process a turn\n"
    "\n";

inline const std::string kUsage =
    "usage: corvanth <commands> [<switches>]\n"
    "\n"
    "commands =\n"
    "    create      create a new game\n"
    "    turn        process a game turn\n"
    "    ?           request this help\n"
    "\n"
    "switches =\n"
    "    -path <p>   path to configs, semaphores etc.\n"
    "    -game <n>   name of game to create or process\n";

inline const std::string kCommandError = "! Command line error: type 'corvanth ?' for help\n";
inline const std::string kAlreadyRunning = "! Corvanth already running\n";

// A summary line: "+ ", the text padded with blanks to 72 columns, end of line.
inline std::string summary_line(const std::string& text) {
  std::string padded = text;
  if (padded.size() < 72) padded.resize(72, ' ');
  return "+ " + padded + "\n";
}

// Lines of a turn.
inline std::string processing_line(const std::string& word) {
  return "- Processing " + word + " order ...     \r";
}
inline const std::string kOrdersProcessed = summary_line("All orders processed");
inline const std::string kFinished = "- Finished!\n";
