#pragma once
// Fuzz targets in batches: several compiled as one unit and linked as one program (tests/batch).
// Each target's entry point (FUZZ_TARGET) is enlisted under the target's name; the program's own
// entry point runs the target it is called by (fuzz_<name>, a link to the batch).

#include <cstddef>
#include <cstdint>

namespace velnor::fuzzbatch {

using Target = int (*)(const uint8_t* data, size_t size);

// Records the target called `name`; true, for a namespace-scope initialiser.
bool enlist(const char* name, Target target);

}  // namespace velnor::fuzzbatch

#define VELNOR_BATCH_ENLIST(name) const bool velnorBatchEnlisted = velnor::fuzzbatch::enlist(name, &velnorFuzzOne);
