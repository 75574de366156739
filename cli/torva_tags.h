// cli/torva_tags.h: the INFO tags of .torva files, for torva info and
// torva tag.
#pragma once

#include "cli/torva_args.h"
#include "library/torva.h"

namespace torva {

// Prints the tags of the file's LIST INFO chunk as fields of torva info's
// block ("  title:   Night Train"); nothing when it has none.
void print_info_tags(const torva_handle* handle);

// torva tag: lists, sets and removes the tags of args.inputs[0]. A change
// writes the file anew through the output policy (a temporary file renamed
// over it once complete): its header with the new LIST chunk, then its
// frame records and trailer, copied unchanged. Returns the exit status.
int run_tag(const TorvaArgs& args);

} // namespace torva
