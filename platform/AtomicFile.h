// Replacing a file as a whole, so that a reader never meets a partial or emptied file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>

namespace platform {

// Replacements refused where the system itself has no objection.
enum class ReplaceRefusal {
    // The target has other hard links: a new file under one name would leave the other names
    // the old content, so the file is left as it is.
    HardLinked = 1,
};
const std::error_category& ReplaceRefusalCategory();
std::error_code make_error_code(ReplaceRefusal refusal);

// Bytes go to a temporary file beside the target; Commit() flushes it to disk and renames it over
// the target in one step. Until then the target is untouched, and a writer destroyed without
// Commit() removes its temporary file. The folder is held from the start: when it is removed or
// moved away meanwhile, Commit() throws and the file is removed from wherever the folder went. A
// target that is a symbolic link to a file replaces that file, so the link keeps pointing at the
// new content.
//
// A target already there hands the new file what it carries beside its bytes: its owner and
// group (as far as this process may give them: the superuser always, anyone else a group of
// their own), its permission bits, and every extended attribute this process may read and set,
// ACLs among them. A target with other hard links is refused with ReplaceRefusal::HardLinked
// before anything is written.
//
// Where the system allows, the temporary file has no name until Commit(), so a process killed
// while writing leaves nothing behind. Elsewhere (no /proc, a file system without unnamed files,
// or VRLPANO_NAMED_TEMPORARIES set in the environment, the tests' way onto this road) it is
// `.NAME.vrlpano-tmp-PID-SYSTEM-RANDOM`: the writer's process id, and a tag of the host, boot and
// process id namespace that id belongs to. A writer removes from its folder those such files of
// its own user whose writer, by tag and id, no longer runs.
//
// Every failure throws std::system_error whose text names the step and the target.
class AtomicFile {
  public:
    explicit AtomicFile(const std::filesystem::path& target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Write(std::span<const std::uint8_t> bytes);
    // Gives the file these permission bits (an executable written by a tool, say) instead of the
    // target's; without either a new file gets 0666 less the umask.
    void SetMode(unsigned mode);
    void Commit();

  private:
    void TakeTargetsMetadata();
    void Discard();

    std::filesystem::path target_;
    std::filesystem::path dir_;
    std::string tempName_; // the temporary file's name in dir_; empty while it has none
    std::optional<unsigned> mode_;
    int dirFd_ = -1;
    int fd_ = -1;
};

// One call for bytes already in memory.
void WriteFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

} // namespace platform

template <> struct std::is_error_code_enum<platform::ReplaceRefusal> : std::true_type {};
