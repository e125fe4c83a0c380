#include "app/FolderBrowser.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char Folded(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Two numbers: leading zeros aside, the longer is the larger, else the first digit
            // that differs decides.
            const std::size_t aEnd = std::find_if_not(a.begin() + i, a.end(), IsDigit) - a.begin();
            const std::size_t bEnd = std::find_if_not(b.begin() + j, b.end(), IsDigit) - b.begin();
            while (i + 1 < aEnd && a[i] == '0') {
                ++i;
            }
            while (j + 1 < bEnd && b[j] == '0') {
                ++j;
            }
            const std::string_view x = a.substr(i, aEnd - i);
            const std::string_view y = b.substr(j, bEnd - j);
            if (x.size() != y.size()) {
                return x.size() < y.size();
            }
            if (x != y) {
                return x < y;
            }
            i = aEnd;
            j = bEnd;
            continue;
        }
        if (Folded(a[i]) != Folded(b[j])) {
            return Folded(a[i]) < Folded(b[j]);
        }
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) {
        return j < b.size();
    }
    return a < b;
}

std::vector<fs::path> PanoramaFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (IsPanoramaFileName(it->path()) && it->is_regular_file(ec)) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end(), [](const fs::path& x, const fs::path& y) {
        return NaturalLess(x.filename().string(), y.filename().string());
    });
    return files;
}

std::optional<fs::path> Neighbour(const fs::path& from, int direction) {
    const std::string name = from.filename().string();
    std::vector<fs::path> files = PanoramaFiles(from.has_parent_path() ? from.parent_path() : ".");
    std::erase_if(files, [&](const fs::path& f) { return f.filename() == from.filename(); });
    if (files.empty()) {
        return std::nullopt;
    }
    // The first file after `from`'s place; the one before it is the one before that.
    const auto after = std::upper_bound(files.begin(), files.end(), name,
                                        [](const std::string& n, const fs::path& f) {
                                            return NaturalLess(n, f.filename().string());
                                        });
    auto index = static_cast<std::ptrdiff_t>(after - files.begin());
    const auto count = static_cast<std::ptrdiff_t>(files.size());
    index = direction > 0 ? index % count : (index - 1 + count) % count;
    return files[static_cast<std::size_t>(index)];
}

PanoramaLoader::~PanoramaLoader() {
    Drop();
}

void PanoramaLoader::Load(const fs::path& next) {
    if (!file.empty() && next == file) {
        return;
    }
    Drop();
    file = next;
    // Whatever stops the reading (no thread to be had, no memory) makes the file one that is
    // skipped, as a bad file is: never the end of the program.
    const auto failed = [this](const std::exception& e) {
        error = std::string("cannot be read ahead (") + e.what() + ")";
    };
    try {
        worker = std::thread([this, failed] {
            try {
                auto loaded = std::make_unique<TResources>(Decoding::Ahead, faceLimit);
                error = loaded->TryReadDataFromFile(file.string());
                if (error.empty()) {
                    source = std::move(loaded);
                }
            } catch (const std::exception& e) {
                failed(e);
            }
            read = true;
        });
    } catch (const std::system_error& e) {
        failed(e);
        read = true;
    }
}

void PanoramaLoader::Drop() {
    if (worker.joinable()) {
        worker.join();
    }
    source.reset(); // stops its decoding after the face under way
    error.clear();
    file.clear();
    read = false;
}

bool PanoramaLoader::Ready() const {
    if (file.empty() || !read) {
        return false;
    }
    return !source || source->AheadDecodeResult().has_value();
}

PanoramaLoader::Loaded PanoramaLoader::Take() {
    if (worker.joinable()) { // none when it could not be started
        worker.join();
    }
    Loaded loaded{file, std::move(source), error};
    if (loaded.source) {
        loaded.error = *loaded.source->AheadDecodeResult();
        if (!loaded.error.empty()) {
            loaded.source.reset();
        }
    }
    file.clear();
    error.clear();
    read = false;
    return loaded;
}
