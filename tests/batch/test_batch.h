#pragma once
// Several test programs compiled as one unit and linked as one program: the headers they share are
// read once, the templates they share are made once. Each test keeps its own namespace and enlists
// its entry point under its own name; the program runs the test it is called by (a link per test
// bears the test's name), so each still runs alone in a process of its own, as before.

#include <QTest>

namespace velnor::testbatch {

using Run = int (*)(int argc, char* argv[]);

// Records the entry point of the test called `name`; true, for a namespace-scope initialiser.
bool enlist(const char* name, Run run);

}  // namespace velnor::testbatch

// A test's QTEST_MAIN or QTEST_GUILESS_MAIN becomes its entry point instead of main().
#undef QTEST_MAIN
#undef QTEST_GUILESS_MAIN
#define VELNOR_TEST_RUN(TestObject, ...)                                     \
    int velnorTestRun(int argc, char* argv[])                                \
    {                                                                        \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();   \
        __VA_ARGS__                                                          \
        TestObject tc;                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                           \
        return QTest::qExec(&tc, argc, argv);                                \
    }
#define QTEST_MAIN(TestObject) VELNOR_TEST_RUN(TestObject, QTEST_MAIN_SETUP())
#define QTEST_GUILESS_MAIN(TestObject) VELNOR_TEST_RUN(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
#define VELNOR_TEST_ENLIST(name) const bool velnorTestEnlisted = velnor::testbatch::enlist(name, &velnorTestRun);
