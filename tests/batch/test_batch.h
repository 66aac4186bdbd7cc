/*
 * Turns Qt's two test-main macros into definitions of velnorBatchRun, the function whose address
 * VELNOR_BATCH_ENLIST takes, so the enlisting line has to come after the macro and in the same
 * namespace.
 */
#pragma once
// Test programs in a batch (program_batch.h): a test's QTEST_MAIN or QTEST_GUILESS_MAIN becomes its
// entry point instead of main().

#include "program_batch.h"

#include <QTest>

#undef QTEST_MAIN
#undef QTEST_GUILESS_MAIN
// The variadic part declares the application object ahead of tc, so the test object is built after
// the application and destroyed before it.
#define VELNOR_TEST_RUN(TestObject, ...)                                     \
    int velnorBatchRun(int argc, char* argv[])                               \
    {                                                                        \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();   \
        __VA_ARGS__                                                          \
        TestObject tc;                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                           \
        return QTest::qExec(&tc, argc, argv);                                \
    }
#define QTEST_MAIN(TestObject) VELNOR_TEST_RUN(TestObject, QTEST_MAIN_SETUP())
#define QTEST_GUILESS_MAIN(TestObject) VELNOR_TEST_RUN(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
