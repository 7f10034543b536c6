#pragma once
// The driver store of the machine: INFs staged as C:\Windows\INF\oemNN.inf, each with a record
// oemNN.pnf beside it (an ini file, UTF-16LE): [Package] OriginalInfName, OriginalPath,
// SourceMediaType and SourceMediaLocation.
#include <filesystem>
#include <string>
#include <vector>

#include "windef.h"

namespace plat::setup {

struct StagedInf {
    unsigned number = 0;            // NN
    std::u16string publishedName;   // "oemNN.inf"
    std::filesystem::path host;     // the staged copy
    std::u16string originalName;    // file name the package came with
    std::u16string originalPath;    // its folder
};

constexpr const char16_t* kInfFolder = u"C:\\Windows\\INF";

// The staged INFs in the order of their numbers.
std::vector<StagedInf> StagedInfs();

// Holds the store's lock (across processes) while it lives.
class StoreLock {
public:
    StoreLock();
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    int fd_ = -1;
};

// True when a printer driver installed from that staged INF is on the machine.
bool StagedInfInUse(const std::u16string& publishedName);

}  // namespace plat::setup
