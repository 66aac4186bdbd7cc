#pragma once
// Several programs compiled as one unit and linked as one program: the headers they share are read
// once, the templates they share are made once. Each keeps its own namespace and enlists its entry
// point under its own name; the program runs the one it is called by (a link per program bears its
// name), so each still runs alone in a process of its own.

namespace velnor::batch {

using Run = int (*)(int argc, char* argv[]);

// Records the entry point of the program called `name`; true, for a namespace-scope initialiser.
bool enlist(const char* name, Run run);

}  // namespace velnor::batch

// After a program's source, in its namespace: enlists its entry point, velnorBatchRun.
#define VELNOR_BATCH_ENLIST(name) const bool velnorBatchEnlisted = velnor::batch::enlist(name, &velnorBatchRun);
