#include "tools/vrlpanotool/Batch.h"

#include "data/WholeOutput.h"
#include "platform/Cores.h"
#include "tools/vrlpanotool/ToolError.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

namespace vrltool {

namespace fs = std::filesystem;

std::vector<BatchFile> BatchFiles(const std::string& command, std::span<const std::string> inputs,
                                  const fs::path& dir, const std::string& extension) {
    std::vector<BatchFile> files;
    std::map<fs::path, std::string> writer; // output -> the input that writes it
    // The inputs as files (device and inode), so that an output that is one of them under any
    // name is found with one look-up.
    std::map<std::pair<dev_t, ino_t>, std::string> inputFiles;
    for (const std::string& input : inputs) {
        struct stat st {};
        if (::stat(input.c_str(), &st) == 0) {
            inputFiles.emplace(std::pair{st.st_dev, st.st_ino}, input);
        }
    }
    for (const std::string& input : inputs) {
        fs::path output = dir / fs::path(input).filename().replace_extension(extension);
        if (const auto [at, fresh] = writer.emplace(output, input); !fresh) {
            throw ToolError(kExitUsage, command + ": " + at->second + " and " + input +
                                            " would both write " + output.string());
        }
        struct stat st {};
        if (::stat(output.c_str(), &st) == 0) {
            if (const auto same = inputFiles.find({st.st_dev, st.st_ino});
                same != inputFiles.end()) {
                throw ToolError(kExitUsage, command + ": " + input + " would be written over " +
                                                same->second + ": name another directory");
            }
        }
        files.push_back({input, std::move(output)});
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        throw ToolError(kExitCannotWrite, dir.string() + ": cannot be made (" + ec.message() + ")");
    }
    return files;
}

namespace {

std::string Duration(double seconds) {
    const long s = std::lround(seconds);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}

std::size_t TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

} // namespace

std::string ProgressLine(const BatchProgress& p, std::size_t columns) {
    constexpr std::size_t kBar = 20;
    const std::size_t filled = p.total == 0 ? kBar : kBar * p.done / p.total;
    std::string line = "[" + std::string(filled, '#') + std::string(kBar - filled, '.') + "] " +
                       std::to_string(p.done) + "/" + std::to_string(p.total);
    std::string tail;
    if (p.timed > 0 && p.seconds > 0) {
        const double rate = static_cast<double>(p.timed) / p.seconds;
        char text[32];
        std::snprintf(text, sizeof text, "%.2f files/s", rate);
        tail = std::string(text) + ", " + Duration(static_cast<double>(p.total - p.done) / rate) +
               " left";
    } else {
        tail = "--";
    }
    // The file's name gives way first: the count, the rate and the time left say the most.
    const std::size_t fixed = line.size() + 2 + tail.size();
    std::string name = p.current;
    if (fixed + 2 + name.size() > columns) {
        const std::size_t room = columns > fixed + 5 ? columns - fixed - 2 : 0;
        name = room >= 4 ? "..." + name.substr(name.size() - (room - 3)) : "";
    }
    if (!name.empty()) {
        line += "  " + name;
    }
    line += "  " + tail;
    return line.substr(0, columns);
}

bool BatchAdmits(unsigned running, std::uint64_t used, std::uint64_t peak, unsigned cores) {
    return running == 0 || (running < cores && used + peak <= kBatchMemoryBudget);
}

int RunBatch(const std::string& command, std::span<const BatchFile> files, bool overwrite,
             const BatchRoad& road) {
    const bool terminal = isatty(STDERR_FILENO) != 0;
    const unsigned cores = platform::UsableCores();
    const auto start = std::chrono::steady_clock::now();

    std::mutex m;
    std::condition_variable finished;
    std::uint64_t used = 0;
    unsigned running = 0;
    std::size_t converted = 0, skipped = 0, redone = 0, damaged = 0;
    std::vector<int> status(files.size(), 0);
    BatchProgress progress;
    progress.total = files.size();

    // Under m. The line is drawn over in place; a failure's line goes above it.
    const auto draw = [&] {
        if (!terminal) {
            return;
        }
        progress.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "\r%s\033[K", ProgressLine(progress, TerminalColumns() - 1).c_str());
        std::fflush(stderr);
    };
    const auto fail = [&](std::size_t i, int code, const std::string& message) {
        status[i] = code;
        std::fprintf(stderr, "%svrlpano-tool: %s\n", terminal ? "\r\033[K" : "", message.c_str());
    };

    // A thread a file, joined once it has ended so that a long batch holds no more of them than
    // run at once.
    std::map<std::size_t, std::thread> workers;
    std::vector<std::size_t> ended; // under m
    const auto join = [&](std::vector<std::size_t> which) {
        for (const std::size_t i : which) {
            workers.at(i).join();
            workers.erase(i);
        }
    };
    const auto work = [&](std::size_t i, std::uint64_t peak, bool redo, PanoramaSource source) {
        int code = 0;
        std::string message, warning;
        try {
            warning = road.convert(files[i], std::move(source));
        } catch (const ToolError& e) {
            code = e.ExitCode();
            message = e.what();
        } catch (const std::bad_alloc&) {
            code = kExitFailure;
            message = files[i].input.string() + ": not enough memory";
        } catch (const std::exception& e) {
            code = kExitFailure;
            message = files[i].input.string() + ": " + e.what();
        }
        const std::lock_guard done(m);
        if (code != 0) {
            fail(i, code, message);
        } else {
            ++(redo ? redone : converted);
            if (!warning.empty()) {
                ++damaged;
                std::fprintf(stderr, "%svrlpano-tool: warning: %s\n", terminal ? "\r\033[K" : "",
                             warning.c_str());
            }
        }
        --running;
        used -= peak;
        ++progress.done;
        ++progress.timed;
        draw();
        ended.push_back(i);
        finished.notify_all();
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const BatchFile& file = files[i];
        // Outputs are written whole or not at all, so one cut short was left by something else:
        // it is written again.
        std::error_code ec;
        const bool redo = !overwrite && fs::exists(file.output, ec);
        if (redo && IsWholeOutput(file.output)) {
            const std::lock_guard lock(m);
            ++skipped;
            ++progress.done;
            draw();
            continue;
        }
        PanoramaSource source = ReadPanoramaSource(file.input);
        std::uint64_t peak = kBatchMemoryBudget;
        try {
            peak = std::min(road.peak(source, file.input), kBatchMemoryBudget);
        } catch (const std::exception&) {
            // Judged alone: the conversion tells what is wrong with the file.
        }
        std::unique_lock lock(m);
        finished.wait(lock, [&] { return BatchAdmits(running, used, peak, cores); });
        ++running;
        used += peak;
        progress.current = file.input.string();
        draw();
        std::vector<std::size_t> gone;
        gone.swap(ended);
        lock.unlock();
        join(gone);
        workers.emplace(i, std::thread(work, i, peak, redo, std::move(source)));
    }
    while (!workers.empty()) {
        workers.begin()->second.join();
        workers.erase(workers.begin());
    }
    const std::size_t failed = files.size() - converted - skipped - redone;
    // The damaged are among those written, converted or redone.
    const std::string ofThem =
        damaged > 0 ? " (" + std::to_string(damaged) + " damaged)" : std::string();
    std::fprintf(stderr,
                 "%svrlpano-tool %s: %zu converted, %zu skipped, %zu redone, %zu failed%s\n",
                 terminal ? "\r\033[K" : "", command.c_str(), converted, skipped, redone, failed,
                 ofThem.c_str());
    const auto first = std::find_if(status.begin(), status.end(), [](int s) { return s != 0; });
    return first == status.end() ? 0 : *first;
}

} // namespace vrltool
