// The entry point of a batch of programs: runs the one named by the program's own name (each one's
// link bears it), or by the first argument.

#include "program_batch.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace velnor::batch {
namespace {

std::map<std::string, Run>& entries()
{
    static std::map<std::string, Run> all;
    return all;
}

}  // namespace

bool enlist(const char* name, Run run)
{
    entries()[name] = run;
    return true;
}

}  // namespace velnor::batch

int main(int argc, char* argv[])
{
    using velnor::batch::entries;
    const char* slash = std::strrchr(argv[0], '/');
    const std::string called = slash ? slash + 1 : argv[0];
    if (const auto it = entries().find(called); it != entries().end())
        return it->second(argc, argv);
    // Run as the batch itself: the program is the first argument, and takes its place as the name.
    if (argc > 1) {
        if (const auto it = entries().find(argv[1]); it != entries().end())
            return it->second(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "usage: %s <program> [its arguments]; the programs here:\n", argv[0]);
    for (const auto& [name, run] : entries())
        std::fprintf(stderr, "  %s\n", name.c_str());
    return 2;
}
