// cli/folder_run.h: the folder run, "program INPUT_FOLDER/* OUTPUT_FOLDER/*".
#pragma once

#include "pipeline/file_result.h"

// Codes every file of one folder whose extension is the program's input
// extension, one after another, in byte order of their names.
//
// The text of input_argument before its first "*" is both the folder to list
// ("." when it is empty) and the prefix of every input path; the text of
// output_argument before its first "*" (all of it when it has none) is the
// prefix of every output path. No separator is added to either prefix:
// "in*" lists the folder "in" and reads "insong.wav". The output of
// song.wav is <output prefix>song<output extension>.
//
// The folder is listed and sorted before the first file is coded, so files
// written during the run are not seen. Returns failed, after printing one
// line, when the folder cannot be listed (nothing is coded then), or as soon
// as a file step fails (the files before it stay complete); damaged when some
// file was damaged; ok otherwise, also when no file was taken.
FileResult process_folder();
