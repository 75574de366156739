// cli/folder_run.h: the folder run, "program INPUT_FOLDER/* OUTPUT_FOLDER/*".
#pragma once

#include "cli/program.h"

namespace torva {

// Codes every file of one folder whose extension is the program's input
// extension, one after another, in byte order of their names.
//
// The text of the input argument before its first "*" is both the folder to
// list ("." when it is empty) and the prefix of every input path; the text
// of the output argument before its first "*" (all of it when it has none)
// is the prefix of every output path. No separator is added to either
// prefix: "in*" lists the folder "in" and reads "insong.wav". The output of
// song.wav is <output prefix>song<output extension>.
//
// The folder is listed and sorted before the first file is coded, so files
// written during the run are not seen. A file that is refused, damaged or
// fails does not stop the run; the lines about it are preceded by one line
// naming it. Returns false, after printing one line, when the folder cannot
// be listed (nothing is coded then); otherwise *worst is the worst result of
// its files (ok also when no file was taken).
bool process_folder(const Program& program, const Settings& settings, RunContext& run,
                    FileResult* worst);

} // namespace torva
