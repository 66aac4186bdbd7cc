// The entry points of a batch of fuzz targets: at start the target named by the program's own name
// (fuzz_<name>) is chosen, and every input goes to it.

#include "fuzz_batch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace velnor::fuzzbatch {
namespace {

std::map<std::string, Target>& targets()
{
    static std::map<std::string, Target> all;
    return all;
}

Target chosen = nullptr;

}  // namespace

bool enlist(const char* name, Target target)
{
    targets()[std::string("fuzz_") + name] = target;
    return true;
}

}  // namespace velnor::fuzzbatch

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    using namespace velnor::fuzzbatch;
    const char* self = (*argv)[0];
    const char* slash = std::strrchr(self, '/');
    const auto it = targets().find(slash ? slash + 1 : self);
    if (it == targets().end()) {
        std::fprintf(stderr, "%s: run this program as one of its targets (a link of that name):\n", self);
        for (const auto& [name, target] : targets())
            std::fprintf(stderr, "  %s\n", name.c_str());
        std::exit(2);
    }
    chosen = it->second;
    (void)argc;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return velnor::fuzzbatch::chosen(data, size);
}
