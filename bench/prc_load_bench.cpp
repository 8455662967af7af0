// Load time of large PRC files against the time zlib needs to inflate the
// same sections, and the growth of the resident set while loading against
// the decoded mesh size. Each of seven rounds times an inflate and a load
// back to back, and a ratio printed is the median of the rounds' ratios, so a
// slow spell of a shared machine affects both figures of a ratio alike. The
// load ratio compares elapsed times (what a user waits for; the loader uses
// several threads); the CPU ratio beside it, processor time of all threads.
//
// Files: a 1M-triangle grid from the test writer (172 with normals), and two
// real files scaled up by repeating their tessellations: an Asymptote file
// (172) and a CAD exporter's file (173, highly compressed).

#include "prc/reader.h"
#include "prc_writer.h"

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <malloc.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Resident-set figures of this process from /proc, in bytes.
std::size_t statusField(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field))) * 1024;
    return 0;
}

// Starts a new peak-RSS measurement (Linux: writing 5 to clear_refs resets
// the high-water mark to the current resident size).
bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return static_cast<bool>(out.flush());
}

std::uint32_t u32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return std::uint32_t{d.at(at)} | std::uint32_t{d.at(at + 1)} << 8 | std::uint32_t{d.at(at + 2)} << 16 |
           std::uint32_t{d.at(at + 3)} << 24;
}

std::vector<std::uint8_t> inflateAll(std::span<const std::uint8_t> in, std::size_t hint = 0) {
    std::vector<std::uint8_t> out(std::max<std::size_t>(hint, in.size() * 4 + 1024));
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    for (;;) {
        z.next_out = out.data() + z.total_out;
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        const int status = inflate(&z, Z_NO_FLUSH);
        if (status == Z_STREAM_END) break;
        if (status != Z_OK && status != Z_BUF_ERROR) throw std::runtime_error("inflate failed");
        if (z.avail_out == 0) out.resize(out.size() * 2);
        else if (status == Z_BUF_ERROR) throw std::runtime_error("truncated stream");
    }
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}


// Offsets of the globals, tree and tessellation sections of every file
// structure, and of the model file.
std::vector<std::size_t> loadedSections(const std::vector<std::uint8_t>& file) {
    std::vector<std::size_t> offsets;
    const std::uint32_t count = u32(file, 43);
    std::size_t at = 47;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t n = u32(file, at + 20);
        for (int s = 1; s <= 3; ++s) offsets.push_back(u32(file, at + 24 + 4 * s));
        at += 24 + 4 * n;
    }
    offsets.push_back(u32(file, at));
    return offsets;
}

// The real file's sections, with the tessellation section's entries repeated
// `copies` times. The end of the entries is found by trying candidates over
// the trailing zero bits (UserData and padding) until the reader accepts the
// result.
std::vector<std::uint8_t> scaleRealFile(const std::vector<std::uint8_t>& file, unsigned copies) {
    if (u32(file, 43) != 1) throw std::runtime_error("expects one file structure");
    prcwriter::Sections sections;
    sections.version = u32(file, 7);
    prcwriter::Sections::PerFileStructure fs;
    for (int i = 0; i < 4; ++i) fs.uuid[i] = u32(file, 47 + 4 * i);
    std::vector<std::uint8_t>* parts[] = {&fs.globals, &fs.tree, &fs.tessellation, &fs.geometry, &fs.extra_geometry};
    for (int s = 0; s < 5; ++s) *parts[s] = inflateAll(std::span(file).subspan(u32(file, 47 + 28 + 4 * s)));
    const std::size_t model_at = 47 + 24 + 4 * u32(file, 47 + 20);
    sections.model_file = inflateAll(std::span(file).subspan(u32(file, model_at)));

    // Section head: 305, no attributes, a name, then the count.
    const std::vector<std::uint8_t> tess = fs.tessellation;
    auto bitAt = [&](std::size_t i) { return (tess[i / 8] >> (7 - i % 8)) & 1; };
    std::size_t pos = 0;
    auto readUnsigned = [&]() {
        std::uint32_t v = 0;
        for (int byte = 0; bitAt(pos++); ++byte) {
            std::uint32_t c = 0;
            for (int k = 0; k < 8; ++k) c = c << 1 | bitAt(pos++);
            v |= c << (8 * byte);
        }
        return v;
    };
    readUnsigned();                     // 305
    if (readUnsigned() != 0) throw std::runtime_error("attributes on the tessellation section");
    if (!bitAt(pos++)) {                // a name of its own
        if (bitAt(pos++)) {
            const std::uint32_t length = readUnsigned();
            pos += 8 * length;
        }
    }
    const std::size_t count_at = pos;
    const std::uint32_t count = readUnsigned();
    const std::size_t entries_at = pos;
    std::size_t end = tess.size() * 8;
    while (end > entries_at && !bitAt(end - 1)) --end;  // the last 1 bit belongs to the entries
    for (std::size_t entries_end = tess.size() * 8; entries_end >= end; --entries_end) {
        prcwriter::BitWriter w;
        for (std::size_t i = 0; i < count_at; ++i) w.bit(bitAt(i));
        w.unsignedInteger(count * copies);
        for (unsigned c = 0; c < copies; ++c)
            for (std::size_t i = entries_at; i < entries_end; ++i) w.bit(bitAt(i));
        w.userData();
        prcwriter::Sections candidate = sections;
        fs.tessellation = w.bytes();
        candidate.file_structures = {fs};
        std::vector<std::uint8_t> out = prcwriter::assemble(candidate);
        if (copies == 1 || prc::loadModel(out).ok()) return out;
    }
    throw std::runtime_error("could not find the end of the tessellations");
}

// Elapsed and processor time of a call; the processor time counts every
// thread of the process (the loader decodes meshes on worker threads).
struct Times {
    double wall = 0;
    double cpu = 0;
};

double clockSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename F>
Times timed(F&& f) {
    const double wall = clockSeconds(CLOCK_MONOTONIC);
    const double cpu = clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
    f();
    return {clockSeconds(CLOCK_MONOTONIC) - wall, clockSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void measure(const char* name, const std::vector<std::uint8_t>& file) {
    const std::vector<std::size_t> offsets = loadedSections(file);
    std::vector<std::size_t> sizes;
    for (std::size_t offset : offsets) sizes.push_back(inflateAll(std::span(file).subspan(offset)).size());
    std::vector<std::uint8_t> sink(*std::max_element(sizes.begin(), sizes.end()) + 1024);
    const auto inflateSections = [&] {
        for (std::size_t offset : offsets) {
            z_stream z{};
            inflateInit(&z);
            z.next_in = const_cast<Bytef*>(file.data() + offset);
            z.avail_in = static_cast<uInt>(file.size() - offset);
            z.next_out = sink.data();
            z.avail_out = static_cast<uInt>(sink.size());
            if (inflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("inflate failed");
            inflateEnd(&z);
        }
    };

    std::uint64_t triangles = 0;
    std::size_t mesh_bytes = 0;
    const auto load = [&] {
        prc::LoadResult result = prc::loadModel(file);
        if (!result) throw std::runtime_error(result.error().message);
        triangles = 0;
        mesh_bytes = 0;
        for (const auto& fs : result.model().file_structures)
            for (const auto& t : fs->tessellations) {
                triangles += t.triangleCount();
                mesh_bytes += t.coordinates.size() * sizeof(double) + t.triangles.size() * sizeof(std::uint32_t);
            }
    };

    std::size_t peak = 0;
    // Measured before the timed rounds: memory they leave with the allocator
    // (the worker threads' arenas in particular) would hide part of the peak.
    malloc_trim(0);  // return memory freed by earlier files, so the peak counts this load only
    if (resetPeak()) {
        const std::size_t baseline = statusField("VmRSS:");
        {
            prc::LoadResult result = prc::loadModel(file);
        }
        peak = statusField("VmHWM:") - baseline;
    }

    std::vector<double> inflate_times, load_times, cpu_times, ratios, cpu_ratios;
    for (int round = 0; round < 7; ++round) {
        const Times inflated = timed(inflateSections);
        const Times loaded = timed(load);
        inflate_times.push_back(inflated.wall);
        load_times.push_back(loaded.wall);
        cpu_times.push_back(loaded.cpu);
        ratios.push_back(loaded.wall / inflated.wall);
        cpu_ratios.push_back(loaded.cpu / inflated.cpu);
    }

    std::printf("%-34s %9zu bytes %9llu triangles  load %6.1f ms (CPU %6.1f ms)  inflate %6.1f ms  load/inflate %5.2fx "
                "(target <= 2), CPU %5.2fx  peak RSS growth / mesh size %5.2fx\n",
                name, file.size(), static_cast<unsigned long long>(triangles), median(load_times) * 1e3,
                median(cpu_times) * 1e3, median(inflate_times) * 1e3, median(ratios), median(cpu_ratios),
                static_cast<double>(peak) / static_cast<double>(mesh_bytes));
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Usage: prc_load_bench [CORPUS_DIR] [--save DIR]
// With --save, the files measured are also written to DIR, so that one of
// them can be profiled on its own (e.g. with prcinfo).
int main(int argc, char** argv) {
    std::filesystem::path corpus = VELOXA_CORPUS_DIR;
    std::filesystem::path save_dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--save" && i + 1 < argc) save_dir = argv[++i];
        else if (arg.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: prc_load_bench [CORPUS_DIR] [--save DIR]\n");
            return 2;
        } else corpus = arg;
    }
    // Freed memory stays with the allocator between runs, so that load and
    // inflate are both timed on memory already mapped (the inflate figure
    // reuses one output buffer). Otherwise the load figure would include
    // page faults for memory handed back to the system after each run, whose
    // cost depends on the machine (on some virtual machines several
    // microseconds per page) rather than on the reader.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the largest value accepted
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::printf("processors: %u (highly compressed meshes are decoded on as many threads)\n",
                std::thread::hardware_concurrency());
    try {
        const auto run = [&](const char* name, const char* file_name, const std::vector<std::uint8_t>& file) {
            if (!save_dir.empty()) {
                std::ofstream out(save_dir / file_name, std::ios::binary);
                out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
                if (!out.flush()) throw std::runtime_error("cannot write " + (save_dir / file_name).string());
            }
            measure(name, file);
        };
        run("writer grid, 172 with normals", "grid-normals.prc",
            prcwriter::writeFile(prcwriter::singleMesh(prcwriter::gridMesh(1'000'000, true))));
        run("writer grid, 172 without normals", "grid.prc",
            prcwriter::writeFile(prcwriter::singleMesh(prcwriter::gridMesh(1'000'000, false))));
        run("Asymptote file x2000 (172)", "asymptote-x2000.prc",
            scaleRealFile(readFile(corpus / "asy_obj_uhrturm.prc"), 2000));
        run("CAD exporter file x43 (173)", "cad-exporter-x43.prc",
            scaleRealFile(readFile(corpus / "real" / "3D-PDF-Example_FEA_Flange.stream-14.prc"), 43));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "prc_load_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
