#pragma once
// What every fuzz target shares: a check that stops the run with its reason (libFuzzer keeps the
// input as a crash), and a Qt application for targets that lay out text.

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

// A target's entry point, given each input: FUZZ_TARGET(data, size) { ... return 0; }. Targets
// build in batches (fuzz_batch.h), so it is a function of the target's own namespace.
#define FUZZ_TARGET(data, size) int velnorFuzzOne(const uint8_t* data, size_t size)

#define FUZZ_CHECK(cond)                                                                        \
    do {                                                                                         \
        if (!(cond)) {                                                                           \
            std::fprintf(stderr, "property failed at %s:%d: %s\n", __FILE__, __LINE__, #cond);    \
            std::abort();                                                                        \
        }                                                                                        \
    } while (0)

// One application for the whole run, on the offscreen platform. It is never destroyed: its
// destructor would run after Qt's own thread storage is gone.
template <class App = QGuiApplication>
inline void ensureApplication()
{
    static App* app = nullptr;
    if (!app) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        app = new App(argc, argv);
    }
}
