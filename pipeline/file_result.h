// pipeline/file_result.h: how coding one file ended.
#pragma once

namespace torva {

enum class FileResult {
    ok,      // every frame coded and checked, every byte read and written
    damaged, // the input was damaged (reported frames, a truncated file); the output was written
    failed,  // reading or writing failed, or memory or a thread could not be had; reported
};

} // namespace torva
