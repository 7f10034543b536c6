#pragma once
// Each fuzz input runs on the same simulated machine, reset before every input so that no
// cache of the layer carries one input's file into the next.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "plat/testing.h"

// The machine's folder: under TMPDIR when it is set, else in memory (/dev/shm) where there is one,
// as every input writes and replaces files, else /tmp. Removed when the run ends.
inline const std::filesystem::path& FuzzRoot() {
    static std::filesystem::path root = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = tmp && *tmp ? tmp : access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string templ = base + "/plenaro-fuzz-XXXXXX";
        char* dir = mkdtemp(templ.data());
        std::filesystem::path made(dir ? dir : "/tmp/plenaro-fuzz");
        static const std::filesystem::path* removed = new std::filesystem::path(made);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*removed, ec);
        });
        return made;
    }();
    return root;
}

// Writes the input as the given host file under the machine's root.
inline void FuzzFileNoReset(const std::string& rel, const uint8_t* data, size_t size) {
    auto file = FuzzRoot() / rel;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Resets the machine and writes the input as the given host file under its root.
inline void FuzzFile(const std::string& rel, const uint8_t* data, size_t size) {
    PlatTestReset(FuzzRoot().c_str());
    FuzzFileNoReset(rel, data, size);
}

// A buffer with guard units after its usable part; Check() fails loudly when a call wrote past it.
template <class T, size_t N>
struct Guarded {
    T buf[N + 8];
    Guarded() {
        for (auto& c : buf) c = static_cast<T>(0x5A);
    }
    T* data() { return buf; }
    void Check() const {
        for (size_t i = N; i < N + 8; ++i)
            if (buf[i] != static_cast<T>(0x5A)) std::abort();
    }
};
