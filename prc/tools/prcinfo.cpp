// prcinfo FILE.prc [--json]: loads a PRC file and prints its summary.

#include "prc/reader.h"
#include "prc/summary.h"

#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
    const char* path = nullptr;
    bool json = false;
    bool usage_error = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0) json = true;
        else if (!path) path = argv[i];
        else usage_error = true;
    }
    if (!path || usage_error) {
        std::cerr << "usage: prcinfo FILE.prc [--json]\n";
        return 2;
    }
    prc::LoadResult result = prc::loadModelFile(path);
    if (!result) {
        std::cerr << "prcinfo: " << path << ": " << result.error().message << "\n";
        return 1;
    }
    const prc::ModelSummary summary = prc::summarize(result.model());
    if (json) std::cout << prc::summaryJson(summary) << "\n";
    else prc::printSummary(std::cout, result.model(), summary);
    return 0;
}
