#pragma once
// The most memory the process holds while something runs, above what it held at the start:
// sampled beside the UI thread, which may be busy with the very work measured.

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace testsupport {

// Under AddressSanitizer freed memory waits in its quarantine (256 MB by default) and every block
// carries red zones, so what the process holds says nothing of what the code keeps: bounds on
// memory are checked in plain programs only. Asked at run time: the sanitized programs link the
// tests' plain objects with the sanitized libraries.
inline bool residentMemoryIsMeaningful()
{
    return dlsym(RTLD_DEFAULT, "__asan_init") == nullptr;
}

inline qint64 residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    qint64 pages = 0;
    qint64 resident = 0;
    statm >> pages >> resident;
    return resident * qint64(sysconf(_SC_PAGESIZE));
}

class PeakMemory {
public:
    PeakMemory() : m_base(residentBytes()), m_peak(m_base)
    {
        m_sampler = std::thread([this] {
            while (!m_done) {
                const qint64 now = residentBytes();
                qint64 peak = m_peak;
                while (now > peak && !m_peak.compare_exchange_weak(peak, now)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~PeakMemory() { stop(); }
    PeakMemory(const PeakMemory&) = delete;
    PeakMemory& operator=(const PeakMemory&) = delete;

    // Stops sampling; the peak above the start.
    qint64 growth()
    {
        stop();
        return m_peak - m_base;
    }

private:
    void stop()
    {
        m_done = true;
        if (m_sampler.joinable())
            m_sampler.join();
    }
    const qint64 m_base;
    std::atomic<qint64> m_peak;
    std::atomic<bool> m_done{false};
    std::thread m_sampler;
};

}  // namespace testsupport
