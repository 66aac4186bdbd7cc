// Keeps addresses out of libFuzzer's table of compared values. The sanitizers' pointer checks
// compare addresses as integers, and the fuzzer's mutations write what it saw compared into the
// inputs: an address there makes the inputs depend on where the process happened to allocate
// (the length of a path it read, the libraries of the machine), never on what the parser did.
// Every target links with --wrap for the two 64-bit compares, so their calls come here first;
// this file is built without coverage, so the calls do not come back.

#include <cstdint>

extern "C" {
void __real___sanitizer_cov_trace_cmp8(uint64_t a, uint64_t b);
void __real___sanitizer_cov_trace_const_cmp8(uint64_t a, uint64_t b);
}

namespace {

// Where x86-64 Linux puts the program, the heap of the address sanitizer, the libraries, mapped
// memory and the stack: no input spells a number there that a parser then compares.
bool address(uint64_t v)
{
    return v >= 0x500000000000ull && v < 0x800000000000ull;
}

}  // namespace

extern "C" void __wrap___sanitizer_cov_trace_cmp8(uint64_t a, uint64_t b)
{
    if (!address(a) && !address(b))
        __real___sanitizer_cov_trace_cmp8(a, b);
}

extern "C" void __wrap___sanitizer_cov_trace_const_cmp8(uint64_t a, uint64_t b)
{
    if (!address(a) && !address(b))
        __real___sanitizer_cov_trace_const_cmp8(a, b);
}
